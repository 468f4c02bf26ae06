// A run's requests and outcomes against the loopback fake service, and what the state makes of
// them at the next run. Time is given to each run, so a pause passes without waiting for it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "client/Base64.h"
#include "client/Service.h"
#include "flow/UpdateRun.h"
#include "flow/UpdateState.h"
#include "flow/WindowSend.h"
#include "platform/Files.h"
#include "support/FakeServer.h"
#include "support/Replies.h"
#include "support/TempDir.h"

namespace {

using client::Family;
using Kind = flow::TargetOutcome::Kind;
using testing::ElementsAreArray;
using testsupport::ok;

constexpr const char* kV4 = "203.0.113.7";
constexpr const char* kV6 = "2001:db8::7";
constexpr std::int64_t kStart = 1'800'000'000;
constexpr std::int64_t kMinute = 60;

std::string status(const std::string& line) {
    return "HTTP/1.1 " + line + "\r\nContent-Length: 0\r\n\r\n";
}

std::string requestLine(const std::string& request) {
    return request.substr(0, request.find("\r\n"));
}

class UpdateRun : public testing::Test {
protected:
    TempDir dir;
    testsupport::FakeServer service;
    client::ServiceConfig config;
    flow::Plan plan{{"a.example", "b.example"}, {Family::V4}, kV4, std::nullopt};
    flow::Account account{"alice", "S3cret-pw"};
    flow::UpdateState state{dir.file("state")};

    void SetUp() override {
        config.updateUrl = service.url("/u");
        service.replyFromNowOn(ok("good"));
    }

    std::vector<flow::TargetOutcome> run(std::int64_t now, bool ifChanged = true) {
        client::HttpClient http(testsupport::quick(client::updateClientOptions()));
        return flow::runUpdate(http, config, plan, account, &state, {ifChanged, 25}, now);
    }

    static std::vector<Kind> kinds(const std::vector<flow::TargetOutcome>& outcomes) {
        std::vector<Kind> k;
        for (const auto& o : outcomes) k.push_back(o.kind);
        return k;
    }
};

// Each style's requests as the service receives them, with one lookup failing or none.
TEST_F(UpdateRun, EachStyleSendsItsRequestsAndHoldsWhatLacksAnAddress) {
    struct Case {
        const char* name;
        client::Ipv6Style style;
        std::vector<Family> families;
        std::optional<std::string> v4, v6;
        // Per name: the addresses of each request sent, in order.
        std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> sent;
        std::vector<Kind> kinds;  // per name, one per target
    };
    using S = client::Ipv6Style;
    const auto none = std::nullopt;
    const Case cases[] = {
        {"IPv6 off", S::Unset, {Family::V4}, kV4, none, {{kV4, none}}, {Kind::Good}},
        {"separate",
         S::Separate,
         {Family::V4, Family::V6},
         kV4,
         kV6,
         {{kV4, none}, {none, kV6}},
         {Kind::Good, Kind::Good}},
        {"separate, IPv6 failed",
         S::Separate,
         {Family::V4, Family::V6},
         kV4,
         none,
         {{kV4, none}},
         {Kind::Good, Kind::NotSent}},
        {"separate, IPv4 failed",
         S::Separate,
         {Family::V4, Family::V6},
         none,
         kV6,
         {{none, kV6}},
         {Kind::NotSent, Kind::Good}},
        {"list",
         S::List,
         {Family::V4, Family::V6},
         kV4,
         kV6,
         {{kV4, kV6}},
         {Kind::Good, Kind::Good}},
        {"list, IPv6 failed",
         S::List,
         {Family::V4, Family::V6},
         kV4,
         none,
         {},
         {Kind::NotSent, Kind::NotSent}},
        {"myipv6",
         S::MyIpv6,
         {Family::V4, Family::V6},
         kV4,
         kV6,
         {{kV4, kV6}},
         {Kind::Good, Kind::Good}},
        {"myipv6, IPv4 failed",
         S::MyIpv6,
         {Family::V4, Family::V6},
         none,
         kV6,
         {},
         {Kind::NotSent, Kind::NotSent}},
        {"IPv6 only, list", S::List, {Family::V6}, none, kV6, {{none, kV6}}, {Kind::Good}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::FakeServer fresh;
        fresh.replyFromNowOn(ok("good"));
        config.updateUrl = fresh.url("/u");
        config.ipv6Style = c.style;
        plan = {{"a.example", "b.example"}, c.families, c.v4, c.v6};
        const std::vector<flow::TargetOutcome> outcomes = run(kStart, false);

        std::vector<std::string> expected;
        std::vector<Kind> expectedKinds;
        for (const std::string host : {"a.example", "b.example"}) {
            for (const auto& [v4, v6] : c.sent) {
                // A request with one address is the Separate style's, whatever the file says.
                client::ServiceConfig form = config;
                if (!v4 || !v6) form.ipv6Style = S::Separate;
                const std::string url = client::updateRequestUrl(form, host, v4, v6);
                expected.push_back("GET " + url.substr(url.find("/u")) + " HTTP/1.1");
            }
            expectedKinds.insert(expectedKinds.end(), c.kinds.begin(), c.kinds.end());
        }
        std::vector<std::string> lines;
        for (const std::string& r : fresh.requests()) lines.push_back(requestLine(r));
        EXPECT_THAT(lines, ElementsAreArray(expected));
        EXPECT_THAT(kinds(outcomes), ElementsAreArray(expectedKinds));
        for (const auto& o : outcomes) {
            if (o.kind != Kind::NotSent) {
                EXPECT_EQ(o.address, o.family == Family::V6 ? kV6 : kV4);
            }
        }
    }
}

TEST_F(UpdateRun, WithIpv6OffTheRequestIsTheWindowsOwnBytes) {
    run(kStart, false);
    ASSERT_EQ(service.requests().size(), 2u);
    EXPECT_EQ(requestLine(service.requests()[0]),
              "GET /u?system=dyndns&hostname=a.example&myip=203.0.113.7&wildcard=OFF&mx=&backmx=NO"
              "&offline=NO HTTP/1.1");
    EXPECT_THAT(service.requests()[1],
                testing::HasSubstr("Authorization: Basic " +
                                   client::base64Encode("alice:S3cret-pw") + "\r\n"));
}

// Each name's reply is its own: one name's failure neither stops nor colours the other's.
TEST_F(UpdateRun, IfChangedPausesAndHoldsPerTarget) {
    service.scriptFromNowOn(testsupport::replyPerHostName(
        {{"a.example", ok("good")}, {"b.example", status("500 Internal Server Error")}}));
    EXPECT_THAT(kinds(run(kStart)), ElementsAreArray({Kind::Good, Kind::Reply}));

    service.replyFromNowOn(ok("good"));
    EXPECT_THAT(kinds(run(kStart + kMinute)), ElementsAreArray({Kind::Unchanged, Kind::Waiting}));
    EXPECT_EQ(service.requests().size(), 2u);
    EXPECT_THAT(kinds(run(kStart + 6 * kMinute)), ElementsAreArray({Kind::Unchanged, Kind::Good}));

    // 911 asks for 30 minutes, and nohost holds until the account changes, for that name only.
    plan.ipv4 = "203.0.113.8";
    service.scriptFromNowOn(
        testsupport::replyPerHostName({{"a.example", ok("911")}, {"b.example", ok("nohost")}}));
    EXPECT_THAT(kinds(run(kStart + 10 * kMinute)), ElementsAreArray({Kind::Reply, Kind::Reply}));
    service.replyFromNowOn(ok("good"));
    EXPECT_THAT(kinds(run(kStart + 30 * kMinute)), ElementsAreArray({Kind::Waiting, Kind::Held}));
    const auto later = run(kStart + 41 * kMinute);
    EXPECT_THAT(kinds(later), ElementsAreArray({Kind::Good, Kind::Held}));
    EXPECT_EQ(later[1].state.heldReply, "nohost");
    EXPECT_TRUE(later[1].saidBefore);

    account.password = "new-password";
    EXPECT_THAT(kinds(run(kStart + 42 * kMinute)), ElementsAreArray({Kind::Unchanged, Kind::Good}));
    EXPECT_EQ(service.requests().size(), 7u);
}

TEST_F(UpdateRun, PacingIsPerFamily) {
    config.ipv6Style = client::Ipv6Style::Separate;
    plan = {{"a.example"}, {Family::V4, Family::V6}, kV4, kV6};
    service.scriptFromNowOn([](testsupport::Connection& c) {
        const std::string request = c.readRequest();
        c.send(request.find("myip=203") != std::string::npos ? ok("good") : ok("dnserr"));
        c.close();
    });
    EXPECT_THAT(kinds(run(kStart)), ElementsAreArray({Kind::Good, Kind::Reply}));
    const auto next = run(kStart + kMinute);
    EXPECT_THAT(kinds(next), ElementsAreArray({Kind::Unchanged, Kind::Waiting}));
    EXPECT_EQ(next[1].waitUntil, kStart + 30 * kMinute);
}

// Wrong credentials are the account's: every name at that service waits for new ones, even a
// name added after the refusal, and the rest of the refused run sends nothing more.
TEST_F(UpdateRun, ACredentialsHoldCoversTheWholeAccount) {
    service.replyFromNowOn(ok("badauth"));
    EXPECT_THAT(kinds(run(kStart)), ElementsAreArray({Kind::BadAuth, Kind::Held}));
    EXPECT_EQ(service.requests().size(), 1u);

    plan.hostNames.push_back("c.example");
    service.replyFromNowOn(ok("good"));
    EXPECT_THAT(kinds(run(kStart + 40 * 86400)),
                ElementsAreArray({Kind::Held, Kind::Held, Kind::Held}));
    EXPECT_EQ(service.requests().size(), 1u);

    // Another service's names are not held.
    const std::string otherUrl = config.updateUrl;
    config.updateUrl = service.url("/other");
    EXPECT_THAT(kinds(run(kStart + 40 * 86400)),
                ElementsAreArray({Kind::Good, Kind::Good, Kind::Good}));
    config.updateUrl = otherUrl;

    account.userName = "bob";
    EXPECT_THAT(kinds(run(kStart + 41 * 86400)),
                ElementsAreArray({Kind::Good, Kind::Good, Kind::Good}));
    // Once the service took them, the old refusal holds nothing back.
    account.userName = "alice";
    EXPECT_THAT(kinds(run(kStart + 41 * 86400 + kMinute)),
                ElementsAreArray({Kind::Unchanged, Kind::Unchanged, Kind::Unchanged}));
}

TEST_F(UpdateRun, StateSurvivesTheFileAndReadsAFirstFormatFileAsIpv4) {
    run(kStart);
    std::string problem;
    ASSERT_TRUE(state.save(problem)) << problem;

    flow::UpdateState again(dir.file("state"));
    again.load();
    EXPECT_EQ(again.get({"a.example", config.updateUrl, Family::V4}).goodAddress, kV4);
    EXPECT_EQ(again.get({"a.example", config.updateUrl, Family::V6}).goodTime, 0);

    // host, URL, address, time, wait, fail time, held status, reply, account, held time
    writeBytes(dir.file("old"), "dalvane-ddns-update state 1\n" +
                                    std::string("612e6578616d706c65") + "\t" + "75" + "\t" +
                                    "3230332e302e3131332e39" + "\t123\t0\t0\t0\t\t\t0\n");
    flow::UpdateState old(dir.file("old"));
    old.load();
    EXPECT_EQ(old.get({"a.example", "u", Family::V4}).goodAddress, "203.0.113.9");
    EXPECT_EQ(old.get({"a.example", "u", Family::V6}).goodAddress, "");
}

// A run that changes nothing leaves the file alone; a change, or a file others may read, gets
// the file written (and owner-only again).
TEST_F(UpdateRun, AnUnchangedStateIsNotWrittenAgain) {
    std::string problem;
    run(kStart);
    ASSERT_TRUE(state.save(problem)) << problem;
    const auto identity = [&] { return platform::readFileBytes(dir.file("state")).identity; };
    const platform::FileIdentity first = identity();

    flow::UpdateState next(dir.file("state"));
    next.load();
    ASSERT_TRUE(next.save(problem)) << problem;
    EXPECT_EQ(identity(), first) << "nothing changed: not rewritten";

    next.put({"c.example", config.updateUrl, Family::V4}, {});
    ASSERT_TRUE(next.save(problem)) << problem;
    const platform::FileIdentity second = identity();
    EXPECT_NE(second, first);

    ::chmod(dir.file("state").c_str(), 0644);
    flow::UpdateState opened(dir.file("state"));
    opened.load();
    ASSERT_TRUE(opened.save(problem)) << problem;
    EXPECT_NE(identity(), second) << "a file others may read is written again";
    EXPECT_EQ(platform::readFileBytes(dir.file("state")).permissions & 0777, 0600u);
}

// The window's click tells the state what the service now has, so --if-changed cannot skip an
// address the service no longer holds.
TEST_F(UpdateRun, AWindowSendOfAnotherAddressMakesTheNextRunSend) {
    EXPECT_THAT(kinds(run(kStart)), ElementsAreArray({Kind::Good, Kind::Good}));
    client::UpdateOutcome good;
    good.kind = client::UpdateOutcome::Kind::Good;
    flow::recordWindowSend(state, " a.example ", config.updateUrl, Family::V4, "0.0.0.0", good,
                           kStart + kMinute);
    EXPECT_THAT(kinds(run(kStart + 2 * kMinute)), ElementsAreArray({Kind::Good, Kind::Unchanged}));

    // A failed click leaves the service's address unknown: the next run sends.
    client::UpdateOutcome failed;
    failed.kind = client::UpdateOutcome::Kind::NoReply;
    flow::recordWindowSend(state, "b.example", config.updateUrl, Family::V4, kV4, failed,
                           kStart + 3 * kMinute);
    EXPECT_THAT(kinds(run(kStart + 4 * kMinute)), ElementsAreArray({Kind::Unchanged, Kind::Good}));
    EXPECT_EQ(service.requests().size(), 4u);
}

}  // namespace
