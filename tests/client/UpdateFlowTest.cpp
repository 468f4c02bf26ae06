/*
 * Tests two parts of the update flow: the HasText check used on reply text, and how sendUpdate
 * reports a reply or a failure. Each row of the outcome table gets a fresh FakeServer with a
 * canned reply or a silent script, or a RefusingPort for the refused case. It then checks the text
 * the outcome keeps and the failure kind that the front ends branch on.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "client/Service.h"
#include "client/UpdateFlow.h"
#include "support/FakeServer.h"
#include "support/RefusingPort.h"
#include "support/Replies.h"

using namespace std::chrono_literals;
using testsupport::Connection;
using testsupport::FakeServer;
using testsupport::ok;

namespace {

// Passes the update client's own options through testsupport::quick with 400 ms, so the silent
// case below, whose server sleeps 2 s, must end as a Timeout well before that server stops.
client::HttpOptions testOptions() {
    return testsupport::quick(client::updateClientOptions(), 400ms);
}

}  // namespace

TEST(HasText, IsAnExactByteWiseSubstringTest) {
    EXPECT_TRUE(client::HasText("nochg good 1.2.3.4", "good"));
    EXPECT_TRUE(client::HasText("good", "good"));
    EXPECT_FALSE(client::HasText("GOOD", "good"));
    EXPECT_FALSE(client::HasText("goo", "good"));
    // An empty needle counts as absent even in empty text, unlike std::string::find, which finds
    // "" at position 0.
    EXPECT_FALSE(client::HasText("anything", ""));
    EXPECT_FALSE(client::HasText("", ""));
}

// The front ends tell a refused connection from a silent service by the failure's kind.
TEST(UpdateOutcome, FailedRequestCarriesItsKind) {
    using Kind = client::HttpFailure::Kind;
    struct Case {
        const char* name;
        std::string reply;  // empty: the service stays silent
        bool refused;
        std::optional<Kind> failure;
        // Expected replyText: the body for a good reply, the status line when the status or
        // headers fail, and nothing when no reply arrives.
        std::string replyText;
    };
    const std::vector<Case> cases = {
        {"good", ok("good"), false, std::nullopt, "good"},
        {"status", "HTTP/1.1 503 Busy\r\n\r\n", false, Kind::Status, "HTTP/1.1 503 Busy"},
        {"malformed", "HTTP/1.1 200 OK\r\nnonsense\r\n\r\n", false, Kind::Reply, "HTTP/1.1 200 OK"},
        {"silent", "", false, Kind::Timeout, ""},
        {"refused", "", true, Kind::Connect, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server;
        // Made for every row, but only the refused row sends to its URL.
        testsupport::RefusingPort refusing;
        if (c.reply.empty()) {
            // Silent service: it takes the request and sleeps 2 s, longer than the 400 ms the
            // client allows.
            server.script([](Connection& connection) {
                connection.readRequest();
                connection.sleepFor(2s);
            });
        } else {
            server.reply(c.reply);
        }
        client::HttpClient http(testOptions());
        const std::string endpoint =
            c.refused ? refusing.url("/dyndns/update") : server.url("/dyndns/update");
        const client::UpdateOutcome outcome =
            client::sendUpdate(http, {endpoint, "h", "u", "p", "1.2.3.4"});
        EXPECT_EQ(outcome.replyText, c.replyText);
        // An ASSERT rather than an EXPECT, so that the dereference below only runs when both
        // optionals hold a value.
        ASSERT_EQ(outcome.failure.has_value(), c.failure.has_value());
        if (c.failure) {
            EXPECT_EQ(outcome.failure->kind, *c.failure) << outcome.failure->message;
        }
    }
}
