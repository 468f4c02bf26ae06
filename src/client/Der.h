#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The little of DER (X.690) that reading certificate names needs.
namespace client::der {

struct Element {
    unsigned char tag;
    std::size_t header;  // bytes of tag and length
    std::size_t length;  // bytes of content
};

// The tag and length at the start of bytes (single-byte tags, definite lengths of up to four
// bytes); the content need not be there.
std::optional<Element> element(std::string_view bytes);

// The whole element at the start of bytes, with the tag given, when bytes hold all of it.
std::optional<std::string_view> whole(std::string_view bytes, unsigned char tag);

// The element of tag and content, encoded.
std::string encode(unsigned char tag, std::string_view content);

constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kSet = 0x31;
constexpr unsigned char kInteger = 0x02;
constexpr unsigned char kObjectIdentifier = 0x06;

}  // namespace client::der
