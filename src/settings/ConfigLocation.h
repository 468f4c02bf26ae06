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
    std::string executableDir;    // with its final separator
    std::string installedBinDir;  // where the build installs programs
    const char* xdgConfigHome = nullptr;
    const char* home = nullptr;
};

// A Config.ini beside the executable is always used. Otherwise a program that runs from the
// directory it was installed to keeps its settings in $XDG_CONFIG_HOME/dalvane-ddns/ (an unset or
// empty XDG_CONFIG_HOME means ~/.config); anywhere else, such as the build tree or an unpacked
// folder, the file goes beside the executable.
ConfigLocation locateConfig(const LocationInputs& inputs);
// The same for this process, with the build's install directory and the environment.
ConfigLocation locateConfig(std::string_view executableDir);

// The running executable's directory, with its final separator; empty when it cannot be told.
std::string executableDir();

// The name of the program's own folder inside the user's base directories.
inline constexpr const char* kUserFolderName = "dalvane-ddns";

// An XDG base directory: the variable's value when it is set and not empty, otherwise
// homeFallback below the user's home ($HOME, or the password database's entry when HOME is unset
// or empty). Empty when neither can be told.
std::string xdgBaseDirectory(const char* value, const char* home, std::string_view homeFallback);

// Creates the folder that holds path, and any missing parent, owner-only (0700). Returns false
// when it cannot be made.
bool makePrivateFolderFor(const std::string& path);

}  // namespace settings
