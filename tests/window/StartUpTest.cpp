#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "FakeWindow.h"
#include "client/Service.h"
#include "support/FakeServer.h"
#include "support/RefusingPort.h"
#include "support/Replies.h"
#include "window/StartUp.h"

using namespace std::chrono_literals;
using testsupport::Connection;
using testsupport::FakeServer;
using testsupport::ok;

namespace {

const std::string kPrefix = "本机外网IP为:";
const std::string kLookupFailed = "获取本机外网地址失败！";

client::HttpOptions testOptions() {
    return testsupport::quick(client::lookupClientOptions(), 400ms);
}

}  // namespace

TEST(AddressLookup, OneLookupSetsCaptionChoosesLastEntryAndAppendsResult) {
    struct Case {
        const char* name;
        std::function<void(FakeServer&)> serve;
        bool refused;
        std::string caption;
        std::string appended;
    };
    auto replying = [](std::string raw) { return [raw](FakeServer& s) { s.reply(raw); }; };
    const Case cases[] = {
        {"address", replying(ok("198.51.100.4")), false, kPrefix + "198.51.100.4", "198.51.100.4"},
        {"CR LF after the address", replying(ok("198.51.100.4\r\n")), false,
         kPrefix + "198.51.100.4", "198.51.100.4"},
        {"blanks and LF around the address", replying(ok(" \t198.51.100.4 \n")), false,
         kPrefix + "198.51.100.4", "198.51.100.4"},
        {"only blanks and line ends", replying(ok(" \r\n")), false, kLookupFailed, ""},
        {"empty body", replying(ok("")), false, kLookupFailed, ""},
        {"404", replying("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\n1.2.3.4\r\n"), false,
         kLookupFailed, ""},
        {"301", replying("HTTP/1.1 301 Moved\r\nLocation: /x\r\nContent-Length: 7\r\n\r\n1.2.3.4"),
         false, kLookupFailed, ""},
        {"read time limit",
         [](FakeServer& s) {
             s.script([](Connection& c) {
                 c.readRequest();
                 c.send("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n1.2");
                 c.sleepFor(2s);
             });
         },
         false, kLookupFailed, ""},
        {"refused", nullptr, true, kLookupFailed, ""},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server;
        testsupport::RefusingPort refusing;
        const std::string url =
            c.refused ? refusing.url("/dyndns/getip") : server.url("/dyndns/getip");
        if (!c.refused) c.serve(server);

        FakeWindow w;
        client::HttpClient http(testOptions());
        window::showPublicAddress(w, http, url);

        EXPECT_EQ(w.wanCaption, c.caption);
        EXPECT_EQ(w.selected, 0);
        EXPECT_EQ(w.addressValue(), "0.0.0.0");
        EXPECT_EQ(w.entries, (std::vector<std::string>{"0.0.0.0", c.appended}));
        EXPECT_EQ(server.connections(), c.refused ? 0 : 1) << "exactly one lookup";
    }
}

TEST(AddressLookup, ChoosesTheEntryThatWasLastBeforeAppending) {
    FakeServer server;
    server.reply(ok("192.0.2.1"));
    FakeWindow w;
    w.entries = {"0.0.0.0", "10.0.0.1", "10.0.0.2"};
    client::HttpClient http(testOptions());
    window::showPublicAddress(w, http, server.url("/dyndns/getip"));
    EXPECT_EQ(w.selected, 2);
    EXPECT_EQ(w.entries.back(), "192.0.2.1");
}

TEST(AddressLookup, RequestHasNoAuthorizationAndTheLookupUserAgent) {
    FakeServer server;
    server.reply(ok("192.0.2.1"));
    client::HttpClient http(testOptions());
    http.setCredentials("alice", "secret");
    EXPECT_EQ(window::GetWanIP(http, server.url("/dyndns/getip")), "192.0.2.1");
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
