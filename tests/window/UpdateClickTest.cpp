#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "FakeWindow.h"
#include "client/Service.h"
#include "support/FakeServer.h"
#include "support/RefusingPort.h"
#include "support/Replies.h"
#include "window/UpdateClick.h"

using namespace std::chrono_literals;
using testsupport::Connection;
using testsupport::FakeServer;
using testsupport::ok;

namespace {

const std::string kFailed = "更新IP失败!请检查输入信息是否正确!";
const std::string kBadAuth = "更新IP失败!用户名或密码不正确!";
const std::string kSuccess = "更新IP成功!请等待服务器上线!";
const std::string kStarting = "开始更新IP地址到域名...";

client::HttpOptions testOptions() {
    return testsupport::quick(client::updateClientOptions(), 400ms);
}

// One click as the button does it: the checks, then the update when they pass.
void click(FakeWindow& w, client::HttpClient& http, const std::string& endpoint) {
    if (window::checkUpdateFields(w)) window::updateIP(w, http, endpoint);
}

}  // namespace

TEST(UpdateChecks, FirstEmptyFieldDecidesAndButtonStaysEnabled) {
    struct Case {
        const char* host;
        const char* user;
        const char* pass;
        std::string message;
    };
    const Case cases[] = {
        {"", "", "", "对不起!好像您没有填写域名噢!请您填上吧!"},
        {"", "u", "p", "对不起!好像您没有填写域名噢!请您填上吧!"},
        {"h", "", "", "对不起!请填写用户名!"},
        {"h", "u", "", "对不起!请填写密码!"},
    };
    for (const auto& c : cases) {
        FakeWindow w;
        w.host = c.host;
        w.user = c.user;
        w.pass = c.pass;
        EXPECT_FALSE(window::checkUpdateFields(w));
        EXPECT_EQ(w.statusHistory, std::vector<std::string>{c.message});
        EXPECT_TRUE(w.enabledHistory.empty()) << "the button must never be disabled";
    }

    FakeWindow spaces;
    spaces.host = " ";
    spaces.user = " ";
    spaces.pass = " ";
    EXPECT_TRUE(window::checkUpdateFields(spaces)) << "a blank is text";
    EXPECT_EQ(spaces.status(), kStarting);
    EXPECT_EQ(spaces.enabledHistory, std::vector<bool>{false});
}

// Every outcome a request can have, as the status panel shows it.
TEST(UpdateOutcome, EachReplyGivesItsMessageAndReenablesTheButton) {
    struct Case {
        const char* name;
        std::function<void(FakeServer&)> serve;
        std::string expected;
    };
    auto scripted = [](std::function<void(Connection&)> fn) {
        return [fn](FakeServer& s) { s.script(fn); };
    };
    auto replying = [](std::string raw) { return [raw](FakeServer& s) { s.reply(raw); }; };

    const Case cases[] = {
        {"good", replying(ok("good 1.2.3.4")), kSuccess},
        {"good anywhere, also with badauth", replying(ok("badauth\ngood")), kSuccess},
        {"badauth", replying(ok("badauth")), kBadAuth},
        {"capital GOOD is not good", replying(ok("GOOD")), kFailed + "GOOD"},
        {"empty 2xx body", replying(ok("")), kFailed},
        {"204", replying("HTTP/1.1 204 No Content\r\n\r\n"), kFailed},
        {"401 by status line",
         replying("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n"
                  "Content-Length: 7\r\n\r\nbadauth"),
         kBadAuth},
        {"500 shows its status line",
         replying("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\ngood"),
         kFailed + "HTTP/1.1 500 Internal Server Error"},
        {"redirect is a failure",
         replying("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/good\r\n"
                  "Content-Length: 0\r\n\r\n"),
         kFailed + "HTTP/1.1 302 Found"},
        {"stall after the status line keeps it", scripted([](Connection& c) {
             c.readRequest();
             c.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\ngo");
             c.sleepFor(2s);
         }),
         kFailed + "HTTP/1.1 200 OK"},
        {"silence before the status line", scripted([](Connection& c) {
             c.readRequest();
             c.sleepFor(2s);
         }),
         kFailed},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server;
        c.serve(server);
        FakeWindow w;
        client::HttpClient http(testOptions());
        click(w, http, server.url("/dyndns/update"));

        EXPECT_EQ(w.statusHistory, (std::vector<std::string>{kStarting, c.expected}));
        EXPECT_EQ(w.enabledHistory, (std::vector<bool>{false, true}));
        EXPECT_EQ(server.connections(), 1) << "no retry, no redirect";
    }
}

TEST(UpdateOutcome, UnreachableHostShowsTheFailureAlone) {
    FakeWindow w;
    client::HttpClient http(testOptions());
    testsupport::RefusingPort refusing;
    click(w, http, refusing.url("/dyndns/update"));
    EXPECT_EQ(w.statusHistory, (std::vector<std::string>{kStarting, kFailed}));
    EXPECT_EQ(w.enabledHistory, (std::vector<bool>{false, true}));
}

TEST(UpdateOutcome, ErrorWhileShowingTheOutcomeGivesTheNetworkMessage) {
    FakeServer server;
    server.reply(ok("good"));
    FakeWindow w;
    w.failOnOutcome = true;
    client::HttpClient http(testOptions());
    click(w, http, server.url("/dyndns/update"));
    EXPECT_EQ(w.statusHistory, (std::vector<std::string>{kStarting, "更新IP错误!请检查网络!"}));
    EXPECT_EQ(w.enabledHistory, (std::vector<bool>{false, true}));
}

TEST(UpdateRequest, CarriesTheFieldsOfEachClick) {
    FakeServer server;
    server.reply(ok("badauth"));
    FakeWindow w;
    w.host = "home.dalvane.example";
    w.entries = {"0.0.0.0", "203.0.113.7\r\n"};
    w.selected = 1;
    client::HttpClient http(testOptions());

    click(w, http, server.url("/dyndns/update"));
    w.pass = "another";
    click(w, http, server.url("/dyndns/update"));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")),
              "GET /dyndns/update?system=dyndns&hostname=home.dalvane.example"
              "&myip=203.0.113.7&wildcard=OFF&mx=&backmx=NO&offline=NO HTTP/1.1");
    // alice:secret, then alice:another
    EXPECT_NE(requests[0].find("Authorization: Basic YWxpY2U6c2VjcmV0\r\n"), std::string::npos);
    EXPECT_NE(requests[1].find("Authorization: Basic YWxpY2U6YW5vdGhlcg==\r\n"), std::string::npos);
}

TEST(UpdateRequest, FieldTextCannotChangeTheRequestShape) {
    struct Case {
        std::string host;
        std::string address;
        std::string query;
    };
    const Case cases[] = {
        {" home ", "1.2.3.4", "hostname=%20home%20&myip=1.2.3.4"},
        {"a&myip=6.6.6.6#x?y", "1.2.3.4", "hostname=a%26myip%3D6.6.6.6%23x%3Fy&myip=1.2.3.4"},
        {"a\r\nX-Evil: 1", "1.2.3.4", "hostname=a%0D%0AX-Evil%3A%201&myip=1.2.3.4"},
        {"主机.example", "1.2.3.4", "hostname=%D6%F7%BB%FA.example&myip=1.2.3.4"},
        {"h", "1.2.3.4 HTTP/1.0", "hostname=h&myip=1.2.3.4%20HTTP%2F1.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        FakeServer server;
        server.reply(ok("good"));
        FakeWindow w;
        w.host = c.host;
        w.value = c.address;
        client::HttpClient http(testOptions());
        click(w, http, server.url("/dyndns/update"));
        ASSERT_EQ(server.requests().size(), 1u);
        const std::string line = server.requests()[0].substr(0, server.requests()[0].find("\r\n"));
        EXPECT_EQ(line, "GET /dyndns/update?system=dyndns&" + c.query +
                            "&wildcard=OFF&mx=&backmx=NO&offline=NO HTTP/1.1");
    }
}
