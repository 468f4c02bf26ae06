#pragma once

#include <cstddef>
#include <string>

#include "platform/Result.h"

namespace platform {

// count bytes from the system's random source, fit for salts and keys.
Result<std::string> randomBytes(std::size_t count);

}  // namespace platform
