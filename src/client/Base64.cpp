/*
 * Converts bytes to padded base64 and back; the decoder skips white space, ends at the first '='
 * and can stop after a given byte count.
 */
#include "client/Base64.h"

#include <algorithm>
#include <array>

namespace client {

std::string base64Encode(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Every three bytes, and a final partial group, take four characters: 4 bytes reserve 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned group = static_cast<unsigned char>(bytes[i]) << 16 |
                         static_cast<unsigned char>(bytes[i + 1]) << 8 |
                         static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[group >> 18 & 63];
        out += kAlphabet[group >> 12 & 63];
        out += kAlphabet[group >> 6 & 63];
        out += kAlphabet[group & 63];
    }
    std::size_t left = bytes.size() - i;
    if (left > 0) {
        // One leftover byte 'M' (0x4D) gives group 0x4D0000, written "TQ=="; two leftover bytes
        // write a third character and one '='.
        unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
        if (left == 2) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[group >> 18 & 63];
        out += kAlphabet[group >> 12 & 63];
        out += left == 2 ? kAlphabet[group >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text, std::size_t limit) {
    // A system's bundle holds some 200 KB of base64, so this runs table-driven.
    static constexpr auto kValues = [] {
        std::array<signed char, 256> values{};
        values.fill(-1);  // not in the alphabet
        const std::string_view alphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t i = 0; i < alphabet.size(); ++i) {
            values[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        }
        // White space is -2 and skipped, '=' is -3 and ends decoding, and any other non-alphabet
        // byte stays -1 and fails.
        for (const char space : {'\n', '\r', ' ', '\t'})
            values[static_cast<unsigned char>(space)] = -2;
        values['='] = -3;
        return values;
    }();
    // Four characters yield at most three bytes, so 8 characters bound the output at 9 unless
    // limit is smaller.
    const std::size_t most = std::min(limit, text.size() / 4 * 3 + 3);
    std::string out(most + 2, '\0');
    std::size_t size = 0;
    unsigned group = 0;
    int bits = 0;
    for (const char c : text) {
        const int value = kValues[static_cast<unsigned char>(c)];
        if (value < 0) {
            if (value == -2) continue;
            if (value == -3) break;
            return std::nullopt;
        }
        group = group << 6 | static_cast<unsigned>(value);
        bits += 6;
        // After "TQ", bits is 12, so one byte 0x4D is written and 4 leftover bits wait; bits left
        // over at the end are dropped.
        if (bits >= 8) {
            bits -= 8;
            out[size++] = static_cast<char>(group >> bits & 0xff);
            if (size >= most) break;
        }
    }
    out.resize(size);
    return out;
}

}  // namespace client
