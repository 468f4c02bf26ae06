/*
 * Finds where the running program lies and which folders the XDG base directory rules give, from
 * /proc, the environment and the password database.
 */
#include "platform/Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform {

std::string executableDir() {
    std::error_code error;
    // The kernel keeps /proc/self/exe as a link to the executable's resolved path.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !self.has_parent_path()) return {};
    std::string dir = self.parent_path().string();
    // Adds the final separator only when it is missing, so an executable at /prog gives "/" and
    // not "//".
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

std::string userStateHome() {
    return xdgBaseDirectory(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"), ".local/state");
}

}  // namespace platform
