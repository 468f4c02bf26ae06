#pragma once

#include <string>
#include <string_view>

namespace settings {

// Where Config.ini lives, and whether its folder is the user's own (made at the first save).
struct ConfigLocation {
    std::string path;
    bool inUserFolder = false;
};

// What the rule looks at; locateConfig() below fills it from the running program.
struct LocationInputs {
    std::string executableDir;  // with its final separator
    const char* xdgConfigHome = nullptr;
    const char* home = nullptr;
};

// A Config.ini beside the executable is always used. Otherwise an installed program (as
// platform::installedAt tells from the executable's folder) keeps its settings in
// $XDG_CONFIG_HOME/dalvane-ddns/ (an unset or empty XDG_CONFIG_HOME means ~/.config); anywhere
// else, such as the build tree or an unpacked folder, the file goes beside the executable.
ConfigLocation locateConfig(const LocationInputs& inputs);
// The same with the environment of this process.
ConfigLocation locateConfig(std::string_view executableDir);

// The name of the program's own folder inside the user's base directories.
inline constexpr const char* kUserFolderName = "dalvane-ddns";

}  // namespace settings
