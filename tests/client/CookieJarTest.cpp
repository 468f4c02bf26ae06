/*
 * Exercises client::CookieJar through store(host, Set-Cookie value, now) and header(host), with
 * the fixed instant kNow as the clock so that every expiry is judged against a known moment. The
 * cases cover several areas: per-host storage that matches hosts without regard to case,
 * replacement by cookie name, and deletion through Max-Age or a past Expires. They also cover how
 * both expiry attributes are parsed, how malformed values are dropped, and the per-host cap of
 * kMaxCookiesPerHost.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "client/CookieJar.h"

namespace {

using namespace std::chrono_literals;

// 2026-01-01 00:00:00 UTC
const auto kNow = std::chrono::system_clock::time_point(1767225600s);

TEST(CookieJar, StoresReplacesAndDeletesPerHost) {
    client::CookieJar jar;
    jar.store("a.example", "id=1; Path=/; Secure", kNow);
    // Spaces around the name and the value are trimmed, and attributes such as Path and Secure
    // never reach the header.
    jar.store("a.example", " theme = dark ", kNow);
    // The host differs only in case, so this replaces id=1 instead of adding a second id cookie.
    jar.store("A.Example", "id=2", kNow);
    EXPECT_EQ(jar.header("a.example"), "id=2; theme=dark");
    // A host with nothing stored gives an empty string, not an error.
    EXPECT_EQ(jar.header("b.example"), "");

    // Max-Age=0 removes the stored id cookie even though the new value is empty.
    jar.store("a.example", "id=; Max-Age=0", kNow);
    EXPECT_EQ(jar.header("a.example"), "theme=dark");
    // An Expires before kNow deletes the existing theme cookie, which leaves the header empty.
    jar.store("a.example", "theme=x; Expires=Thu, 01 Jan 1970 00:00:00 GMT", kNow);
    EXPECT_EQ(jar.header("a.example"), "");
}

TEST(CookieJar, ExpiryAttributes) {
    struct Case {
        const char* setCookie;
        bool kept;
    };
    // A Max-Age too large to hold is kept instead of dropped, and a Max-Age of 60 keeps a cookie
    // whose Expires is already past.
    const Case cases[] = {
        {"k=v; Max-Age=60", true},
        {"k=v; Max-Age=-1", false},
        {"k=v; max-age=0", false},
        {"k=v; Max-Age=99999999999999999999999", true},
        {"k=v; Max-Age=soon", true},  // unparsable: ignored
        {"k=v; Expires=Wed, 31 Dec 2025 23:59:59 GMT", false},
        {"k=v; Expires=Thu, 01-Jan-2026 00:00:01 GMT", true},
        {"k=v; expires=Sunday, 06-Nov-94 08:49:37 GMT", false},
        {"k=v; Expires=not a date", true},
        {"k=v; Expires=Wed, 21 Oct 3015 07:28:00 GMT", true},  // past the clock's nanosecond range
        {"k=v; Expires=Fri, 31 Dec 9999 23:59:59 GMT", true},
        {"k=v; Expires=Wed, 31 Dec 2025 23:59:59 GMT; Max-Age=60", true},  // Max-Age wins
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setCookie);
        // Each case gets a fresh jar, so no cookie from an earlier case can change a later result.
        client::CookieJar jar;
        jar.store("h", c.setCookie, kNow);
        EXPECT_EQ(jar.header("h"), c.kept ? "k=v" : "");
    }
}

TEST(CookieJar, IgnoresMalformedAndHostileCookies) {
    client::CookieJar jar;
    for (const std::string& bad :
         {std::string("novalue"), std::string("=v"), std::string("a=b\r\nX-Injected: 1"),
          std::string("a=b\nc"), std::string("n\x01=v"), "big=" + std::string(5000, 'x'),
          std::string("")}) {
        // None of these values may be stored: no '=', an empty name, CR or LF, a control byte, a
        // 5000-byte value, or an empty string.
        jar.store("h", bad, kNow);
    }
    EXPECT_EQ(jar.header("h"), "");

    // Each of the 200 names is distinct, so only the cap can stop them from all being kept.
    for (int i = 0; i < 200; ++i) jar.store("h", "c" + std::to_string(i) + "=1", kNow);
    std::string header = jar.header("h");
    // Every stored pair "cN=1" holds exactly one '=', so counting them counts the cookies sent.
    EXPECT_EQ(std::count(header.begin(), header.end(), '='),
              static_cast<long>(client::CookieJar::kMaxCookiesPerHost));
}

}  // namespace
