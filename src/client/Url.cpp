/*
 * Parses absolute http and https URLs into a Url's scheme, host, port, path and query, and gives
 * the parts an HTTP request needs. parseUrl rejects rather than repairs. Any space, control or
 * non-ASCII byte, a fragment, user info, another scheme, a bad host or port, or a broken percent
 * escape gives nullopt. Each helper in the anonymous namespace checks one part against a subset of
 * RFC 3986.
 */
#include "client/Url.h"

#include <cctype>

#include "text/Ascii.h"

namespace client {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The sub-delims set of RFC 3986.
bool isSubDelim(char c) {
    switch (c) {
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
            return true;
        default:
            return false;
    }
}

// Path and query characters of RFC 3986 ('/' and '?' included; '%' checked separately).
bool validPathOrQuery(std::string_view text, bool query) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Example: "%2F" passes, while "%2" at the end or "%zz" fails.
        if (c == '%') {
            if (i + 2 >= text.size() || !text::isHexDigit(text[i + 1]) ||
                !text::isHexDigit(text[i + 2])) {
                return false;
            }
            i += 2;
            continue;
        }
        if (text::isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/') continue;
        if (query && c == '?') continue;
        return false;
    }
    return true;
}

// Only the characters are checked; label lengths and dot placement are not.
bool validRegName(std::string_view host) {
    if (host.empty()) return false;
    for (char c : host) {
        if (!isAlpha(c) && !isDigit(c) && c != '-' && c != '.' && c != '_') return false;
    }
    return true;
}

// Only the brackets and characters are checked, not the address form; "[::]" is the shortest
// accepted.
bool validIpv6Literal(std::string_view host) {
    if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
    for (char c : host.substr(1, host.size() - 2)) {
        if (!text::isHexDigit(c) && c != ':' && c != '.') return false;
    }
    return true;
}

std::optional<unsigned short> parsePort(std::string_view digits) {
    // Five digits at most keep value below 100000, so it cannot overflow. "00080" gives 80, while
    // "0" and "65536" are refused.
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    return static_cast<unsigned short>(value);
}

// Every scheme but https gets 80; parseUrl yields only http or https.
unsigned short defaultPort(const std::string& scheme) { return scheme == "https" ? 443 : 80; }

}  // namespace

// Example: path "/nic/update" and query "a=1" give "/nic/update?a=1"; an empty query that is
// present still adds "?".
std::string Url::target() const { return query ? path + "?" + *query : path; }

bool Url::isDefaultPort() const { return port == defaultPort(scheme); }

// Example: https on 443 gives "example.org", and on 8443 it gives "example.org:8443"; an explicit
// default port is left out too.
std::string Url::hostHeader() const {
    return isDefaultPort() ? host : host + ":" + std::to_string(port);
}

std::string Url::resolverHost() const {
    // The brackets of an IPv6 literal are removed for the resolver: "[::1]" becomes "::1".
    if (!host.empty() && host.front() == '[') return host.substr(1, host.size() - 2);
    return host;
}

std::optional<Url> parseUrl(std::string_view text) {
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) return std::nullopt;
    }
    if (text.find('#') != std::string_view::npos) return std::nullopt;

    auto schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos) return std::nullopt;
    Url url;
    for (char c : text.substr(0, schemeEnd)) {
        url.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (url.scheme != "http" && url.scheme != "https") return std::nullopt;

    std::string_view rest = text.substr(schemeEnd + 3);
    // The authority ends at the first '/' or '?'; with neither, pathAndQuery stays empty and the
    // path becomes "/".
    auto authorityEnd = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view pathAndQuery =
        authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    if (authority.find('@') != std::string_view::npos) return std::nullopt;

    std::string_view host = authority;
    std::optional<std::string_view> portText;
    auto colon = authority.rfind(':');
    // Only a colon after the last ']' starts a port. "[::1]" stays whole, while "[::1]:8080"
    // splits; "h:" gives an empty port text, which parsePort refuses.
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        host = authority.substr(0, colon);
        portText = authority.substr(colon + 1);
    }
    // An empty host fails both checks.
    if (!validRegName(host) && !validIpv6Literal(host)) return std::nullopt;
    url.host = std::string(host);
    url.port = defaultPort(url.scheme);
    if (portText) {
        auto port = parsePort(*portText);
        if (!port) return std::nullopt;
        url.port = *port;
        url.explicitPort = true;
    }

    auto queryStart = pathAndQuery.find('?');
    std::string_view path = pathAndQuery.substr(0, queryStart);
    if (!validPathOrQuery(path, false)) return std::nullopt;
    url.path = path.empty() ? "/" : std::string(path);
    if (queryStart != std::string_view::npos) {
        // The query is everything after the first '?', so later '?' characters are allowed in it.
        std::string_view query = pathAndQuery.substr(queryStart + 1);
        if (!validPathOrQuery(query, true)) return std::nullopt;
        url.query = std::string(query);
    }
    return url;
}

}  // namespace client
