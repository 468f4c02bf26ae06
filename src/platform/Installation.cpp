#include "platform/Installation.h"

#include "platform/Files.h"
#include "platform/Paths.h"

namespace platform {

bool installedAt(const std::string& executableDir) {
    if (executableDir.empty()) return false;
    for (const char* package : {DALVANE_UPDATER_PACKAGE, DALVANE_WINDOW_PACKAGE}) {
        // Not normalised by hand: ".." after a link must climb from where the link leads.
        const std::string marker =
            executableDir + DALVANE_BIN_TO_DOC_ROOT "/" + package + "/copyright";
        if (pathExists(marker)) return true;
    }
    return false;
}

bool isInstalled() {
    static const bool installed = installedAt(executableDir());
    return installed;
}

}  // namespace platform
