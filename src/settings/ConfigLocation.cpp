/*
 * Decides where Config.ini is read and saved: beside the executable, or, for an installed program,
 * in the user's XDG config folder.
 */
#include "settings/ConfigLocation.h"

#include <cstdlib>

#include "platform/Files.h"
#include "platform/Installation.h"
#include "platform/Paths.h"
#include "settings/Settings.h"

namespace settings {

ConfigLocation locateConfig(const LocationInputs& inputs) {
    const std::string beside = configPath(inputs.executableDir);
    // An existing file beside the executable wins even for an installed program.
    if (platform::pathExists(beside) || !platform::installedAt(inputs.executableDir)) {
        return {beside, false};
    }
    const std::string base =
        platform::xdgBaseDirectory(inputs.xdgConfigHome, inputs.home, ".config");
    // An empty base leaves no user folder to use, so the file stays beside the executable.
    if (base.empty()) return {beside, false};
    return {base + '/' + kUserFolderName + '/' + kConfigFileName, true};
}

ConfigLocation locateConfig(std::string_view executableDir) {
    // getenv gives null for an unset variable, which LocationInputs takes as unset.
    return locateConfig(
        {std::string(executableDir), std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")});
}

}  // namespace settings
