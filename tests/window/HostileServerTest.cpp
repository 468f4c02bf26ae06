// Replies a broken or malicious server might send, played to both of the program's clients as the
// program uses them: the start-up address lookup and the update. Whatever arrives, the lookup
// gives the empty text, the update shows the failure message (with the status line when one
// arrived), nothing is retried or redirected, and no reply holds a client beyond its time limits.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "FakeWindow.h"
#include "client/HttpClient.h"
#include "client/Service.h"
#include "support/FakeServer.h"
#include "support/Replies.h"
#include "window/StartUp.h"
#include "window/UpdateClick.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::Connection;
using testsupport::FakeServer;
using Script = std::function<void(Connection&)>;

constexpr auto kWaitLimit = 500ms;
constexpr auto kRequestLimit = 4s;
// Room for a busy machine in the "did not hang" bounds.
constexpr auto kSlack = 1500ms;

const std::string kFailed = "更新IP失败!请检查输入信息是否正确!";
const std::string kSuccess = "更新IP成功!请等待服务器上线!";
// A body both clients accept: the lookup returns it, the update sees "good" in it.
const std::string kBody = "good 192.0.2.1";

struct Limits {
    std::chrono::milliseconds wait = kWaitLimit;
    std::chrono::milliseconds request = kRequestLimit;
};

client::HttpOptions limited(client::HttpOptions options, Limits limits) {
    return testsupport::quick(std::move(options), limits.wait, limits.request);
}

// What each client made of the reply, and how long it took.
struct Observed {
    std::string lookup;
    std::string update;
    Clock::duration lookupTime{};
    Clock::duration updateTime{};
};

// The two ways the program meets a failure or success.
struct Expected {
    std::string lookup;  // what GetWanIP returns
    std::string update;  // the status text updateIP leaves
};

Expected fails(const std::string& statusLine = "") { return {"", kFailed + statusLine}; }
Expected succeeds() { return {kBody, kSuccess}; }

// Plays the script to the lookup client and then to the update client, each on a fresh server,
// and checks that each opened exactly one connection.
Observed playToBothClients(const Script& script, Limits limits = {}) {
    Observed seen;
    {
        FakeServer server;
        server.script(script);
        client::HttpClient http(limited(client::lookupClientOptions(), limits));
        const auto start = Clock::now();
        seen.lookup = window::GetWanIP(http, server.url("/dyndns/getip"));
        seen.lookupTime = Clock::now() - start;
        EXPECT_EQ(server.connections(), 1) << "lookup: nothing retried";
    }
    {
        FakeServer server;
        server.script(script);
        FakeWindow window;
        client::HttpClient http(limited(client::updateClientOptions(), limits));
        const auto start = Clock::now();
        window::updateIP(window, http, server.url("/dyndns/update"));
        seen.updateTime = Clock::now() - start;
        EXPECT_EQ(window.statusHistory.size(), 1u) << "one outcome message";
        seen.update = window.status();
        EXPECT_EQ(window.enabledHistory, std::vector<bool>{true});
        EXPECT_EQ(server.connections(), 1) << "update: nothing retried";
    }
    return seen;
}

// Sends the bytes and then keeps the connection open until the client leaves, so the client must
// decide on the bytes alone.
Script holding(std::string raw) {
    return [raw = std::move(raw)](Connection& connection) {
        connection.readRequest();
        connection.send(raw);
        connection.waitForPeerClose(10s);
    };
}

// Sends the bytes and closes: for replies whose end is the end of the connection.
Script closing(std::string raw) {
    return [raw = std::move(raw)](Connection& connection) {
        connection.readRequest();
        connection.send(raw);
        connection.close();
    };
}

std::string lengthAndBody(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string kOk = "HTTP/1.1 200 OK\r\n";
const std::string kChunkedHead = kOk + "Transfer-Encoding: chunked\r\n\r\n";

// Each line is short, but 5000 of them (about 110 KiB) pass the cap on a whole header.
std::string manySmallHeaders(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += "X-Filler-" + std::to_string(10000 + i) + ": value\r\n";
    return lines;
}

// Text that may hold NUL bytes.
std::string bytes(const char* text, std::size_t size) { return std::string(text, size); }

}  // namespace

// Every row ends with bytes a lenient client could mistake for success (a "good" body), and the
// server sends nothing more, so the outcome is decided before any wait limit runs out.
TEST(HostileServer, EachReplyGivesTheSameVerdictToBothClientsWithoutWaiting) {
    struct Case {
        const char* name;
        Script serve;
        Expected expected;
    };
    const std::vector<Case> cases = {
        // Status lines.
        {"no status line, only a body", closing(kBody + "\r\n"), fails()},
        {"empty reason phrase", holding("HTTP/1.1 200 \r\n" + lengthAndBody(kBody)), succeeds()},
        {"no reason phrase nor the space before it",
         holding("HTTP/1.1 200\r\n" + lengthAndBody(kBody)), fails("HTTP/1.1 200")},
        {"status 000", holding("HTTP/1.1 000 Zero\r\n" + lengthAndBody(kBody)),
         fails("HTTP/1.1 000 Zero")},
        {"status 099", holding("HTTP/1.1 099 Low\r\n" + lengthAndBody(kBody)),
         fails("HTTP/1.1 099 Low")},
        {"status 600", holding("HTTP/1.1 600 High\r\n" + lengthAndBody(kBody)),
         fails("HTTP/1.1 600 High")},
        {"status 999", holding("HTTP/1.1 999 Top\r\n" + lengthAndBody(kBody)),
         fails("HTTP/1.1 999 Top")},
        {"status with four digits", holding("HTTP/1.1 2000 OK\r\n" + lengthAndBody(kBody)),
         fails("HTTP/1.1 2000 OK")},
        {"version HTTP/1.x", holding("HTTP/1.x 200 OK\r\n" + lengthAndBody(kBody)),
         fails("HTTP/1.x 200 OK")},
        {"version HTTP/2", holding("HTTP/2 200 OK\r\n" + lengthAndBody(kBody)),
         fails("HTTP/2 200 OK")},
        {"version in lower case", holding("http/1.1 200 OK\r\n" + lengthAndBody(kBody)), fails()},
        {"ICY instead of HTTP", holding("ICY 200 OK\r\n" + lengthAndBody(kBody)), fails()},
        {"10 KiB status line",
         holding("HTTP/1.1 200 " + std::string(10 * 1024, 'x') + "\r\n" + lengthAndBody(kBody)),
         fails()},

        // Header lines.
        {"one 100 KiB header",
         holding(kOk + "X-Big: " + std::string(100 * 1024, 'b') + "\r\n" + lengthAndBody(kBody)),
         fails("HTTP/1.1 200 OK")},
        {"5000 small headers", holding(kOk + manySmallHeaders(5000) + lengthAndBody(kBody)),
         fails("HTTP/1.1 200 OK")},
        {"NUL in a header value", holding(kOk + bytes("X-A: a\0b\r\n", 10) + lengthAndBody(kBody)),
         fails("HTTP/1.1 200 OK")},
        {"bare CR in a header value", holding(kOk + "X-A: a\rb\r\n" + lengthAndBody(kBody)),
         fails("HTTP/1.1 200 OK")},
        {"header line without a colon", holding(kOk + "nonsense\r\n" + lengthAndBody(kBody)),
         fails("HTTP/1.1 200 OK")},
        {"blank before the colon of Content-Length",
         holding(kOk + "Content-Length : 14\r\n\r\n" + kBody), fails("HTTP/1.1 200 OK")},

        // Lengths.
        {"duplicate equal lengths", holding(kOk + "Content-Length: 14\r\n" + lengthAndBody(kBody)),
         succeeds()},
        {"duplicate different lengths",
         holding(kOk + "Content-Length: 4\r\n" + lengthAndBody(kBody)), fails("HTTP/1.1 200 OK")},
        {"length with a letter", holding(kOk + "Content-Length: 1a\r\n\r\n" + kBody),
         fails("HTTP/1.1 200 OK")},
        {"negative length", holding(kOk + "Content-Length: -14\r\n\r\n" + kBody),
         fails("HTTP/1.1 200 OK")},
        {"length that wraps to 14 beyond 2^64",
         holding(kOk + "Content-Length: 18446744073709551630\r\n\r\n" + kBody),
         fails("HTTP/1.1 200 OK")},
        {"length and chunked together",
         holding(kOk + "Content-Length: 14\r\nTransfer-Encoding: chunked\r\n\r\ne\r\n" + kBody +
                 "\r\n0\r\n\r\n"),
         fails("HTTP/1.1 200 OK")},

        // Transfer codings.
        {"gzip never asked for",
         holding(kOk + "Transfer-Encoding: gzip\r\n" + lengthAndBody(kBody)),
         fails("HTTP/1.1 200 OK")},
        {"gzip then chunked",
         holding(kOk + "Transfer-Encoding: gzip, chunked\r\n\r\ne\r\n" + kBody + "\r\n0\r\n\r\n"),
         fails("HTTP/1.1 200 OK")},
        {"chunked on two lines",
         holding(kOk + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\ne\r\n" +
                 kBody + "\r\n0\r\n\r\n"),
         fails("HTTP/1.1 200 OK")},
        {"chunked twice on one line",
         holding(kOk + "Transfer-Encoding: chunked, chunked\r\n\r\ne\r\n" + kBody +
                 "\r\n0\r\n\r\n"),
         fails("HTTP/1.1 200 OK")},

        // Chunked bodies.
        {"chunk size that is not hex", holding(kChunkedHead + "zz\r\n" + kBody + "\r\n0\r\n\r\n"),
         fails("HTTP/1.1 200 OK")},
        {"chunk size of 18 hex digits",
         holding(kChunkedHead + "ffffffffffffffffff\r\n" + kBody + "\r\n0\r\n\r\n"),
         fails("HTTP/1.1 200 OK")},
        {"chunk size that wraps to 14 beyond 2^64",
         holding(kChunkedHead + "1000000000000000e\r\n" + kBody + "\r\n0\r\n\r\n"),
         fails("HTTP/1.1 200 OK")},
        {"last chunk missing, then close", closing(kChunkedHead + "e\r\n" + kBody + "\r\n"),
         fails("HTTP/1.1 200 OK")},
        {"10 KiB chunk extension",
         holding(kChunkedHead + "e;x=" + std::string(10 * 1024, 'e') + "\r\n" + kBody +
                 "\r\n0\r\n\r\n"),
         fails("HTTP/1.1 200 OK")},
        {"trailer after the last chunk",
         holding(kChunkedHead + "e\r\n" + kBody + "\r\n0\r\nX-Trailer: t\r\n\r\n"), succeeds()},

        // Bodies.
        {"length above the body limit, header only",
         holding(kOk + "Content-Length: 1048577\r\n\r\n"), fails("HTTP/1.1 200 OK")},
        {"50 of 100 promised bytes, then close",
         closing(kOk + "Content-Length: 100\r\n\r\n" + kBody + std::string(36, ' ')),
         fails("HTTP/1.1 200 OK")},
        {"HTTP/1.0 body ended by the close", closing("HTTP/1.0 200 OK\r\n\r\n" + kBody),
         succeeds()},
        {"204 with a body anyway",
         holding("HTTP/1.1 204 No Content\r\n\r\n" + kBody),
         {"", kFailed}},

        // Interim replies.
        {"100 Continue, then the reply",
         holding("HTTP/1.1 100 Continue\r\n\r\n" + kOk + lengthAndBody(kBody)), succeeds()},
        {"100 Continue, then close", closing("HTTP/1.1 100 Continue\r\n\r\n"), fails()},
        {"endless interim replies",
         [](Connection& connection) {
             connection.readRequest();
             for (int i = 0; i < 20000 && !connection.stopping(); ++i) {
                 connection.send("HTTP/1.1 102 Processing\r\n\r\n");
             }
             connection.waitForPeerClose(10s);
         },
         fails("HTTP/1.1 102 Processing")},

        // Connection ends.
        {"reset mid-body",
         [](Connection& connection) {
             connection.readRequest();
             connection.send(kOk + "Content-Length: 100\r\n\r\n" + kBody);
             connection.sleepFor(50ms);
             connection.reset();
         },
         fails("HTTP/1.1 200 OK")},
        {"close before the first byte", closing(""), fails()},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Observed seen = playToBothClients(c.serve);
        EXPECT_EQ(seen.lookup, c.expected.lookup);
        EXPECT_EQ(seen.update, c.expected.update);
        // A client that waited for more would take the whole wait limit.
        EXPECT_LT(seen.lookupTime, kWaitLimit);
        EXPECT_LT(seen.updateTime, kWaitLimit);
    }
}

TEST(HostileServer, RedirectsAreNeverFollowed) {
    FakeServer target;
    target.reply("HTTP/1.1 200 OK\r\n" + lengthAndBody(kBody));
    const std::string location = target.url("/dyndns/update");
    for (const char* status : {"301 Moved Permanently", "302 Found"}) {
        SCOPED_TRACE(status);
        const std::string statusLine = std::string("HTTP/1.1 ") + status;
        const Observed seen = playToBothClients(
            holding(statusLine + "\r\nLocation: " + location + "\r\n" + lengthAndBody(kBody)));
        EXPECT_EQ(seen.lookup, "");
        EXPECT_EQ(seen.update, kFailed + statusLine);
    }
    EXPECT_EQ(target.connections(), 0);
}

// The wait limit ends silence and stalls; the request limit ends a server that sends a byte just
// often enough to keep each wait short.
TEST(HostileServer, TimeLimitsEndSlowServers) {
    struct Case {
        const char* name;
        Script serve;
        Limits limits;
        std::chrono::milliseconds ends;  // the limit that should end the request
        std::string statusLine;
    };
    const std::vector<Case> cases = {
        {"accept, then silence",
         [](Connection& connection) {
             connection.readRequest();
             connection.waitForPeerClose(10s);
         },
         {},
         kWaitLimit,
         ""},
        {"stall mid-body",
         holding(kOk + "Content-Length: 100\r\n\r\n" + kBody),
         {},
         kWaitLimit,
         "HTTP/1.1 200 OK"},
        {"status line dripped a byte at a time",
         [](Connection& connection) {
             connection.readRequest();
             // 17 bytes of status line take 3.4 s: the request limit comes first.
             connection.drip(kOk + lengthAndBody(kBody), 200ms);
         },
         {kWaitLimit, 2s},
         2s,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Observed seen = playToBothClients(c.serve, c.limits);
        EXPECT_EQ(seen.lookup, "");
        EXPECT_EQ(seen.update, kFailed + c.statusLine);
        for (auto elapsed : {seen.lookupTime, seen.updateTime}) {
            EXPECT_GE(elapsed, c.ends);
            EXPECT_LT(elapsed, c.ends + kSlack);
        }
    }
}
