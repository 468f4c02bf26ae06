#pragma once

#include <string>
#include <string_view>

namespace platform {

// The running executable's folder, with its final separator; empty when it cannot be told.
// Symbolic links on the way are resolved, as the kernel reports the executable.
std::string executableDir();

// An XDG base directory: value when it is set and not empty, otherwise homeFallback below the
// user's home (home when set and not empty, otherwise the password database's entry for this
// user). Empty when neither can be told.
std::string xdgBaseDirectory(const char* value, const char* home, std::string_view homeFallback);

// $XDG_STATE_HOME, or ~/.local/state; empty when no home can be told.
std::string userStateHome();

}  // namespace platform
