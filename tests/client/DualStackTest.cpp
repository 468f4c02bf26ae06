// Runs inside a network namespace of its own (see run-in-netns.sh), whose hosts file gives
// dual.test both loopback addresses, v4.test only 127.0.0.1 and v6.test only an IPv6 address, and
// whose DNS server is a socket of this program that answers as each test scripts it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/HttpClient.h"
#include "client/ResolverConfig.h"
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

// The namespace's DNS server, answering as each test scripts it: for every query it gets, the
// datagrams to send back (none, one, or a forged one before the real one).
class ScriptedDns {
public:
    struct Query {
        std::string bytes;
        std::string name;        // as asked, dotted
        std::uint16_t type = 0;  // 1: A, 28: AAAA
    };
    using Script = std::function<std::vector<std::string>(const Query&)>;

    explicit ScriptedDns(Script script) : script_(std::move(script)) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(53);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ADD_FAILURE() << "cannot bind 127.0.0.1:53";
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedDns() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    ScriptedDns(const ScriptedDns&) = delete;
    ScriptedDns& operator=(const ScriptedDns&) = delete;

    std::vector<Query> queries() {
        std::lock_guard lock(mutex_);
        return queries_;
    }

    // The reply to query with the given flags and A records (each 4 bytes), the question
    // copied and each record's owner pointing at it.
    static std::string reply(const Query& query, std::uint16_t flags,
                             const std::vector<std::string>& addresses, std::uint16_t id) {
        std::string out = query.bytes;
        out[0] = static_cast<char>(id >> 8);
        out[1] = static_cast<char>(id & 0xff);
        out[2] = static_cast<char>(flags >> 8);
        out[3] = static_cast<char>(flags & 0xff);
        out[7] = static_cast<char>(addresses.size());
        for (const auto& a : addresses) {
            out += std::string("\xc0\x0c\0\x01\0\x01\0\0\0\x3c\0\x04", 12) + a;
        }
        return out;
    }
    static std::uint16_t id(const Query& query) {
        return static_cast<std::uint16_t>((static_cast<unsigned char>(query.bytes[0]) << 8) |
                                          static_cast<unsigned char>(query.bytes[1]));
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buffer[512];
            sockaddr_in from{};
            socklen_t fromSize = sizeof from;
            const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0,
                                         reinterpret_cast<sockaddr*>(&from), &fromSize);
            if (n < 12) continue;
            Query query;
            query.bytes.assign(buffer, static_cast<std::size_t>(n));
            std::size_t at = 12;
            while (at < query.bytes.size() && query.bytes[at] != 0) {
                const auto length = static_cast<unsigned char>(query.bytes[at]);
                if (!query.name.empty()) query.name += '.';
                query.name += query.bytes.substr(at + 1, length);
                at += 1 + length;
            }
            if (at + 2 < query.bytes.size()) {
                query.type = static_cast<std::uint16_t>(
                    (static_cast<unsigned char>(query.bytes[at + 1]) << 8) |
                    static_cast<unsigned char>(query.bytes[at + 2]));
            }
            {
                std::lock_guard lock(mutex_);
                queries_.push_back(query);
            }
            for (const std::string& datagram : script_(query)) {
                ::sendto(fd_, datagram.data(), datagram.size(), 0,
                         reinterpret_cast<sockaddr*>(&from), fromSize);
            }
        }
    }

    Script script_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Query> queries_;
    std::thread thread_;
};

// Each lookup ends at its own wait limit, and abandoned lookups still waiting for the silent
// server hold up neither the next lookup nor a name the hosts file answers.
TEST(DualStack, SilentDnsServerEndsEachLookupAtItsWaitLimit) {
    ScriptedDns dns([](const ScriptedDns::Query&) { return std::vector<std::string>(); });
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

const std::string kLoopbackRecord("\x7f\0\0\x01", 4);
constexpr std::uint16_t kAnswer = 0x8180;

// A name the hosts file does not know, answered by the DNS server through the built-in stub.
// Datagrams that are not the reply (another id, another name, an address for a name not asked
// about) change nothing, IPv4 asks for A records only, and the name is asked for once per client.
TEST(DualStack, NamesFromTheDnsServerArriveThroughForgedDatagrams) {
    if (!client::dns::plainSystemSettings("stub.example")) {
        GTEST_SKIP() << "this machine's resolver setup is not the plain one the stub serves";
    }
    ScriptedDns dns([](const ScriptedDns::Query& q) -> std::vector<std::string> {
        const std::uint16_t id = ScriptedDns::id(q);
        ScriptedDns::Query otherName = q;
        otherName.bytes[13] = 'x';  // the first letter of the name
        std::vector<std::string> out = {
            ScriptedDns::reply(q, kAnswer, {std::string("\xc6\x33\x64\x01", 4)},
                               static_cast<std::uint16_t>(id + 1)),
            ScriptedDns::reply(otherName, kAnswer, {std::string("\xc6\x33\x64\x01", 4)}, id),
        };
        if (q.type == 1) out.push_back(ScriptedDns::reply(q, kAnswer, {kLoopbackRecord}, id));
        if (q.type == 28) out.push_back(ScriptedDns::reply(q, kAnswer, {}, id));
        return out;
    });
    for (const Family family : {Family::V4, Family::Any}) {
        SCOPED_TRACE(client::familyName(family));
        FakeServer server;
        server.replyFromNowOn(ok("fine"));
        HttpClient http(options(family));
        for (int i = 0; i < 2; ++i) {
            const client::HttpResult result = http.fetch(url("stub.example", server));
            ASSERT_TRUE(result.ok()) << result.failure()->message;
        }
        EXPECT_EQ(server.requestFamilies(), (std::vector<Family>{Family::V4, Family::V4}));
    }
    std::vector<std::string> asked;
    for (const auto& q : dns.queries()) {
        asked.push_back(q.name + (q.type == 1 ? " A" : q.type == 28 ? " AAAA" : " ?"));
    }
    // Any family asks for both; unlike the C library's AI_ADDRCONFIG, also on a machine with
    // loopback addresses only, as here: a family without a route fails at once when connecting.
    EXPECT_EQ(asked,
              (std::vector<std::string>{"stub.example A", "stub.example A", "stub.example AAAA"}));
}

// What the stub cannot settle goes to the C library, which gives the usual failure: a truncated
// answer (only TCP, which this server lacks, would carry it) and a server that fails.
TEST(DualStack, RepliesTheStubCannotSettleEndAsTheCLibraryEndsThem) {
    struct Case {
        const char* what;
        std::uint16_t flags;
    };
    for (const Case& c : {Case{"truncated", 0x8380}, Case{"server failure", 0x8182},
                          Case{"no such name", 0x8183}}) {
        SCOPED_TRACE(c.what);
        ScriptedDns dns([&](const ScriptedDns::Query& q) -> std::vector<std::string> {
            return {ScriptedDns::reply(q, c.flags, {}, ScriptedDns::id(q))};
        });
        FakeServer server;
        server.replyFromNowOn(ok("fine"));
        HttpClient http(options(Family::V4));
        const client::HttpResult result = http.fetch(url("broken.example", server));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.failure()->kind, Kind::Resolve) << result.failure()->message;
        EXPECT_EQ(server.connections(), 0);
    }
}

// A server that never answers AAAA queries, as some home routers' DNS proxies do: a lookup for
// any family goes on with the A records after a moment instead of waiting out the timeouts
// (which here would outlast the request's wait limit).
TEST(DualStack, ALookupForAnyFamilyDoesNotWaitForAnAaaaAnswerThatNeverComes) {
    if (!client::dns::plainSystemSettings("quiet6.example")) {
        GTEST_SKIP() << "this machine's resolver setup is not the plain one the stub serves";
    }
    ScriptedDns dns([](const ScriptedDns::Query& q) -> std::vector<std::string> {
        if (q.type != 1) return {};
        return {ScriptedDns::reply(q, kAnswer, {kLoopbackRecord}, ScriptedDns::id(q))};
    });
    FakeServer server;
    server.replyFromNowOn(ok("fine"));
    HttpClient http(options(Family::Any));
    const client::HttpResult result = http.fetch(url("quiet6.example", server));
    ASSERT_TRUE(result.ok()) << result.failure()->message;
    EXPECT_EQ(server.requestFamilies(), std::vector<Family>{Family::V4});
}

}  // namespace
