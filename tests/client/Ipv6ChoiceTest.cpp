/*
 * Tests client::chooseIpv6Address, which picks from one interface's address list the single IPv6
 * address to publish, against a table of fixture addresses. The learnt and manual helpers build
 * each fixture, and each fixture differs from a plain learnt /64 on eth0 in one flag, scope or
 * lifetime, so each case shows which single property excludes or ranks an address. The cases cover
 * exclusions, ranking between eligible addresses, and keeping a previous choice while it stays
 * eligible. A second test pins the reason text for the two ways nothing can qualify.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/Ipv6Choice.h"

namespace {

using platform::InterfaceAddress;
constexpr std::uint32_t kForever = InterfaceAddress::kForever;

// Builds a non-permanent /64 on eth0 whose valid lifetime is twice the preferred one, e.g. 30
// gives 60 and 0 gives 0. kForever is passed through unchanged rather than doubled, so infinite
// stays infinite.
InterfaceAddress learnt(std::string address, std::uint32_t preferred) {
    InterfaceAddress a;
    a.address = std::move(address);
    a.prefixLength = 64;
    a.interfaceName = "eth0";
    a.preferredLifetime = preferred;
    a.validLifetime = preferred == kForever ? kForever : preferred * 2;
    return a;
}

// A learnt address with infinite lifetimes and permanent set. The "a manual address beats a longer
// lifetime" case shows permanence ranks ahead of any lifetime.
InterfaceAddress manual(std::string address) {
    InterfaceAddress a = learnt(std::move(address), kForever);
    a.permanent = true;
    return a;
}

// What a host holds after its provider moved it from 2001:db8:1::/64 to 2001:db8:2::/64.
const InterfaceAddress kStale = learnt("2001:db8:1::10", 30);
// Preferred 3000 against kStale's 30: the longer preferred lifetime is what lets the new prefix
// win over the old one in either listing order.
const InterfaceAddress kCurrent = learnt("2001:db8:2::10", 3000);
const InterfaceAddress kManual = manual("2001:db8:9::1");
// Permanent and infinite, so only its Link scope can exclude it. kUniqueLocal keeps the default
// scope, so its exclusion rests on the fd00:: address itself, as the wlan0 reason test shows.
const InterfaceAddress kLinkLocal = [] {
    InterfaceAddress a = manual("fe80::10");
    a.scope = platform::AddressScope::Link;
    return a;
}();
const InterfaceAddress kUniqueLocal = manual("fd00::1");
// Each of these outlives kCurrent, so only its flag can keep it from being chosen.
const InterfaceAddress kTemporary = [] {
    InterfaceAddress a = learnt("2001:db8:2::abcd", 5000);
    a.temporary = true;
    return a;
}();
const InterfaceAddress kDeprecatedFlag = [] {
    InterfaceAddress a = learnt("2001:db8:3::10", 5000);
    a.deprecated = true;
    return a;
}();
const InterfaceAddress kTentative = [] {
    // Preferred 9000 is the longest lifetime of any fixture, so only the tentative flag keeps
    // kCurrent ahead of it.
    InterfaceAddress a = learnt("2001:db8:2::20", 9000);
    a.tentative = true;
    return a;
}();
const InterfaceAddress kDadFailed = [] {
    // Built as manual, so it would outrank kCurrent on permanence if dadFailed did not exclude it.
    InterfaceAddress a = manual("2001:db8:2::30");
    a.dadFailed = true;
    return a;
}();
// Preferred and valid lifetimes are both 0. It loses even to kStale with 30, so zero excludes the
// address rather than merely ranking it last.
const InterfaceAddress kNoLongerPreferred = learnt("2001:db8:1::20", 0);

TEST(Ipv6Choice, ChoosesTheAddressThatShouldBePublished) {
    struct Case {
        const char* what;
        std::vector<InterfaceAddress> addresses;
        // previous is the address published last time, as text. chosen is the expected result,
        // where nullopt means no address qualifies.
        std::optional<std::string> previous;
        std::optional<std::string> chosen;
    };
    // A still-eligible previous is kept even when a longer-lived address exists (kStale over
    // kCurrent). It is matched after parsing, so "2001:DB8:1:0::10" finds kStale. An excluded,
    // absent or unparsable previous is ignored. A learnt previous yields to a manual address, but
    // a manual previous is kept. On equal lifetimes 2001:db8::a wins although 2001:db8::b is
    // listed first.
    const std::vector<Case> cases = {
        {"a temporary address is never chosen", {kCurrent, kTemporary}, {}, kCurrent.address},
        {"a deprecated flag excludes", {kDeprecatedFlag, kCurrent}, {}, kCurrent.address},
        {"a preferred lifetime of 0 excludes", {kNoLongerPreferred, kStale}, {}, kStale.address},
        {"a tentative address is not yet ours", {kTentative, kCurrent}, {}, kCurrent.address},
        {"an address in use elsewhere", {kDadFailed, kCurrent}, {}, kCurrent.address},
        {"permanent link-local and unique local lose to a learnt global",
         {kLinkLocal, kUniqueLocal, kCurrent},
         {},
         kCurrent.address},
        {"the current prefix outlives the stale one", {kStale, kCurrent}, {}, kCurrent.address},
        {"whatever order the kernel lists them in", {kCurrent, kStale}, {}, kCurrent.address},
        {"a manual address beats a longer lifetime",
         {kCurrent, kManual, kStale},
         {},
         kManual.address},
        {"previous kept while eligible", {kCurrent, kStale}, kStale.address, kStale.address},
        {"previous compared by its canonical form",
         {kCurrent, kStale},
         "2001:DB8:1:0::10",
         kStale.address},
        {"previous no longer preferred",
         {kCurrent, kNoLongerPreferred},
         kNoLongerPreferred.address,
         kCurrent.address},
        {"previous deprecated",
         {kDeprecatedFlag, kCurrent},
         kDeprecatedFlag.address,
         kCurrent.address},
        {"previous temporary", {kTemporary, kCurrent}, kTemporary.address, kCurrent.address},
        {"previous gone from the interface", {kCurrent}, "2001:db8:7::1", kCurrent.address},
        {"previous not an address", {kCurrent, kStale}, "garbage", kCurrent.address},
        {"previous learnt, a manual one present",
         {kCurrent, kManual},
         kCurrent.address,
         kManual.address},
        {"previous manual kept over a learnt one",
         {kManual, kCurrent},
         kManual.address,
         kManual.address},
        {"equal lifetimes: the first in order",
         {learnt("2001:db8::b", 100), learnt("2001:db8::a", 100)},
         {},
         "2001:db8::a"},
        {"nothing eligible", {kTemporary, kDeprecatedFlag, kTentative, kLinkLocal}, {}, {}},
        {"nothing at all", {}, kCurrent.address, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // interfaceName is expected back as passed even when no address is chosen.
        const auto choice = client::chooseIpv6Address("eth0", c.addresses, c.previous);
        EXPECT_EQ(choice.address, c.chosen);
        EXPECT_EQ(choice.interfaceName, "eth0");
        // A reason is set exactly when nothing was chosen; streaming it shows the text if that
        // rule breaks.
        EXPECT_EQ(choice.reason.empty(), c.chosen.has_value()) << choice.reason;
    }
}

// These calls omit previous, so the function supplies a default for it. The first list yields the
// longer message because it holds global addresses that are all excluded by flags. The wlan0 list
// holds no global address at all, giving the shorter message.
TEST(Ipv6Choice, SaysWhyNothingWasChosen) {
    EXPECT_EQ(
        client::chooseIpv6Address("eth0", {kTemporary, kDeprecatedFlag, kTentative, kLinkLocal})
            .reason,
        "eth0 has no global IPv6 address that is not temporary, deprecated or tentative");
    EXPECT_EQ(client::chooseIpv6Address("wlan0", {kLinkLocal, kUniqueLocal}).reason,
              "wlan0 has no global IPv6 address");
}

}  // namespace
