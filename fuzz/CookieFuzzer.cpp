// Feeds arbitrary Set-Cookie values, one per line of the input, to the cookie jar, and checks
// that what the jar would send back stays a well-formed, bounded Cookie header line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "Require.h"
#include "client/CookieJar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using client::CookieJar;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // A fixed clock keeps every run of an input the same.
    const auto now =
        std::chrono::sys_days(std::chrono::year(2024) / 6 / 1) + std::chrono::hours(12);

    CookieJar jar;
    std::size_t stored = 0;
    while (!input.empty()) {
        const auto end = input.find('\n');
        jar.store(stored % 3 ? "members.example" : "MEMBERS.example", input.substr(0, end), now);
        ++stored;
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    }

    const std::string header = jar.header("members.example");
    require(jar.header("other.example").empty(), "cookies stay with their host");
    for (char c : header) {
        const auto byte = static_cast<unsigned char>(c);
        require(byte >= 0x20 && byte != 0x7F, "no control byte reaches the header line");
    }
    // A ';' ends a cookie's value, so "; " can only separate two cookies.
    std::set<std::string> names;
    std::size_t cookies = 0;
    for (std::string_view rest = header; !rest.empty(); ++cookies) {
        const auto end = rest.find("; ");
        const std::string_view cookie = rest.substr(0, end);
        require(cookie.find('=') != std::string_view::npos, "every cookie has a name and a value");
        require(names.insert(std::string(cookie.substr(0, cookie.find('=')))).second,
                "a name is sent once");
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    }
    require(cookies <= CookieJar::kMaxCookiesPerHost, "the number of cookies is bounded");
    require(header.size() <= CookieJar::kMaxCookiesPerHost * (CookieJar::kMaxCookieSize + 3),
            "the header size is bounded");
    return 0;
}
