#include "settings/ConfigLocation.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace settings {

namespace {

constexpr const char* kFileName = "Config.ini";

bool sameDirectory(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code ignored;
    // Follows symbolic links, so /bin and /usr/bin on a merged-/usr system compare equal.
    return std::filesystem::equivalent(a, b, ignored);
}

bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace

ConfigLocation locateConfig(const LocationInputs& inputs) {
    const std::string beside = inputs.executableDir + kFileName;
    if (exists(beside) || !sameDirectory(inputs.executableDir, inputs.installedBinDir)) {
        return {beside, false};
    }
    const std::string base = xdgBaseDirectory(inputs.xdgConfigHome, inputs.home, ".config");
    if (base.empty()) return {beside, false};
    return {base + '/' + kUserFolderName + '/' + kFileName, true};
}

ConfigLocation locateConfig(std::string_view executableDir) {
    return locateConfig({std::string(executableDir), DALVANE_INSTALLED_BINDIR,
                         std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")});
}

std::string executableDir() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !self.has_parent_path()) return {};
    std::string dir = self.parent_path().string();
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

std::string xdgBaseDirectory(const char* value, const char* home, std::string_view homeFallback) {
    if (value && *value) return value;
    std::string base;
    if (home && *home) {
        base = home;
    } else if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) {
        base = entry->pw_dir;
    }
    if (base.empty()) return {};
    return base + '/' + std::string(homeFallback);
}

bool makePrivateFolderFor(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    struct stat status {};
    // Usually it is there already: one look instead of a mkdir for every part of the path.
    if (::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return true;
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace settings
