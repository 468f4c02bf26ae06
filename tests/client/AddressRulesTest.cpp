/*
 * Checks two free functions of client against tables of cases. canonicalAddress must return
 * normalized text only when the whole input is one address of the requested family. isPublishable
 * must accept only global unicast addresses of that family. Each row holds the input, the family
 * and the expected result. A loop runs every row under a SCOPED_TRACE that names the text and
 * family, and EXPECT_EQ lets the later rows run after a failure.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/AddressRules.h"

namespace {

using client::Family;

TEST(AddressRules, CanonicalAddressTakesOnlyAWholeAddressOfTheFamily) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view text;
        Family family;
        // std::nullopt means the input must be rejected. Otherwise hex is lowercased and the first
        // longest run of zero groups becomes "::". For example, in
        // 2001:0db8:0000:0000:0001:0000:0000:0001 both zero runs are two groups long, so only the
        // first collapses, giving "2001:db8::1:0:0:1".
        std::optional<std::string> canonical;
    };
    const std::vector<Case> cases = {
        {"192.0.2.1", Family::V4, "192.0.2.1"},
        {"192.0.2.1", Family::Any, "192.0.2.1"},
        {"192.0.2.1", Family::V6, std::nullopt},
        {"2001:DB8:0:0:0:0:0:1", Family::V6, "2001:db8::1"},
        {"2001:0db8:0000:0000:0001:0000:0000:0001", Family::Any, "2001:db8::1:0:0:1"},
        {"2001:db8::1", Family::V4, std::nullopt},
        {"::ffff:192.0.2.1", Family::V6, "::ffff:192.0.2.1"},
        {"::", Family::V6, "::"},
        // Forms that inet_aton would take but that no echo page should send.
        {"010.0.0.1", Family::V4, std::nullopt},
        {"1.2.3", Family::V4, std::nullopt},
        {"0x7f.0.0.1", Family::V4, std::nullopt},
        {"256.1.1.1", Family::V4, std::nullopt},
        // Decorations that are not part of the address.
        {"fe80::1%eth0", Family::V6, std::nullopt},
        {"[2001:db8::1]", Family::V6, std::nullopt},
        {"2001:db8::1/64", Family::V6, std::nullopt},
        {"192.0.2.1/24", Family::V4, std::nullopt},
        {" 192.0.2.1", Family::V4, std::nullopt},
        {"192.0.2.1\n", Family::Any, std::nullopt},
        {"192.0.2.1\0junk"sv, Family::V4, std::nullopt},
        {"2001:db8::1\0"sv, Family::V6, std::nullopt},
        {"", Family::Any, std::nullopt},
        {"<html>", Family::Any, std::nullopt},
    };
    for (const auto& c : cases) {
        // std::string(c.text) copies the whole view, including any embedded NUL, so the trace
        // shows the exact input that was tested.
        SCOPED_TRACE(std::string(c.text) + " as " + client::familyName(c.family));
        EXPECT_EQ(client::canonicalAddress(c.text, c.family), c.canonical);
    }
}

TEST(AddressRules, OnlyGlobalUnicastAddressesArePublishable) {
    struct Case {
        std::string text;
        Family family;
        bool publishable;
    };
    const std::vector<Case> cases = {
        {"8.8.8.8", Family::V4, true},
        {"1.0.0.0", Family::V4, true},
        {"0.255.255.255", Family::V4, false},
        {"9.255.255.255", Family::V4, true},
        {"10.0.0.0", Family::V4, false},
        {"10.255.255.255", Family::V4, false},
        {"11.0.0.0", Family::V4, true},
        {"100.63.255.255", Family::V4, true},
        {"100.64.0.0", Family::V4, false},
        {"100.127.255.255", Family::V4, false},
        {"100.128.0.0", Family::V4, true},
        {"127.0.0.1", Family::V4, false},
        {"169.253.255.255", Family::V4, true},
        {"169.254.10.1", Family::V4, false},
        {"172.15.255.255", Family::V4, true},
        {"172.16.0.0", Family::V4, false},
        {"172.31.255.255", Family::V4, false},
        {"172.32.0.0", Family::V4, true},
        {"192.168.1.1", Family::V4, false},
        {"192.169.0.1", Family::V4, true},
        {"192.0.2.1", Family::V4, true},
        {"198.51.100.7", Family::V4, true},
        {"203.0.113.9", Family::Any, true},
        {"223.255.255.255", Family::V4, true},
        {"224.0.0.1", Family::V4, false},
        {"239.255.255.255", Family::V4, false},
        {"240.0.0.1", Family::V4, false},
        {"255.255.255.255", Family::V4, false},
        {"192.168.1.1", Family::Any, false},
        {"2001:db8::1", Family::V6, true},
        {"2001:DB8:1::10", Family::Any, true},
        {"2a00:1450:4001::1", Family::V6, true},
        {"::", Family::V6, false},
        {"::1", Family::V6, false},
        {"fe80::1", Family::V6, false},
        {"febf:ffff::1", Family::V6, false},
        {"fec0::1", Family::V6, false},
        {"feff::1", Family::V6, false},
        {"fc00::1", Family::V6, false},
        {"fd12:3456::1", Family::V6, false},
        {"ff02::1", Family::V6, false},
        {"ff0e::1", Family::V6, false},
        {"::ffff:8.8.8.8", Family::V6, false},
        // The right address under the wrong family is no address at all.
        {"8.8.8.8", Family::V6, false},
        {"2001:db8::1", Family::V4, false},
        {"fe80::1%eth0", Family::V6, false},
        {"", Family::Any, false},
    };
    for (const auto& c : cases) {
        // Here text is a std::string, so it concatenates directly, unlike the string_view in the
        // first test.
        SCOPED_TRACE(c.text + " as " + client::familyName(c.family));
        EXPECT_EQ(client::isPublishable(c.text, c.family), c.publishable);
    }
}

}  // namespace
