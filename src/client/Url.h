#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace client {

// An absolute http or https URL, split the way a request needs it.
struct Url {
    std::string scheme;  // "http" or "https", lower case
    std::string host;    // as written; an IPv6 literal keeps its brackets
    unsigned short port = 0;
    bool explicitPort = false;         // the URL names a port (even the scheme's default one)
    std::string path;                  // "/" when the URL has none
    std::optional<std::string> query;  // without the '?'; present but empty for "...?"

    // The request target: path, then '?' and the query when there is one.
    std::string target() const;
    // The Host header value: the host, plus ":port" only for a port other than the default.
    std::string hostHeader() const;
    // The host as the resolver wants it (IPv6 literal without brackets).
    std::string resolverHost() const;
    bool isDefaultPort() const;
};

// Parses an absolute http:// or https:// URL. Rejects anything we would not send as is: other
// schemes, a missing host, user-info, a port outside 1-65535, a fragment, spaces, control bytes,
// bytes above 0x7F, characters that RFC 3986 does not allow, and malformed percent escapes.
// Values with such bytes must be percent-encoded by the caller.
std::optional<Url> parseUrl(std::string_view text);

}  // namespace client
