// Runs inside a network namespace of its own (see run-in-netns.sh), whose hosts file gives
// dual.test both loopback addresses, v4.test only 127.0.0.1 and v6.test only an IPv6 address, and
// whose DNS server is a socket of this program that never answers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client/HttpClient.h"
#include "client/Service.h"
#include "support/FakeServer.h"
#include "support/Replies.h"

namespace {

using namespace std::chrono_literals;
using client::Family;
using client::HttpClient;
using client::HttpOptions;
using Kind = client::HttpFailure::Kind;
using testsupport::FakeServer;
using testsupport::ok;

HttpOptions options(Family family) {
    HttpOptions o = testsupport::quick(client::lookupClientOptions(), 2s);
    o.family = family;
    return o;
}

std::string url(const char* host, const FakeServer& server) {
    return std::string("http://") + host + ":" + std::to_string(server.port()) + "/";
}

// A loopback port that takes no connection and refuses none: its listener's accept queue is
// full, so further SYNs are dropped, as on the way to a host that has gone silent.
class SilentPort {
public:
    explicit SilentPort(unsigned short port) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        address.sin6_port = htons(port);
        listener_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int only = 1;
        ::setsockopt(listener_, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 0) != 0) {
            ADD_FAILURE() << "cannot listen on [::1]:" << port;
            return;
        }
        for (int i = 0; i < 4; ++i) {
            fillers_.push_back(::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
            ::connect(fillers_.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        std::this_thread::sleep_for(50ms);
    }
    ~SilentPort() {
        for (int fd : fillers_) ::close(fd);
        ::close(listener_);
    }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;

private:
    int listener_ = -1;
    std::vector<int> fillers_;
};

TEST(DualStack, EachFamilyResolvesAndConnectsOverItsOwnAddresses) {
    struct Case {
        const char* name;
        Family family;
        const char* host;
        Family used;  // Any: the request fails to resolve
    };
    const std::vector<Case> cases = {
        {"any family prefers IPv6", Family::Any, "dual.test", Family::V6},
        {"IPv4 only", Family::V4, "dual.test", Family::V4},
        {"IPv6 only", Family::V6, "dual.test", Family::V6},
        {"any family, IPv4 name", Family::Any, "v4.test", Family::V4},
        {"IPv6 asked of an IPv4 name", Family::V6, "v4.test", Family::Any},
        {"IPv4 asked of an IPv6 name", Family::V4, "v6.test", Family::Any},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server;
        server.replyFromNowOn(ok("fine"));
        HttpClient http(options(c.family));
        const client::HttpResult result = http.fetch(url(c.host, server));
        if (c.used == Family::Any) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.failure()->kind, Kind::Resolve) << result.failure()->message;
            EXPECT_EQ(server.connections(), 0);
        } else {
            EXPECT_TRUE(result.ok()) << result.failure()->message;
            EXPECT_EQ(server.requestFamilies(), std::vector<Family>{c.used});
        }
    }
}

TEST(DualStack, AnyFamilyFallsBackToIPv4WhenIPv6IsRefused) {
    FakeServer server(Family::V4);
    server.replyFromNowOn(ok("fine"));
    HttpClient http(options(Family::Any));
    const client::HttpResult result = http.fetch(url("dual.test", server));
    EXPECT_TRUE(result.ok()) << result.failure()->message;
    EXPECT_EQ(server.requestFamilies(), std::vector<Family>{Family::V4});
}

// The IPv6 address stays silent. Either the attempt delay starts the IPv4 attempt, or, with a
// delay longer than the whole wait, only the per-attempt limit can: the request still succeeds
// within a wait limit that one silent attempt alone would use up.
TEST(DualStack, SilentAddressGivesWayToTheNextOne) {
    struct Case {
        const char* name;
        std::chrono::milliseconds attemptDelay;
        std::chrono::milliseconds attemptLimit;
    };
    const std::vector<Case> cases = {
        {"after the attempt delay", 250ms, 60s},
        {"after the per-attempt limit", 60s, 300ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server(Family::V4);
        server.replyFromNowOn(ok("fine"));
        SilentPort silent(server.port());
        HttpOptions o = options(Family::Any);
        o.attemptDelay = c.attemptDelay;
        o.attemptLimit = c.attemptLimit;
        HttpClient http(o);
        const client::HttpResult result = http.fetch(url("dual.test", server));
        EXPECT_TRUE(result.ok()) << result.failure()->message;
        EXPECT_EQ(server.requestFamilies(), std::vector<Family>{Family::V4});
    }
}

TEST(DualStack, SilentAddressOfTheOnlyFamilyEndsAtTheWaitLimit) {
    FakeServer server(Family::V4);
    SilentPort silent(server.port());
    HttpOptions o = options(Family::V6);
    o.waitLimit = 300ms;
    HttpClient http(o);
    const client::HttpResult result = http.fetch(url("dual.test", server));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure()->kind, Kind::Timeout);
    EXPECT_EQ(result.failure()->message, "connect: timed out");
    EXPECT_EQ(server.connections(), 0) << "never IPv4 when only IPv6 is allowed";
}

// The namespace's DNS server: a socket that takes queries and never answers.
class SilentDns {
public:
    SilentDns() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(53);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ADD_FAILURE() << "cannot bind 127.0.0.1:53";
        }
    }
    ~SilentDns() { ::close(fd_); }
    SilentDns(const SilentDns&) = delete;
    SilentDns& operator=(const SilentDns&) = delete;

private:
    int fd_ = -1;
};

// Each lookup ends at its own wait limit, and abandoned lookups still waiting for the silent
// server hold up neither the next lookup nor a name the hosts file answers.
TEST(DualStack, SilentDnsServerEndsEachLookupAtItsWaitLimit) {
    SilentDns dns;
    FakeServer server;
    server.replyFromNowOn(ok("fine"));
    for (const char* host : {"one.silent.example", "two.silent.example"}) {
        SCOPED_TRACE(host);
        HttpOptions o = options(Family::Any);
        o.waitLimit = 300ms;
        HttpClient http(o);
        const auto start = std::chrono::steady_clock::now();
        const client::HttpResult result = http.fetch(url(host, server));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.failure()->kind, Kind::Timeout);
        EXPECT_EQ(result.failure()->message, "resolve: timed out");
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "not the resolver's own limit";
    }
    HttpClient http(options(Family::Any));
    const client::HttpResult result = http.fetch(url("dual.test", server));
    EXPECT_TRUE(result.ok()) << result.failure()->message;
}

}  // namespace
