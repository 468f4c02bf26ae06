/*
 * Checks how IPv6 addresses, their lifetimes and the default IPv6 route are read from the kernel,
 * and which address client::findIpv6Address picks, on interfaces built with the ip program. SetUp
 * skips the test unless it runs as root, the ip program can be run and unshare() succeeds. It then
 * creates the veth pair dvifa/dvifb and brings both ends up, along with lo. addRenumberedHost adds
 * five addresses and a default route on dvifa, then waits for the kernel's privacy address and
 * keeps it in temporary_ for later checks. The other tests add their own routes, or none.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client/Ipv6Choice.h"
#include "platform/InterfaceAddresses.h"
#include "support/Process.h"

// Each test runs in a network namespace of its own, made with unshare(): nothing it does reaches
// the host's interfaces, and the kernel drops the namespace with its last user, this process, even
// when a test crashes half way.
namespace {

using platform::InterfaceAddress;

class InterfaceAddresses : public testing::Test {
protected:
    void SetUp() override {
        // Each check skips the test rather than failing it, in order: root, then the ip program,
        // then the namespace itself.
        if (::geteuid() != 0) GTEST_SKIP() << "a network namespace of its own needs root";
        if (::access(DALVANE_IP, X_OK) != 0) GTEST_SKIP() << "iproute2's ip is not installed";
        if (::unshare(CLONE_NEWNET) != 0) {
            GTEST_SKIP() << "cannot make a network namespace: " << std::strerror(errno);
        }
        // A veth pair: one end for the host's uplink, the other a second interface.
        ip({"link", "add", "dvifa", "type", "veth", "peer", "name", "dvifb"});
        ip({"link", "set", "lo", "up"});
        ip({"link", "set", "dvifa", "up"});
        ip({"link", "set", "dvifb", "up"});
    }

    // Runs the ip program with the given arguments and fails with the command and its stderr on a
    // nonzero status. A failed ASSERT here returns only from this helper, which is why the tests
    // wrap addRenumberedHost in ASSERT_NO_FATAL_FAILURE.
    static void ip(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{DALVANE_IP};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const auto result = testsupport::runProcess(argv);
        std::string command = "ip";
        for (const auto& a : arguments) command += " " + a;
        ASSERT_EQ(result.status, 0) << command << ": " << result.err;
    }

    // What a host holds after its provider renumbered: the old prefix 2001:db8:2::/64 running
    // out, the new 2001:db8:3::/64 freshly announced, a prefix with privacy addresses, one
    // deprecated and a unique local address; the default route leaves by dvifa.
    void addRenumberedHost() {
        // Turns on privacy addresses for dvifa; the kernel derives them from the address added
        // with mngtmpaddr below.
        std::ofstream("/proc/sys/net/ipv6/conf/dvifa/use_tempaddr") << "2\n";
        // nodad makes each address usable at once instead of waiting for duplicate detection. The
        // lifetimes differ by prefix: 1:: gets 1000/2000 s, 2:: only 30/60 s, 3:: 3000/6000 s, and
        // 4:: a preferred lifetime of 0, so it is deprecated from the start.
        ip({"-6", "addr", "add", "2001:db8:1::1/64", "dev", "dvifa", "mngtmpaddr", "nodad",
            "preferred_lft", "1000", "valid_lft", "2000"});
        ip({"-6", "addr", "add", "2001:db8:2::1/64", "dev", "dvifa", "nodad", "preferred_lft", "30",
            "valid_lft", "60"});
        ip({"-6", "addr", "add", "2001:db8:3::1/64", "dev", "dvifa", "nodad", "preferred_lft",
            "3000", "valid_lft", "6000"});
        ip({"-6", "addr", "add", "2001:db8:4::1/64", "dev", "dvifa", "nodad", "preferred_lft", "0",
            "valid_lft", "600"});
        // Added without lifetimes, fd00::1 is permanent and both its lifetimes read back as
        // kForever.
        ip({"-6", "addr", "add", "fd00::1/64", "dev", "dvifa", "nodad"});
        ip({"-6", "route", "add", "default", "via", "2001:db8:1::ff", "dev", "dvifa"});
        temporary_ = waitForTemporaryAddress();
        ASSERT_FALSE(temporary_.empty()) << "the kernel made no temporary address on dvifa";
    }

    // The kernel makes the privacy address itself and checks it for duplicates first; wait for
    // it to finish, so that only its being temporary keeps it from being chosen.
    static std::string waitForTemporaryAddress() {
        // Polls every 50 ms for up to 30 s; an empty result on timeout makes addRenumberedHost
        // fail.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto read = platform::readInterfaceIpv6("dvifa");
            if (read) {
                for (const auto& a : read.value().addresses) {
                    // A tentative address is still going through duplicate detection, so it is not
                    // accepted yet.
                    if (a.temporary && !a.tentative) return a.address;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }

    // The returned pointer points into the vector and is valid only while the vector lives; it is
    // nullptr when the address is absent.
    static const InterfaceAddress* find(const std::vector<InterfaceAddress>& addresses,
                                        const std::string& address) {
        const auto it =
            std::find_if(addresses.begin(), addresses.end(),
                         [&](const InterfaceAddress& a) { return a.address == address; });
        return it == addresses.end() ? nullptr : &*it;
    }

    std::string temporary_;
};

TEST_F(InterfaceAddresses, EachAddressComesWithItsOwnFlagsAndLifetimes) {
    ASSERT_NO_FATAL_FAILURE(addRenumberedHost());
    const auto dvifa = platform::findInterface("dvifa");
    ASSERT_TRUE(dvifa) << dvifa.error().message;
    const auto read = platform::readIpv6Addresses();
    ASSERT_TRUE(read) << read.error().message;
    const auto& all = read.value();

    const auto* managed = find(all, "2001:db8:1::1");
    ASSERT_TRUE(managed);
    EXPECT_EQ(managed->interfaceName, "dvifa");
    EXPECT_EQ(managed->interfaceIndex, dvifa.value().index);
    EXPECT_EQ(managed->prefixLength, 64u);
    EXPECT_EQ(managed->scope, platform::AddressScope::Global);
    EXPECT_FALSE(managed->temporary);
    // permanent is false for an address given finite lifetimes.
    EXPECT_FALSE(managed->permanent);
    // Lifetimes count down from the values that were set, so only bounds can be checked: the
    // managed address was given 1000 and 2000 s.
    EXPECT_GT(managed->preferredLifetime, 0u);
    EXPECT_LE(managed->preferredLifetime, 1000u);
    EXPECT_LE(managed->validLifetime, 2000u);

    const auto* temporary = find(all, temporary_);
    ASSERT_TRUE(temporary);
    EXPECT_TRUE(temporary->temporary);
    EXPECT_EQ(temporary->interfaceName, "dvifa");
    EXPECT_EQ(temporary->prefixLength, 64u);

    const auto* stale = find(all, "2001:db8:2::1");
    ASSERT_TRUE(stale);
    EXPECT_LE(stale->preferredLifetime, 30u);
    EXPECT_GT(stale->validLifetime, 0u);
    EXPECT_LE(stale->validLifetime, 60u);

    const auto* deprecated = find(all, "2001:db8:4::1");
    ASSERT_TRUE(deprecated);
    EXPECT_TRUE(deprecated->deprecated);
    // A preferred lifetime of 0 reads back as deprecated.
    EXPECT_EQ(deprecated->preferredLifetime, 0u);

    const auto* uniqueLocal = find(all, "fd00::1");
    ASSERT_TRUE(uniqueLocal);
    EXPECT_TRUE(uniqueLocal->permanent);
    EXPECT_EQ(uniqueLocal->preferredLifetime, InterfaceAddress::kForever);
    EXPECT_EQ(uniqueLocal->validLifetime, InterfaceAddress::kForever);

    // ::1 exists on lo because SetUp brought lo up.
    const auto* loopback = find(all, "::1");
    ASSERT_TRUE(loopback);
    EXPECT_EQ(loopback->interfaceName, "lo");
    EXPECT_EQ(loopback->scope, platform::AddressScope::Host);
    EXPECT_EQ(loopback->prefixLength, 128u);

    // dvifb was given no address, yet it holds a link-scope address once it is up; any such
    // address satisfies the check.
    const bool peerLinkLocal = std::any_of(all.begin(), all.end(), [](const InterfaceAddress& a) {
        return a.interfaceName == "dvifb" && a.scope == platform::AddressScope::Link;
    });
    EXPECT_TRUE(peerLinkLocal);
}

TEST_F(InterfaceAddresses, ThePublishedAddressComesFromTheDefaultRouteInterface) {
    ASSERT_NO_FATAL_FAILURE(addRenumberedHost());
    struct Case {
        const char* what;
        std::optional<std::string> previous;
        std::string chosen;
    };
    // With nothing published before, 2001:db8:3::1 is chosen over the other global addresses on
    // dvifa. A previous privacy or deprecated address is replaced by it, while 2001:db8:2::1,
    // still preferred for up to 30 s, is kept.
    const std::vector<Case> cases = {
        {"the current prefix", std::nullopt, "2001:db8:3::1"},
        {"not the privacy address published before", temporary_, "2001:db8:3::1"},
        {"not the deprecated one published before", "2001:db8:4::1", "2001:db8:3::1"},
        {"the one published before, still preferred", "2001:db8:2::1", "2001:db8:2::1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto choice = client::findIpv6Address("", c.previous);
        EXPECT_EQ(choice.address, c.chosen) << choice.reason;
        EXPECT_EQ(choice.interfaceName, "dvifa");
    }

    // Adding 2001:db8:9::1 without lifetimes changes the choice, even though 2001:db8:2::1 was
    // published before and is still preferred.
    ip({"-6", "addr", "add", "2001:db8:9::1/64", "dev", "dvifa", "nodad"});
    EXPECT_EQ(client::findIpv6Address("", "2001:db8:2::1").address, "2001:db8:9::1");
}

TEST_F(InterfaceAddresses, TheDefaultRouteIsTheMainTablesWithTheLowestMetric) {
    // This test skips addRenumberedHost: each interface gets a single global address.
    ip({"-6", "addr", "add", "2001:db8:a::1/64", "dev", "dvifa", "nodad"});
    ip({"-6", "addr", "add", "2001:db8:b::1/64", "dev", "dvifb", "nodad"});
    ip({"-6", "route", "add", "default", "via", "2001:db8:a::ff", "dev", "dvifa", "metric",
        "2048"});
    ip({"-6", "route", "add", "default", "via", "2001:db8:b::ff", "dev", "dvifb", "metric",
        "1024"});
    // Of the main table's two default routes, dvifb's metric 1024 beats dvifa's 2048. The metric-1
    // default in table 100 and the metric-1 route to 2001:db8:c::/48 must both be ignored.
    ip({"-6", "route", "add", "default", "via", "2001:db8:a::ff", "dev", "dvifa", "metric", "1",
        "table", "100"});
    ip({"-6", "route", "add", "2001:db8:c::/48", "via", "2001:db8:a::ff", "dev", "dvifa", "metric",
        "1"});

    const auto route = platform::defaultIpv6Interface();
    ASSERT_TRUE(route) << route.error().message;
    EXPECT_EQ(route.value().name, "dvifb");
    // An empty name follows the default route, while a named interface is used as given.
    EXPECT_EQ(client::findIpv6Address("").address, "2001:db8:b::1");
    EXPECT_EQ(client::findIpv6Address("dvifa").address, "2001:db8:a::1");
}

TEST_F(InterfaceAddresses, FailuresAreReportedAsValues) {
    // Without addRenumberedHost the namespace has no IPv6 route, so there is no default route to
    // find.
    const auto noRoute = platform::defaultIpv6Interface();
    ASSERT_FALSE(noRoute);
    EXPECT_EQ(noRoute.error().kind, platform::Error::Kind::NoDefaultRoute);

    struct Case {
        std::string interfaceName;
        std::string reason;
    };
    // The reasons quote the name with a NUL shown as \x00, and a 60-character name is cut to its
    // first 40 followed by "...". dvifb exists but has only a link-scope address.
    const std::vector<Case> cases = {
        {"", "there is no default IPv6 route"},
        {"dvifnone", "there is no network interface named 'dvifnone'"},
        {std::string("dvifa\0x", 7), "there is no network interface named 'dvifa\\x00x'"},
        {std::string(60, 'x'),
         "there is no network interface named '" + std::string(40, 'x') + "...'"},
        {"dvifb", "dvifb has no global IPv6 address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interfaceName);
        const auto choice = client::findIpv6Address(c.interfaceName);
        // A failed choice carries no address, only the reason.
        EXPECT_FALSE(choice.address);
        EXPECT_EQ(choice.reason, c.reason);
    }
    EXPECT_EQ(platform::findInterface("dvifnone").error().kind,
              platform::Error::Kind::NoSuchInterface);
}

}  // namespace
