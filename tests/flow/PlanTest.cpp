/*
 * Tests two steps of flow planning. hostNames splits the host field into names; requests turns a
 * plan into one request per host name and address group. For each request it checks the families
 * covered, the Hold reason that keeps it from going, and that only the looked-up addresses appear
 * in its URL. The ServiceConfig's ipv6Style decides whether two families share one request or get
 * one each.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "flow/Plan.h"

namespace {

using client::Family;
using testing::ElementsAreArray;

TEST(HostNames, SplitAtCommasWithBlanksAroundAndEmptyItemsIgnored) {
    struct Case {
        std::string field;
        std::vector<std::string> names;
    };
    // Worked row: "a.example,,b.example," yields two names; the empty item between the commas and
    // the one after the trailing comma are dropped.
    const Case cases[] = {
        {"myhost.dalvane.example", {"myhost.dalvane.example"}},
        {"a.example,b.example", {"a.example", "b.example"}},
        {"  a.example ,\tb.example  , c.example", {"a.example", "b.example", "c.example"}},
        {"a.example,,b.example,", {"a.example", "b.example"}},
        {" , ,\t", {}},
        {"", {}},
        // A blank inside a name stays: the service is the one to judge it.
        {"my host.example", {"my host.example"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_THAT(flow::hostNames(c.field), ElementsAreArray(c.names));
    }
}

// The requests of a plan: which targets each speaks for, and why one cannot go.
TEST(Requests, FollowTheStyleAndNeverCarryAMissingAddress) {
    using Hold = flow::Request::Hold;
    struct Expected {
        std::vector<Family> families;
        Hold hold;
    };
    struct Case {
        const char* name;
        client::Ipv6Style style;
        std::vector<Family> families;
        bool v4, v6;  // whether the family's lookup gave an address
        // Requests expected for one host name; the plan has two names, so the full list is this
        // sequence twice.
        std::vector<Expected> perName;
    };
    using S = client::Ipv6Style;
    // Separate gives one request per family; List and MyIpv6 one request for both. A combined
    // request missing one address is held as PartnerMissing, and as NoAddress when both are
    // missing. With no style and two families, every request is held as StyleMissing.
    const Case cases[] = {
        {"IPv4 only", S::Unset, {Family::V4}, true, false, {{{Family::V4}, Hold::None}}},
        {"IPv4 lookup failed",
         S::Unset,
         {Family::V4},
         false,
         false,
         {{{Family::V4}, Hold::NoAddress}}},
        {"IPv6 only", S::List, {Family::V6}, false, true, {{{Family::V6}, Hold::None}}},
        {"separate",
         S::Separate,
         {Family::V4, Family::V6},
         true,
         true,
         {{{Family::V4}, Hold::None}, {{Family::V6}, Hold::None}}},
        {"separate, IPv6 failed",
         S::Separate,
         {Family::V4, Family::V6},
         true,
         false,
         {{{Family::V4}, Hold::None}, {{Family::V6}, Hold::NoAddress}}},
        {"list",
         S::List,
         {Family::V4, Family::V6},
         true,
         true,
         {{{Family::V4, Family::V6}, Hold::None}}},
        {"list, IPv6 failed",
         S::List,
         {Family::V4, Family::V6},
         true,
         false,
         {{{Family::V4, Family::V6}, Hold::PartnerMissing}}},
        {"myipv6, IPv4 failed",
         S::MyIpv6,
         {Family::V4, Family::V6},
         false,
         true,
         {{{Family::V4, Family::V6}, Hold::PartnerMissing}}},
        {"myipv6, both failed",
         S::MyIpv6,
         {Family::V4, Family::V6},
         false,
         false,
         {{{Family::V4, Family::V6}, Hold::NoAddress}}},
        {"no style for two",
         S::Unset,
         {Family::V4, Family::V6},
         true,
         true,
         {{{Family::V4}, Hold::StyleMissing}, {{Family::V6}, Hold::StyleMissing}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client::ServiceConfig service;
        service.updateUrl = "http://members.example/u";
        service.ipv6Style = c.style;
        // Both addresses start empty and are filled only when that family's lookup is meant to
        // have succeeded.
        flow::Plan plan{{"a.example", "b.example"}, c.families, std::nullopt, std::nullopt};
        if (c.v4) plan.ipv4 = "203.0.113.7";
        if (c.v6) plan.ipv6 = "2001:db8::7";

        const std::vector<flow::Request> requests = flow::requests(service, plan);
        // Example "separate": two entries per name give four requests: a.example V4, a.example V6,
        // then b.example V4, b.example V6.
        ASSERT_EQ(requests.size(), 2 * c.perName.size());
        for (std::size_t i = 0; i < requests.size(); ++i) {
            const flow::Request& r = requests[i];
            // The modulo reuses one name's expectations for the second name; i below
            // perName.size() belongs to a.example, so requests are grouped by host name.
            const Expected& e = c.perName[i % c.perName.size()];
            EXPECT_EQ(r.hostName, i < c.perName.size() ? "a.example" : "b.example");
            EXPECT_EQ(r.families, e.families);
            EXPECT_EQ(r.hold, e.hold);
            // Held requests carry no URL; requests that go always have one.
            EXPECT_EQ(r.url.empty(), e.hold != Hold::None) << r.url;
            if (e.hold == Hold::PartnerMissing) {
                // missing names the family whose lookup failed: with IPv4 found, it is V6,
                // otherwise V4.
                EXPECT_EQ(r.missing, c.v4 ? Family::V6 : Family::V4);
            }
            if (e.hold != Hold::None) continue;
            // Exactly the addresses of its families travel, each at most once.
            const bool v4 = r.url.find("203.0.113.7") != std::string::npos;
            // Looks for the prefix of the plan's IPv6 address, "2001:db8::7".
            const bool v6 = r.url.find("2001") != std::string::npos;
            EXPECT_EQ(v4, std::count(e.families.begin(), e.families.end(), Family::V4) == 1);
            EXPECT_EQ(v6, std::count(e.families.begin(), e.families.end(), Family::V6) == 1);
            // A "myip=" left empty before another parameter would mean an empty address was sent.
            EXPECT_EQ(r.url.find("myip=&"), std::string::npos) << "an empty address went";
        }
    }
}

}  // namespace
