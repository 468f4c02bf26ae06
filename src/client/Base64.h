#pragma once

#include <string>
#include <string_view>

namespace client {

// Base64 with the standard alphabet and '=' padding, no line breaks (RFC 4648, section 4).
std::string base64Encode(std::string_view bytes);

}  // namespace client
