/*
 * Byte-wise ASCII classification, trimming, case folding and percent-encoding over string_view,
 * with no locale involved. Both trim functions share one template that strips bytes from either
 * end with a predicate. percentEncode combines isUnreserved with appendHex.
 */
#include "text/Ascii.h"

#include <algorithm>

namespace text {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
// The unsigned cast keeps bytes above 0x7F, which are negative as signed char, from counting as
// control bytes.
bool isControlOrSpace(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Returns a view into the caller's buffer, so it is valid only while that buffer lives. Input made
// entirely of stripped bytes yields an empty view.
template <typename Predicate>
std::string_view trimmed(std::string_view text, Predicate strip) {
    while (!text.empty() && strip(text.front())) text.remove_prefix(1);
    while (!text.empty() && strip(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

void appendHex(std::string& out, unsigned char byte, HexCase letters) {
    // The high nibble indexes the first digit. For example, byte 0xA7 appends 'A' then '7'.
    const char* digits = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

bool isAscii(std::string_view bytes) {
    // Testing the high bit works whether char is signed or unsigned.
    return std::none_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; });
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

std::string_view trimBlanks(std::string_view text) { return trimmed(text, isBlank); }

std::string_view trimControl(std::string_view text) { return trimmed(text, isControlOrSpace); }

// Each byte is encoded separately, so "a b/" becomes "a%20b%2F" and UTF-8 é becomes "%C3%A9". The
// reserve is only a lower bound.
std::string percentEncode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (isUnreserved(c)) {
            out += c;
        } else {
            out += '%';
            appendHex(out, static_cast<unsigned char>(c));
        }
    }
    return out;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiLower(c);
    return out;
}

// Folding never changes length, so unequal sizes can return early.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

}  // namespace text
