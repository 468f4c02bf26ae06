#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace client {

// Base64 with the standard alphabet and '=' padding, no line breaks (RFC 4648, section 4).
std::string base64Encode(std::string_view bytes);

// The bytes that text encodes, as a PEM body carries them: line breaks and other white space are
// skipped, and decoding ends at the padding or at the end of text. Stops once at least limit
// bytes are decoded, so that a caller after the start of a long body decodes only that much.
// Nothing when text holds a character outside the alphabet.
std::optional<std::string> base64Decode(std::string_view text,
                                        std::size_t limit = std::string::npos);

}  // namespace client
