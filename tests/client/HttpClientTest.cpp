#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/HttpClient.h"
#include "client/Service.h"
#include "support/FakeServer.h"
#include "support/RefusingPort.h"
#include "support/Replies.h"

namespace {

using namespace std::chrono_literals;
using client::HttpClient;
using Kind = client::HttpFailure::Kind;
using client::HttpOptions;
using testsupport::Connection;
using testsupport::FakeServer;

constexpr const char* kUpdateTarget =
    "/dyndns/update?system=dyndns&hostname=home.dalvane.example&myip=203.0.113.7"
    "&wildcard=OFF&mx=&backmx=NO&offline=NO";

using testsupport::ok;
using testsupport::quick;

HttpOptions quick() { return quick(client::lookupClientOptions()); }

// The outcome of one request: the body, or the failure's kind and status line.
struct Outcome {
    bool failed = false;
    std::string body;
    std::string statusLine;
    std::optional<Kind> kind;
};

Outcome fetch(HttpClient& http, const std::string& url) {
    const client::HttpResult result = http.fetch(url);
    if (result.ok()) return {false, result.body(), {}, {}};
    return {true, {}, result.failure()->statusLine, result.failure()->kind};
}

// The body of a request that must succeed.
std::string get(HttpClient& http, const std::string& url) {
    const client::HttpResult result = http.fetch(url);
    EXPECT_TRUE(result.ok()) << result.failure()->message;
    return result.body();
}

TEST(HttpClientRequest, UpdateClientSendsTheGoldenBytes) {
    FakeServer server;
    server.reply(ok("good 203.0.113.7"));
    HttpClient http(quick(client::updateClientOptions()));
    http.setCredentials("alice", "s3cret:x");

    EXPECT_EQ(get(http, server.url(kUpdateTarget)), "good 203.0.113.7");

    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0], std::string("GET ") + kUpdateTarget +
                                        " HTTP/1.1\r\n"
                                        "Content-Type: text/html\r\n"
                                        "Host: 127.0.0.1:" +
                                        std::to_string(server.port()) +
                                        "\r\n"
                                        "Accept: text/html, */*\r\n"
                                        "User-Agent: DalvaneDDNS/1.0 support@dalvane.example\r\n"
                                        "Authorization: Basic YWxpY2U6czNjcmV0Ong=\r\n"
                                        "\r\n");
}

TEST(HttpClientRequest, CredentialsAreEncodedAsRawBytes) {
    FakeServer server;
    server.reply(ok("good"));
    HttpClient http(quick(client::updateClientOptions()));
    http.setCredentials("用户", "密码");  // GBK bytes D3C3 BBA7 / C3DC C2EB

    get(http, server.url("/"));

    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].find("\r\nAuthorization: Basic 08O7pzrD3MLr\r\n"),
              std::string::npos);
}

TEST(HttpClientRequest, LookupClientSendsTheGoldenBytes) {
    FakeServer server;
    server.reply(ok("203.0.113.7\r\n"));
    HttpClient http(quick(client::lookupClientOptions()));

    EXPECT_EQ(get(http, server.url("/dyndns/getip")), "203.0.113.7\r\n");

    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0],
              "GET /dyndns/getip HTTP/1.1\r\n"
              "Content-Type: text/html\r\n"
              "Host: 127.0.0.1:" +
                  std::to_string(server.port()) +
                  "\r\n"
                  "Accept: text/html, */*\r\n"
                  "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                  "\r\n");
}

TEST(HttpClientRequest, UnparsableUrlSendsNothing) {
    FakeServer server;
    HttpClient http(quick());
    std::string base = "127.0.0.1:" + std::to_string(server.port());
    for (const std::string& url :
         {"http://" + base + "/a b", "ftp://" + base + "/", "http://user:pw@" + base + "/",
          "http://" + base + "/#x", "http://" + base + "/\r\nX: y", std::string("not a url")}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(fetch(http, url).kind, Kind::Url);
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST(HttpClientReply, BodyFraming) {
    struct Case {
        const char* name;
        std::string reply;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", "hello"},
        {"content length, extra bytes ignored", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhello",
         "he"},
        {"chunked with extension and trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
         "4;x=y\r\ngood\r\n3\r\n 1.\r\n0\r\nX-Trailer: t\r\n\r\n",
         "good 1."},
        {"close delimited, HTTP/1.0", "HTTP/1.0 200 OK\r\n\r\n1.2.3.4\n", "1.2.3.4\n"},
        {"close delimited, HTTP/1.1", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nabc", "abc"},
        {"204 sending a body anyway", "HTTP/1.1 204 No Content\r\n\r\nignored", ""},
        {"zero length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", ""},
        {"interim reply first",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", "ok"},
        {"duplicate equal lengths",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nok", "ok"},
        {"binary body", std::string("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n\0\xff\n", 42),
         std::string("\0\xff\n", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server;
        server.reply(c.reply);
        HttpClient http(quick());
        Outcome outcome = fetch(http, server.url("/"));
        EXPECT_FALSE(outcome.failed);
        EXPECT_EQ(outcome.body, c.body);
    }
}

TEST(HttpClientReply, BodyArrivingInPiecesIsJoined) {
    FakeServer server;
    server.script([](Connection& connection) {
        connection.readRequest();
        connection.drip(
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 1ms);
    });
    HttpClient http(quick());
    EXPECT_EQ(get(http, server.url("/")), "hello");
}

TEST(HttpClientReply, FailuresKeepTheRawStatusLine) {
    struct Case {
        const char* name;
        std::string reply;
        std::string statusLine;  // empty: none arrived
        Kind kind;
    };
    const std::vector<Case> cases = {
        {"500", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 500 Internal Server Error", Kind::Status},
        {"401 with a body", "HTTP/1.1 401 Unauthorized\r\nContent-Length: 7\r\n\r\nbadauth",
         "HTTP/1.1 401 Unauthorized", Kind::Status},
        {"no reason phrase", "HTTP/1.1 503 \r\n\r\n", "HTTP/1.1 503 ", Kind::Status},
        {"reason kept byte for byte", "HTTP/1.1 404 nOt  Found!\r\n\r\n",
         "HTTP/1.1 404 nOt  Found!", Kind::Status},
        {"status 600", "HTTP/1.1 600 Odd\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 600 Odd",
         Kind::Status},
        {"redirect", "HTTP/1.1 301 Moved Permanently\r\nLocation: /elsewhere\r\n\r\n",
         "HTTP/1.1 301 Moved Permanently", Kind::Status},
        {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly fifty",
         "HTTP/1.1 200 OK", Kind::Reply},
        {"chunked without last chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\ngood\r\n", "HTTP/1.1 200 OK",
         Kind::Reply},
        {"unknown coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nxyz",
         "HTTP/1.1 200 OK", Kind::Reply},
        {"length and coding",
         "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nTransfer-Encoding: "
         "chunked\r\n\r\n4\r\ngood\r\n0\r\n\r\n",
         "HTTP/1.1 200 OK", Kind::Reply},
        {"conflicting lengths",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nok!", "HTTP/1.1 200 OK",
         Kind::Reply},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
         "HTTP/1.1 200 OK", Kind::Reply},
        {"header line without colon", "HTTP/1.1 200 OK\r\nnonsense\r\n\r\n", "HTTP/1.1 200 OK",
         Kind::Reply},
        {"bare body", "good\n", "", Kind::Reply},
        {"close before the first byte", "", "", Kind::Reply},
        {"interim reply then close", "HTTP/1.1 100 Continue\r\n\r\n", "", Kind::Reply},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server;
        server.reply(c.reply);
        HttpClient http(quick());
        Outcome outcome = fetch(http, server.url("/"));
        EXPECT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.statusLine, c.statusLine);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(server.connections(), 1) << "a failed request is never retried or redirected";
    }
}

TEST(HttpClientReply, StatusLineIsClearedByTheNextRequest) {
    FakeServer server;
    server.reply("HTTP/1.1 500 Oops\r\n\r\n");
    server.reply(ok("fine"));
    HttpClient http(quick());
    EXPECT_EQ(fetch(http, server.url("/")).statusLine, "HTTP/1.1 500 Oops");
    const Outcome next = fetch(http, server.url("/"));
    EXPECT_FALSE(next.failed);
    EXPECT_EQ(next.statusLine, "");
}

TEST(HttpClientLimits, OverlongHeaderLineFails) {
    HttpOptions options = quick();
    options.lineLimit = 100;
    for (const std::string& reply :
         {"HTTP/1.1 200 OK\r\nX-Long: " + std::string(200, 'a') + "\r\nContent-Length: 0\r\n\r\n",
          "HTTP/1.1 200 " + std::string(200, 'K') + "\r\nContent-Length: 0\r\n\r\n"}) {
        FakeServer server;
        server.reply(reply);
        HttpClient http(options);
        Outcome outcome = fetch(http, server.url("/"));
        EXPECT_TRUE(outcome.failed);
        EXPECT_LE(outcome.statusLine.size(), options.lineLimit);
    }
}

// Replies that break a limit and then stall: the client must fail on the size, long before its
// wait limit (300 ms) runs out, keeping the status line when one arrived.
struct LimitBreakingReply {
    const char* name;
    std::function<void(Connection&)> send;
    std::optional<std::string> statusLine;  // checked when given
};

class LimitBreakingReplies : public testing::TestWithParam<LimitBreakingReply> {};

TEST_P(LimitBreakingReplies, FailAtOnceNotAtTheWaitLimit) {
    const LimitBreakingReply& c = GetParam();
    FakeServer server;
    server.script([&c](Connection& connection) {
        connection.readRequest();
        c.send(connection);
        connection.sleepFor(10s);
    });
    HttpClient http(quick());
    auto start = std::chrono::steady_clock::now();
    Outcome outcome = fetch(http, server.url("/"));
    EXPECT_TRUE(outcome.failed);
    if (c.statusLine) {
        EXPECT_EQ(outcome.statusLine, *c.statusLine);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 250ms) << "failed on a wait, not on size";
}

INSTANTIATE_TEST_SUITE_P(
    HttpClientLimits, LimitBreakingReplies,
    testing::Values(
        LimitBreakingReply{"HeaderLineThatNeverEndsFailsBeforeItsEnd",
                           [](Connection& c) {
                               c.send("HTTP/1.1 200 OK\r\nX-Endless: " + std::string(20000, 'a'));
                           },
                           std::nullopt},
        LimitBreakingReply{"ChunkSizeLineThatNeverEnds",
                           [](Connection& c) {
                               c.send(
                                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=");
                               std::string piece(64 * 1024, 'e');
                               for (int i = 0; i < 64 && !c.stopping(); ++i) c.send(piece);
                           },
                           "HTTP/1.1 200 OK"},
        LimitBreakingReply{
            "DeclaredBodyOverTheLimitFailsAsSoonAsTheHeaderArrives",
            [](Connection& c) { c.send("HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\nabc"); },
            "HTTP/1.1 200 OK"},
        LimitBreakingReply{"EndlessInterimRepliesAreCapped",
                           [](Connection& c) {
                               for (int i = 0; i < 1000 && !c.stopping(); ++i) {
                                   c.send("HTTP/1.1 102 Processing\r\n\r\n");
                               }
                           },
                           std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClientLimits, UndeclaredOversizeBodyFails) {
    for (const std::string& header :
         {std::string("HTTP/1.0 200 OK\r\n\r\n"),
          std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")}) {
        SCOPED_TRACE(header);
        bool chunked = header.find("chunked") != std::string::npos;
        FakeServer server;
        server.script([&](Connection& connection) {
            connection.readRequest();
            connection.send(header);
            std::string piece(64 * 1024, 'x');
            for (int i = 0; i < 20 && !connection.stopping(); ++i) {
                connection.send(chunked ? "10000\r\n" + piece + "\r\n" : piece);
            }
            connection.close();
        });
        HttpClient http(quick());
        EXPECT_TRUE(fetch(http, server.url("/")).failed);
    }
}

TEST(HttpClientLimits, BodyAtTheLimitIsAccepted) {
    FakeServer server;
    std::string body(1024 * 1024, 'b');
    server.reply(ok(body));
    HttpClient http(quick());
    EXPECT_EQ(get(http, server.url("/")).size(), body.size());
}

TEST(HttpClientLimits, WaitLimitBeforeAndAfterTheStatusLine) {
    struct Case {
        const char* name;
        std::string sentBeforeStalling;
        std::string statusLine;
    };
    const std::vector<Case> cases = {
        {"silence after the request", "", ""},
        {"half a status line", "HTTP/1.1 20", ""},
        {"status line, then stall", "HTTP/1.1 200 OK\r\nContent-Le", "HTTP/1.1 200 OK"},
        {"stall mid-body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\ngood", "HTTP/1.1 200 OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server;
        server.script([&](Connection& connection) {
            connection.readRequest();
            connection.send(c.sentBeforeStalling);
            connection.sleepFor(10s);
        });
        HttpClient http(quick());
        auto start = std::chrono::steady_clock::now();
        Outcome outcome = fetch(http, server.url("/"));
        auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.kind, Kind::Timeout);
        EXPECT_EQ(outcome.statusLine, c.statusLine);
        EXPECT_GE(elapsed, 300ms);
        EXPECT_LT(elapsed, 1s);
    }
}

TEST(HttpClientLimits, WaitLimitIsPerWaitAndRequestLimitCapsTheWhole) {
    const std::string reply = ok("good");
    auto dripping = [&](Connection& connection) {
        connection.readRequest();
        connection.drip(reply, 40ms);
    };
    {
        // About 1.7 s in all, but never 300 ms without data.
        FakeServer server;
        server.script(dripping);
        HttpClient http(quick());
        EXPECT_EQ(get(http, server.url("/")), "good");
    }
    {
        FakeServer server;
        server.script(dripping);
        HttpOptions options = quick();
        options.requestLimit = 500ms;
        HttpClient http(options);
        auto start = std::chrono::steady_clock::now();
        Outcome outcome = fetch(http, server.url("/"));
        EXPECT_TRUE(outcome.failed);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    }
}

TEST(HttpClientConnection, RefusedConnectionFailsWithoutStatusLine) {
    testsupport::RefusingPort port;
    HttpClient http(quick());
    Outcome outcome = fetch(http, port.url("/dyndns/getip"));
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.kind, Kind::Connect);
    EXPECT_EQ(outcome.statusLine, "");
}

// A listener whose accept queue is full drops further SYNs, so a connection attempt hangs the way
// one to an unreachable host does.
TEST(HttpClientConnection, ConnectPhaseIsBoundedByTheWaitLimit) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        ::connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    std::this_thread::sleep_for(50ms);

    HttpClient http(quick());
    auto start = std::chrono::steady_clock::now();
    Outcome outcome =
        fetch(http, "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/");
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.kind, Kind::Timeout);
    EXPECT_EQ(outcome.statusLine, "");
    EXPECT_GE(elapsed, 300ms);
    EXPECT_LT(elapsed, 1s);
    for (int fd : fillers) ::close(fd);
    ::close(listener);
}

TEST(HttpClientConnection, ResetMidBodyFails) {
    FakeServer server;
    server.script([](Connection& connection) {
        connection.readRequest();
        connection.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\ngood");
        connection.sleepFor(50ms);
        connection.reset();
    });
    HttpClient http(quick());
    Outcome outcome = fetch(http, server.url("/"));
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.statusLine, "HTTP/1.1 200 OK");
}

TEST(HttpClientConnection, OneConnectionPerRequestClosedAfterwards) {
    FakeServer server;
    bool peerClosed = false;
    server.script([&](Connection& connection) {
        connection.readRequest();
        connection.send(ok("a"));
        peerClosed = connection.waitForPeerClose(2s);
    });
    HttpClient http(quick());
    EXPECT_EQ(get(http, server.url("/")), "a");
    EXPECT_EQ(get(http, server.url("/")), "a");
    EXPECT_EQ(server.connections(), 2);
    EXPECT_TRUE(peerClosed);
}

TEST(HttpClientConnection, CloseIsSafeAtAnyTime) {
    FakeServer server;
    server.script([](Connection& connection) {
        connection.readRequest();
        connection.sleepFor(10s);
    });
    HttpClient http(quick());
    http.close();
    EXPECT_TRUE(fetch(http, server.url("/")).failed) << "the reply never comes";
    http.close();
    http.close();
}

TEST(HttpClientCookies, SetCookieIsSentBackToTheSameHostOnly) {
    FakeServer server;
    server.reply(
        "HTTP/1.1 401 Unauthorized\r\nSet-Cookie: session=abc; Path=/; HttpOnly\r\n"
        "Set-Cookie: theme=dark\r\nContent-Length: 0\r\n\r\n");
    server.reply(ok("good"));
    HttpClient http(quick(client::updateClientOptions()));
    http.setCredentials("u", "p");

    EXPECT_TRUE(fetch(http, server.url("/dyndns/update")).failed);
    get(http, server.url("/dyndns/update"));
    get(http, "http://localhost:" + std::to_string(server.port()) + "/dyndns/update");

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].find("Cookie"), std::string::npos);
    const std::string cookieLast =
        "\r\nAuthorization: Basic dTpw\r\nCookie: session=abc; theme=dark\r\n\r\n";
    EXPECT_EQ(requests[1].substr(requests[1].size() - cookieLast.size()), cookieLast);
    EXPECT_EQ(requests[2].find("Cookie"), std::string::npos);
}

}  // namespace
