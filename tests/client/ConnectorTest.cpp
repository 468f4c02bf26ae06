/*
 * Tests the client's connection behaviour. One test covers the static Connector::attemptOrder,
 * which orders and filters resolved addresses. The other covers how HttpClient treats a URL
 * holding a literal address, fetched from a FakeServer on loopback. Each row of the second test
 * builds a fresh server and client, so the connection count and request families it checks belong
 * to that row alone.
 */
#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>
#include <string>
#include <vector>

#include "client/Connector.h"
#include "client/HttpClient.h"
#include "client/Service.h"
#include "support/FakeServer.h"
#include "support/Replies.h"

namespace {

using client::Family;
using client::HttpClient;
using Kind = client::HttpFailure::Kind;
using testsupport::FakeServer;
using testsupport::ok;

// boost::asio::ip::make_address throws on text it cannot parse, so a typo in a table aborts the
// test with an exception instead of showing up as a mismatch.
std::vector<boost::asio::ip::address> addresses(const std::vector<std::string>& texts) {
    std::vector<boost::asio::ip::address> out;
    for (const auto& text : texts) out.push_back(boost::asio::ip::make_address(text));
    return out;
}

TEST(ConnectorOrder, IPv6FirstThenFamiliesAlternateAndTheFilterDrops) {
    struct Case {
        const char* name;
        Family family;
        std::vector<std::string> given;
        std::vector<std::string> tried;
    };
    // With Any, the order starts with IPv6 and then alternates families, keeping the given order
    // within each family. For example, v4a, v4b, v6a, v6b becomes v6a, v4a, v6b, v4b. When one
    // family runs out, the rest of the other follows. A single family drops the other family's
    // addresses, and the list is empty when none match.
    const std::vector<Case> cases = {
        {"IPv4 listed first still goes second",
         Family::Any,
         {"192.0.2.1", "192.0.2.2", "2001:db8::1", "2001:db8::2"},
         {"2001:db8::1", "192.0.2.1", "2001:db8::2", "192.0.2.2"}},
        {"the longer family finishes the list",
         Family::Any,
         {"2001:db8::1", "192.0.2.1", "192.0.2.2", "192.0.2.3"},
         {"2001:db8::1", "192.0.2.1", "192.0.2.2", "192.0.2.3"}},
        {"one family only", Family::Any, {"192.0.2.2", "192.0.2.1"}, {"192.0.2.2", "192.0.2.1"}},
        {"IPv4 only", Family::V4, {"2001:db8::1", "192.0.2.1"}, {"192.0.2.1"}},
        {"IPv6 only", Family::V6, {"192.0.2.1", "2001:db8::1"}, {"2001:db8::1"}},
        {"nothing of the family", Family::V6, {"192.0.2.1"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(client::Connector::attemptOrder(addresses(c.given), c.family),
                  addresses(c.tried));
    }
}

// Literals take no resolver, so these run anywhere the loopback has both families.
TEST(ConnectorFamily, LiteralIsUsedInItsOwnFamilyOrRefusedWithAReason) {
    struct Case {
        const char* name;
        Family clientFamily;
        Family literal;
        // This is set only on the IPv6 rows that are still expected to connect.
        bool preferPublicSource;
        bool connects;
    };
    const std::vector<Case> cases = {
        {"IPv4 literal, IPv4 client", Family::V4, Family::V4, false, true},
        {"IPv6 literal, IPv6 client, public source", Family::V6, Family::V6, true, true},
        {"IPv4 literal, any family", Family::Any, Family::V4, false, true},
        {"IPv6 literal, any family", Family::Any, Family::V6, true, true},
        {"IPv6 literal, IPv4 client", Family::V4, Family::V6, false, false},
        {"IPv4 literal, IPv6 client", Family::V6, Family::V4, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server;
        server.replyFromNowOn(ok("203.0.113.7"));
        client::HttpOptions options = testsupport::quick(client::lookupClientOptions());
        // The row's family and source preference are set after quick, so they override whatever it
        // returns.
        options.family = c.clientFamily;
        options.preferPublicSource = c.preferPublicSource;
        HttpClient http(options);

        const client::HttpResult result = http.fetch(server.url("/", c.literal));
        if (c.connects) {
            EXPECT_TRUE(result.ok());
            EXPECT_EQ(result.body(), "203.0.113.7");
            EXPECT_EQ(server.requestFamilies(), std::vector<Family>{c.literal});
        } else {
            // ASSERT_FALSE ends the test before failure() is dereferenced if the result is
            // unexpectedly ok. Because it returns from the test body, it also skips the rows that
            // follow.
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.failure()->kind, Kind::Resolve);
            EXPECT_NE(result.failure()->message.find(std::string("only use ") +
                                                     client::familyName(c.clientFamily)),
                      std::string::npos)
                << result.failure()->message;
            // Zero connections shows that the refused literal was not replaced by an address of
            // the client's own family.
            EXPECT_EQ(server.connections(), 0) << "never the other family instead";
        }
    }
}

}  // namespace
