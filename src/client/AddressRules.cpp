#include "client/AddressRules.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace client {

namespace {

// An address as its bytes in network order; an IPv4 address fills the first four.
struct Parsed {
    Family family = Family::V4;
    std::array<std::uint8_t, 16> bytes{};
};

std::optional<Parsed> parse(std::string_view text, Family family) {
    // inet_pton reads up to a NUL: "192.0.2.1\0junk" must not pass for an address.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string terminated(text);
    Parsed parsed;
    if (family != Family::V6 &&
        ::inet_pton(AF_INET, terminated.c_str(), parsed.bytes.data()) == 1) {
        parsed.family = Family::V4;
        return parsed;
    }
    if (family != Family::V4 &&
        ::inet_pton(AF_INET6, terminated.c_str(), parsed.bytes.data()) == 1) {
        parsed.family = Family::V6;
        return parsed;
    }
    return std::nullopt;
}

// A range of addresses: the first prefixBits bits of `prefix`.
struct Range {
    std::array<std::uint8_t, 16> prefix;
    unsigned prefixBits;
};

bool inRange(const std::array<std::uint8_t, 16>& bytes, const Range& range) {
    const unsigned whole = range.prefixBits / 8;
    if (std::memcmp(bytes.data(), range.prefix.data(), whole) != 0) return false;
    const unsigned rest = range.prefixBits % 8;
    if (rest == 0) return true;
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
    return (bytes[whole] & mask) == (range.prefix[whole] & mask);
}

// 192.0.2.0/24, 198.51.100.0/24, 203.0.113.0/24 and 2001:db8::/32 are documentation ranges that
// no host should have, but they stay publishable: examples and tests must be able to use them.
constexpr Range kUnpublishableV4[] = {
    {{0}, 8},          // 0/8: "this network", a source address before a host knows its own
    {{10}, 8},         // 10/8
    {{100, 64}, 10},   // 100.64/10: shared by the subscribers behind a carrier-grade NAT
    {{127}, 8},        // 127/8
    {{169, 254}, 16},  // 169.254/16
    {{172, 16}, 12},   // 172.16/12
    {{192, 168}, 16},  // 192.168/16
    {{224}, 4},        // 224/4
    {{240}, 4},        // 240/4: reserved; holds the limited broadcast 255.255.255.255
};

constexpr Range kUnpublishableV6[] = {
    {{}, 128},                                                // ::
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128},  // ::1
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, 96},         // ::ffff:0:0/96: IPv4 in disguise
    {{0xFE, 0x80}, 10},                                       // fe80::/10
    {{0xFE, 0xC0}, 10},  // fec0::/10: site-local, withdrawn but still configured here and there
    {{0xFC}, 7},         // fc00::/7
    {{0xFF}, 8},         // ff00::/8
};

}  // namespace

std::optional<std::string> canonicalAddress(std::string_view text, Family family) {
    const auto parsed = parse(text, family);
    if (!parsed) return std::nullopt;
    char buffer[INET6_ADDRSTRLEN];
    const int af = parsed->family == Family::V4 ? AF_INET : AF_INET6;
    if (!::inet_ntop(af, parsed->bytes.data(), buffer, sizeof buffer)) return std::nullopt;
    return std::string(buffer);
}

bool isPublishable(std::string_view address, Family family) {
    const auto parsed = parse(address, family);
    if (!parsed) return false;
    if (parsed->family == Family::V4) {
        for (const auto& range : kUnpublishableV4) {
            if (inRange(parsed->bytes, range)) return false;
        }
        return true;
    }
    for (const auto& range : kUnpublishableV6) {
        if (inRange(parsed->bytes, range)) return false;
    }
    return true;
}

}  // namespace client
