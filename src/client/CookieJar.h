#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace client {

// Cookies kept in memory for the client's lifetime, per host name. Only name and value matter:
// Domain, Path, Secure and the like are ignored, and Max-Age / Expires serve only to delete.
class CookieJar {
public:
    // Bounds that keep a hostile server from filling memory.
    static constexpr std::size_t kMaxCookiesPerHost = 50;
    static constexpr std::size_t kMaxCookieSize = 4096;

    // Takes the value of one Set-Cookie header from a reply of this host. A cookie with the
    // name of a stored one replaces it; Max-Age <= 0 or an Expires before now deletes it.
    // Malformed values are ignored.
    void store(std::string_view host, std::string_view setCookie,
               std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

    // The Cookie header value for this host ("a=1; b=2"), or the empty text when it has none.
    std::string header(std::string_view host) const;

private:
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> cookies_;
};

}  // namespace client
