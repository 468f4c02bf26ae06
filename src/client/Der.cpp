/*
 * Reads and writes DER tag-and-length headers: element() decodes a header, whole() uses it to take
 * an element whose content is all present, and encode() writes one with the shortest length form.
 */
#include "client/Der.h"

namespace client::der {

std::optional<Element> element(std::string_view bytes) {
    if (bytes.size() < 2) return std::nullopt;
    const auto tag = static_cast<unsigned char>(bytes[0]);
    // All five low bits set marks a multi-byte tag, which is refused here.
    if ((tag & 0x1f) == 0x1f) return std::nullopt;
    const auto first = static_cast<unsigned char>(bytes[1]);
    if (first < 0x80) return Element{tag, 2, first};
    // Long form: count length bytes follow, big-endian; e.g. 82 01 00 gives length 256 and header
    // 4. A count of 0 (indefinite length) or above 4 is refused.
    const std::size_t count = first & 0x7f;
    if (count == 0 || count > 4 || bytes.size() < 2 + count) return std::nullopt;
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) {
        length = length << 8 | static_cast<unsigned char>(bytes[2 + i]);
    }
    return Element{tag, 2 + count, length};
}

std::optional<std::string_view> whole(std::string_view bytes, unsigned char tag) {
    const auto e = element(bytes);
    // The subtraction cannot wrap, because element() has already checked that the header bytes are
    // present.
    if (!e || e->tag != tag || bytes.size() - e->header < e->length) return std::nullopt;
    return bytes.substr(0, e->header + e->length);
}

std::string encode(unsigned char tag, std::string_view content) {
    std::string out(1, static_cast<char>(tag));
    const std::size_t size = content.size();
    // e.g. 300 bytes of content get the length bytes 82 01 2C.
    if (size < 0x80) {
        out += static_cast<char>(size);
    } else {
        std::string digits;
        for (std::size_t rest = size; rest; rest >>= 8) {
            digits.insert(digits.begin(), static_cast<char>(rest & 0xff));
        }
        out += static_cast<char>(0x80 | digits.size());
        out += digits;
    }
    out += content;
    return out;
}

}  // namespace client::der
