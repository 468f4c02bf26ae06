/*
 * Checks client::parseUrl in two tables: URLs it accepts, split into the parts a request is built
 * from, and inputs it must refuse outright. The accepted rows fix the rules. The scheme is
 * lowercased but the host keeps its case. A default port is left out of the Host header only when
 * it matches the scheme. A missing path becomes "/", and a lone "?" still counts as a query. An
 * IPv6 literal keeps its brackets in host and Host header, while resolverHost drops them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/Url.h"

namespace {

TEST(Url, AcceptedUrlsAreSplitForTheRequest) {
    struct Case {
        std::string text;
        std::string scheme, host;
        unsigned short port;
        std::string target, hostHeader;
        bool hasQuery;
    };
    const std::vector<Case> cases = {
        {"http://members.dalvane.example/dyndns/update", "http", "members.dalvane.example", 80,
         "/dyndns/update", "members.dalvane.example", false},
        {"HTTPS://Members.Dalvane.Example/u?a=1&b=&c=%2F", "https", "Members.Dalvane.Example", 443,
         "/u?a=1&b=&c=%2F", "Members.Dalvane.Example", true},
        {"http://h.example:80/x", "http", "h.example", 80, "/x", "h.example", false},
        {"http://h.example:443/x", "http", "h.example", 443, "/x", "h.example:443", false},
        {"https://h.example:8443/x?", "https", "h.example", 8443, "/x?", "h.example:8443", true},
        {"http://127.0.0.1:65535", "http", "127.0.0.1", 65535, "/", "127.0.0.1:65535", false},
        {"http://h.example?q=1", "http", "h.example", 80, "/?q=1", "h.example", true},
        {"http://[::1]:8080/p", "http", "[::1]", 8080, "/p", "[::1]:8080", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Every row must parse; ASSERT stops the row before the field checks could dereference an
        // empty result.
        auto url = client::parseUrl(c.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->scheme, c.scheme);
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->target(), c.target);
        EXPECT_EQ(url->hostHeader(), c.hostHeader);
        EXPECT_EQ(url->query.has_value(), c.hasQuery);
    }
    // resolverHost strips the brackets that host and hostHeader keep, so "[::1]" reaches the
    // resolver as "::1".
    EXPECT_EQ(client::parseUrl("http://[::1]/")->resolverHost(), "::1");
}

TEST(Url, RejectsWhatWeWouldNotSendAsIs) {
    // Refused groups: no scheme or a scheme other than http/https, a malformed authority, an
    // empty, zero or too large port, user info, a fragment, and blanks, tabs, CR/LF or control
    // bytes. Also refused: raw bytes from 0x7f up, broken percent escapes, backslashes, angle
    // brackets, and an unclosed IPv6 bracket. The NUL row is built with an explicit length of 20
    // so the string keeps the NUL and the "b" after it.
    const std::vector<std::string> rejected = {
        "",
        "members.dalvane.example/dyndns/update",
        "ftp://h.example/",
        "http:/h.example/",
        "http:///path",
        "http://h.example:/",
        "http://h.example:0/",
        "http://h.example:65536/",
        "http://h.example:8o/",
        "http://user@h.example/",
        "http://user:pw@h.example/",
        "http://h.example/a#frag",
        "http://h.example/a b",
        "http://h.example/a\tb",
        "http://h.example/a\r\nHost: evil",
        std::string("http://h.example/a\0b", 20),
        "http://h.example/\x7f",
        "http://h.example/\xb8\xfc",  // a GBK byte pair must be percent-encoded first
        "http://h.example/a%2",
        "http://h.example/a%zz",
        "http://h.example/a\\b",
        "http://h.example/<x>",
        "http://h.ex ample/",
        "http://[::1/",
    };
    for (const auto& text : rejected) {
        SCOPED_TRACE(text);
        // An empty result means refused; no partial parse is accepted.
        EXPECT_FALSE(client::parseUrl(text));
    }
}

}  // namespace
