// dalvane-ddns-update as a user runs it: the real program against loopback services, with its own
// settings, state and locale.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "client/Base64.h"
#include "client/Provider.h"
#include "flow/UpdateState.h"
#include "flow/WindowSend.h"
#include "settings/Settings.h"
#include "support/ConfigText.h"
#include "support/FakeServer.h"
#include "support/Process.h"
#include "support/RefusingPort.h"
#include "support/Replies.h"
#include "support/TempDir.h"

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using testsupport::Connection;
using testsupport::FakeServer;
using testsupport::ProcessResult;
using testsupport::runProcess;

namespace {

using testsupport::ok;

// The outcome messages in English, and in Chinese the window's own.
const std::string kSuccess = "updated: wait for the server to come online.";
// The program's English outcome texts, matched as substrings of its stdout under the C locale.
const std::string kBadAuth = "update failed: wrong user name or password.";
const std::string kFailed = "update failed: check that the settings are correct.";
const std::string kLookupFailed = "could not get this machine's public address.";
// The Chinese texts match the window's literals byte for byte. The lookup failure ends in a
// full-width mark, unlike the others.
const std::string kSuccessZh = "更新IP成功!请等待服务器上线!";
const std::string kBadAuthZh = "更新IP失败!用户名或密码不正确!";
const std::string kFailedZh = "更新IP失败!请检查输入信息是否正确!";
const std::string kLookupFailedZh = "获取本机外网地址失败！";

// Tests that need this locale skip when it is not installed.
constexpr const char* kChinese = "zh_CN.UTF-8";

// newlocale returns null for a locale that is not installed. A found one is freed at once, since
// only its existence matters here.
bool localeExists(const char* name) {
    const locale_t locale = ::newlocale(LC_ALL_MASK, name, nullptr);
    if (locale) ::freelocale(locale);
    return locale != nullptr;
}

// A reply made only of a status line and an empty body, for the cases that turn on the status
// code.
std::string status(const std::string& line) {
    return "HTTP/1.1 " + line + "\r\nContent-Length: 0\r\n\r\n";
}

// A home of its own for each test: Config.ini, the state folder, and the two services.
class Updater : public testing::Test {
protected:
    // dir is declared before config because config is initialised from dir.file, and members
    // initialise in declaration order.
    TempDir dir;
    FakeServer echo;
    FakeServer service;
    std::string config = dir.file("Config.ini");

    // The default set-up is one that succeeds: the echo page gives an address, the service says
    // good, and Config.ini points at both fake servers.
    void SetUp() override {
        echo.replyFromNowOn(ok("203.0.113.7"));
        service.replyFromNowOn(ok("good 203.0.113.7"));
        writeConfig("myhost.dalvane.example", "alice", "S3cret-pw");
    }

    // An empty serviceText writes the [Service] section for the two fake servers; any other text
    // replaces it. The chmod to 0600 keeps the readable-settings warning out of every run.
    void writeConfig(const std::string& host, const std::string& user, const std::string& password,
                     const std::string& serviceText = {}) {
        writeBytes(config, testsupport::accountSection(host, user, password) +
                               (serviceText.empty()
                                    ? testsupport::serviceSection(service.url("/dyndns/update"),
                                                                  echo.url("/dyndns/getip"))
                                    : serviceText));
        ::chmod(config.c_str(), 0600);
    }

    // Puts the program and --config before the arguments, so each run reads this test's
    // Config.ini. runWithoutConfigOption leaves the choice of file to the program.
    ProcessResult run(std::vector<std::string> args, const std::string& input = {}) {
        args.insert(args.begin(), {DALVANE_UPDATER, "--config", config});
        return runProcess(args, environment(), input);
    }
    ProcessResult runWithoutConfigOption(std::vector<std::string> args,
                                         const std::string& input = {}) {
        args.insert(args.begin(), DALVANE_UPDATER);
        return runProcess(args, environment(), input);
    }
    // The locale the program runs in; LANGUAGE, which would override its language, is empty.
    std::string locale = "C.UTF-8";

    // HOME and the XDG folders point into the test's own temporary directory, so state and
    // per-user files never leak between tests. statePath depends on XDG_STATE_HOME.
    std::map<std::string, std::string> environment() const {
        return {{"LC_ALL", locale},
                {"LANGUAGE", ""},
                {"HOME", dir.file("home")},
                {"XDG_STATE_HOME", dir.file("state")},
                {"XDG_CONFIG_HOME", dir.file("xdg")}};
    }

    std::string statePath() const { return dir.file("state/dalvane-ddns/state"); }

    // Moves every time the state remembers back by the given number of seconds, as if that much
    // time had passed since.
    void age(std::chrono::seconds elapsed) {
        // The first line is copied unchanged as the file's header. Each following line must have
        // exactly 12 tab-separated fields.
        std::istringstream lines(readBytes(statePath()));
        std::string line, text;
        std::getline(lines, line);
        text = line + '\n';
        while (std::getline(lines, line)) {
            std::vector<std::string> fields;
            std::istringstream parts(line);
            for (std::string f; std::getline(parts, f, '\t');) fields.push_back(f);
            // An ASSERT in a helper ends only age. The state file is then left as it was.
            ASSERT_EQ(fields.size(), 12u) << line;
            for (int i : {3, 5, 9}) {
                const long long t = std::stoll(fields[i]);
                // Zero and negative times are left alone, so a time never set stays unset. For
                // example, age(24 * 24h) takes 2073600 off each positive time.
                if (t > 0) fields[i] = std::to_string(t - elapsed.count());
            }
            // Rejoins the fields with tabs, with no tab before the first.
            for (std::size_t i = 0; i < fields.size(); ++i) text += (i ? "\t" : "") + fields[i];
            text += '\n';
        }
        writeBytes(statePath(), text);
    }
};

// One run against scripted services: exit status and the outcome line, in English and in Chinese.
struct OutcomeCase {
    // The name becomes the start of the test's name.
    const char* name;
    std::string echoReply;     // empty: the echo page is not asked (--address)
    std::string serviceReply;  // empty: the service refuses connections
    // The expected exit status: 0 for success or no change, 1 for refused credentials, 2 for any
    // other failure.
    int status;
    std::string line;     // expected in stdout under the C locale
    std::string zhLine;   // expected in stdout under the Chinese locale
    int updates;          // requests that reached the service
    std::string outside;  // what the line quotes from outside: a reply, a failure, a page
};

// Each OutcomeCase runs once per locale.
class Outcomes : public Updater,
                 public testing::WithParamInterface<std::tuple<OutcomeCase, const char*>> {};

// Every letter of the Chinese line is Chinese, but for what it quotes and the name of the protocol.
std::string withoutOutside(std::string line, const std::vector<std::string>& outside) {
    // Removes every occurrence of each text in the list's order, so a longer text must come before
    // any part of it, as IPv4 comes before IP. Empty texts are skipped, because find of an empty
    // text always matches and the loop would never end.
    for (const std::string& text : outside) {
        for (std::size_t at; !text.empty() && (at = line.find(text)) != std::string::npos;) {
            line.erase(at, text.size());
        }
    }
    return line;
}

TEST_P(Outcomes, GiveTheirExitStatusAndLineInTheLocalesLanguage) {
    const auto& [c, localeName] = GetParam();
    // Only the Chinese locale has a fallback, a skip.
    const bool chinese = std::string(localeName) == kChinese;
    if (chinese && !localeExists(kChinese)) {
        GTEST_SKIP() << "the zh_CN.UTF-8 locale is missing: scripts/setup.sh "
                        "(ensure_test_locales) generates it";
    }
    // Set before run, because environment() reads it.
    locale = localeName;
    testsupport::RefusingPort refusing;
    // An empty serviceReply points UpdateUrl at a port that refuses connections.
    if (c.serviceReply.empty()) {
        writeConfig(
            "myhost.dalvane.example", "alice", "S3cret-pw",
            testsupport::serviceSection(refusing.url("/dyndns/update"), echo.url("/dyndns/getip")));
    } else {
        service.replyFromNowOn(c.serviceReply);
    }
    echo.replyFromNowOn(c.echoReply);

    // A run with no options: look up, then send.
    const ProcessResult r = run({});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr(chinese ? c.zhLine : c.line));
    // Each outcome must be exactly one line of stdout.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_EQ(service.requests().size(), std::size_t(c.updates));
    EXPECT_EQ(echo.requests().size(), 1u);
    if (chinese) {
        // After the quoted outside text, the echo URL, the host, the address and the protocol
        // names are taken out, no ASCII letter may be left in the Chinese output.
        const std::string rest =
            withoutOutside(r.out, {c.outside, echo.url("/dyndns/getip"), "myhost.dalvane.example",
                                   "203.0.113.7", "IPv4", "IP"});
        EXPECT_TRUE(
            std::none_of(rest.begin(), rest.end(), [](char ch) { return std::isalpha(ch); }))
            << "English left in: " << rest;
    } else {
        // Where char is signed, every byte above zero rules out any byte of 128 or more, and so
        // any multi-byte UTF-8 text.
        EXPECT_TRUE(std::all_of(r.out.begin(), r.out.end(), [](char ch) { return ch > 0; }))
            << "not English: " << r.out;
    }
}

// There are 11 cases, each in two locales: 22 tests. The refused connection quotes the system's
// own message, so its Chinese line stops at the Chinese prefix. The captive-portal page is quoted
// with its line break escaped, which keeps the output to one line.
INSTANTIATE_TEST_SUITE_P(
    Table, Outcomes,
    testing::Combine(
        testing::Values(
            OutcomeCase{"Good", ok("203.0.113.7"), ok("good 203.0.113.7"), 0,
                        kSuccess + " myhost.dalvane.example -> 203.0.113.7 (good 203.0.113.7)",
                        kSuccessZh + " myhost.dalvane.example -> 203.0.113.7 (good 203.0.113.7)", 1,
                        "good"},
            OutcomeCase{"NochgMeansTheNameAlreadyPointsThere", ok("203.0.113.7\r\n"),
                        ok("nochg 203.0.113.7"), 0,
                        "unchanged: the service already had this address. myhost.dalvane.example "
                        "-> 203.0.113.7 (nochg 203.0.113.7)",
                        "未变：服务已有此地址。 myhost.dalvane.example -> 203.0.113.7 (nochg "
                        "203.0.113.7)",
                        1, "nochg"},
            OutcomeCase{"Badauth", ok("203.0.113.7"), ok("badauth"), 1,
                        kBadAuth + " myhost.dalvane.example -> 203.0.113.7 (badauth)",
                        kBadAuthZh + " myhost.dalvane.example -> 203.0.113.7 (badauth)", 1,
                        "badauth"},
            OutcomeCase{"Status401", ok("203.0.113.7"), status("401 Unauthorized"), 1,
                        kBadAuth + " myhost.dalvane.example -> 203.0.113.7 (HTTP/1.1 401 "
                                   "Unauthorized)",
                        kBadAuthZh + " myhost.dalvane.example -> 203.0.113.7 (HTTP/1.1 401 "
                                     "Unauthorized)",
                        1, "HTTP/1.1 401 Unauthorized"},
            OutcomeCase{"Status500", ok("203.0.113.7"), status("500 Internal Server Error"), 2,
                        kFailed + " myhost.dalvane.example -> 203.0.113.7 (HTTP/1.1 500 Internal "
                                  "Server Error)",
                        kFailedZh + " myhost.dalvane.example -> 203.0.113.7 (HTTP/1.1 500 "
                                    "Internal Server Error)",
                        1, "HTTP/1.1 500 Internal Server Error"},
            // The failure is the system's own message, in the system's language.
            OutcomeCase{"ServiceRefuses", ok("203.0.113.7"), "", 2,
                        kFailed + " myhost.dalvane.example -> 203.0.113.7 (no reply: connect: "
                                  "Connection refused)",
                        kFailedZh + " myhost.dalvane.example -> 203.0.113.7 (无回复：连接：", 0,
                        "Connection refused"},
            OutcomeCase{"ServiceTrouble911", ok("203.0.113.7"), ok("911"), 2,
                        kFailed + " myhost.dalvane.example -> 203.0.113.7 (911)",
                        kFailedZh + " myhost.dalvane.example -> 203.0.113.7 (911)", 1, "911"},
            OutcomeCase{"HoldBackReplyNohost", ok("203.0.113.7"), ok("nohost"), 2,
                        kFailed + " myhost.dalvane.example -> 203.0.113.7 (nohost)",
                        kFailedZh + " myhost.dalvane.example -> 203.0.113.7 (nohost)", 1, "nohost"},
            OutcomeCase{"EmptyLookupSendsNothing", ok(""), ok("good"), 2,
                        kLookupFailed + " http://127.0.0.1:",
                        kLookupFailedZh + " http://127.0.0.1:", 0, ""},
            OutcomeCase{"CaptivePortalPageIsQuotedAndSendsNothing",
                        ok("<html><title>Hotel Wi-Fi login</title>\n<body>Welcome</body></html>"),
                        ok("good"), 2,
                        "is not an IPv4 address: '<html><title>Hotel Wi-Fi login</title>\\n<body>",
                        "不是 IPv4 地址：'<html><title>Hotel Wi-Fi login</title>\\n<body>", 0,
                        "<html><title>Hotel Wi-Fi login</title>\\n<body>Welcome</body></html>"},
            OutcomeCase{"EchoPageFailing", status("503 Service Unavailable"), ok("good"), 2,
                        "HTTP/1.1 503 Service Unavailable", kLookupFailedZh + " http://127.0.0.1:",
                        0, "HTTP/1.1 503 Service Unavailable"}),
        testing::Values("C.UTF-8", kChinese)),
    [](const auto& info) {
        // For example, the first case gives Good_C and Good_Chinese.
        const std::string locale = std::get<1>(info.param);
        return std::string(std::get<0>(info.param).name) + (locale == kChinese ? "_Chinese" : "_C");
    });

// The service reads the request and then stays silent for 30 seconds. The run must end before 40
// seconds with exit status 2 and a receive timeout. --address keeps the echo page out of the
// timing.
TEST_F(Updater, SilentServiceEndsAtTheWaitLimit) {
    service.scriptFromNowOn([](Connection& c) {
        c.readRequest();
        c.sleepFor(30s);
    });
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r = run({"--address", "203.0.113.7"});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr(kFailed + " myhost.dalvane.example -> 203.0.113.7 (no reply: "
                                           "receive: timed out)"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 40s);
}

// An IPv6 address is accepted on the command line even though the settings never turn IPv6 on. The
// ampersands on both sides check the whole myip value.
TEST_F(Updater, AddressOptionSkipsTheLookupAndTakesIpv6) {
    const ProcessResult r = run({"--address", "2001:db8::7"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(echo.connections(), 0);
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_THAT(service.requests()[0], HasSubstr("&myip=2001:db8::7&"));
}

// The first run succeeds, so --quiet prints nothing. The abuse reply is a failure and still
// prints.
TEST_F(Updater, QuietPrintsNothingOnSuccessButStillReportsAFailure) {
    EXPECT_EQ(run({"--quiet"}).out, "");
    service.replyFromNowOn(ok("abuse"));
    const ProcessResult r = run({"--quiet"});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.out, HasSubstr("(abuse)"));
}

// The request counts go 1, 1, 2, 2, 3, 4, 5. 24 days after the second send is under the refresh
// age. 2 more days, 26 in all, passes it. --max-age 0 and --force each send regardless.
TEST_F(Updater, IfChangedSkipsWhatTheServiceAlreadyHasAndRefreshesAfterMaxAge) {
    EXPECT_EQ(run({"--if-changed"}).status, 0);
    EXPECT_EQ(service.requests().size(), 1u);

    ProcessResult r = run({"--if-changed"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, HasSubstr("unchanged: myhost.dalvane.example -> 203.0.113.7"));
    EXPECT_EQ(service.requests().size(), 1u) << "an unchanged address was sent again";

    echo.replyFromNowOn(ok("203.0.113.8"));
    EXPECT_EQ(run({"--if-changed"}).status, 0);
    EXPECT_EQ(service.requests().size(), 2u) << "a new address was not sent";

    age(24 * 24h);
    run({"--if-changed"});
    EXPECT_EQ(service.requests().size(), 2u) << "refreshed before 25 days";
    age(2 * 24h);
    run({"--if-changed"});
    EXPECT_EQ(service.requests().size(), 3u) << "not refreshed after 25 days";
    run({"--if-changed", "--max-age", "0"});
    EXPECT_EQ(service.requests().size(), 4u) << "--max-age 0 did not refresh";
    run({"--if-changed", "--force"});
    EXPECT_EQ(service.requests().size(), 5u) << "--force did not send";
}

// State is cleared at each step so it starts without history. A status 500 pauses for 5 minutes,
// and 911 and dnserr for 30. One minute short of the pause nothing is sent; one minute past it a
// send goes.
TEST_F(Updater, IfChangedPausesAfterAFailureAndLongerAfterServiceTrouble) {
    struct Step {
        std::string reply;
        std::chrono::minutes pause;
    };
    for (const Step& step : {Step{status("500 Internal Server Error"), 5min},
                             Step{ok("911"), 30min}, Step{ok("dnserr"), 30min}}) {
        SCOPED_TRACE(step.reply);
        std::filesystem::remove_all(dir.file("state"));
        service.replyFromNowOn(step.reply);
        const std::size_t before = service.requests().size();
        EXPECT_EQ(run({"--if-changed"}).status, 2);

        service.replyFromNowOn(ok("good 203.0.113.7"));
        const std::size_t lookups = echo.requests().size();
        const ProcessResult waiting = run({"--if-changed"});
        EXPECT_EQ(waiting.status, 2);
        EXPECT_THAT(waiting.out, HasSubstr("waiting:"));
        // A waiting run does not even look the address up.
        EXPECT_EQ(echo.requests().size(), lookups) << "the echo page was asked in a pause";
        age(step.pause - 1min);
        run({"--if-changed"});
        EXPECT_EQ(service.requests().size(), before + 1) << "sent again within the pause";

        age(2min);
        EXPECT_EQ(run({"--if-changed"}).status, 0);
        EXPECT_EQ(service.requests().size(), before + 2) << "not sent after the pause";
    }
}

// badauth and 401 give exit status 1, and notfqdn and !donator give 2. After each held case the
// echo page is reset to the fixture's address for the next one.
TEST_F(Updater, HoldBackReplyStopsSendingUntilTheAccountChanges) {
    struct Case {
        std::string reply;
        int status;
    };
    for (const Case& c : {Case{ok("badauth"), 1}, Case{status("401 Unauthorized"), 1},
                          Case{ok("notfqdn"), 2}, Case{ok("!donator"), 2}}) {
        SCOPED_TRACE(c.reply);
        std::filesystem::remove_all(dir.file("state"));
        writeConfig("myhost.dalvane.example", "alice", "S3cret-pw");
        service.replyFromNowOn(c.reply);
        const std::size_t before = service.requests().size();
        EXPECT_EQ(run({"--if-changed"}).status, c.status);

        // Neither time nor a new address releases it.
        age(30 * 24h);
        echo.replyFromNowOn(ok("203.0.113.99"));
        const std::size_t lookups = echo.requests().size();
        const ProcessResult held = run({"--if-changed"});
        EXPECT_EQ(held.status, c.status);
        EXPECT_THAT(held.out, HasSubstr("held back:"));
        EXPECT_EQ(echo.requests().size(), lookups) << "the echo page was asked for a held name";
        // The held-back message names the settings file to change.
        EXPECT_THAT(held.out, HasSubstr(config));
        EXPECT_EQ(service.requests().size(), before + 1);

        // A new password does.
        service.replyFromNowOn(ok("good 203.0.113.99"));
        writeConfig("myhost.dalvane.example", "alice", "new-password");
        EXPECT_EQ(run({"--if-changed"}).status, 0);
        EXPECT_EQ(service.requests().size(), before + 2);
        echo.replyFromNowOn(ok("203.0.113.7"));
    }
    // The state must not hold the new password in plain text.
    EXPECT_THAT(readBytes(statePath()), Not(HasSubstr("new-password")));
}

// Three kinds of bad state: stray bytes, a header with an unusable line, and one long run of x.
// Each counts as no history, so the run exits 0 and sends.
TEST_F(Updater, CorruptOrForeignStateCountsAsNoHistory) {
    for (const std::string& garbage :
         {std::string("\x01\x02garbage\xff"), std::string("dalvane-ddns-update state 1\nzz\t\t\n"),
          std::string(100000, 'x')}) {
        std::filesystem::create_directories(dir.file("state/dalvane-ddns"));
        writeBytes(statePath(), garbage);
        const std::size_t before = service.requests().size();
        EXPECT_EQ(run({"--if-changed"}).status, 0);
        EXPECT_EQ(service.requests().size(), before + 1);
    }
    // What it wrote instead is owner-only, in an owner-only folder, and read back.
    struct stat st {};
    ASSERT_EQ(::stat(statePath().c_str(), &st), 0);
    // Only the file's own permission bits are checked here.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // With the same address this run sends nothing, so the count stays at the loop's three. This
    // proves the rewritten state is read back.
    run({"--if-changed"});
    EXPECT_EQ(service.requests().size(), 3u);
}

// The service holds each reply for 700 ms, so the two runs overlap. Only one request reaches it,
// and the other run reports unchanged, so the second run must see the state written by the first.
TEST_F(Updater, TwoRunsAtOnceSendOneUpdate) {
    service.scriptFromNowOn([](Connection& c) {
        c.readRequest();
        c.sleepFor(700ms);
        c.send(ok("good 203.0.113.7"));
        c.close();
    });
    auto first = std::async(std::launch::async, [&] { return run({"--if-changed"}); });
    auto second = std::async(std::launch::async, [&] { return run({"--if-changed"}); });
    const ProcessResult a = first.get();
    const ProcessResult b = second.get();
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_THAT(a.out + b.out, HasSubstr("unchanged:"));
}

// Nothing connects to the service. The request line shows every dyndns parameter, the
// Authorization value is hidden, and line ends are not printed as escapes.
TEST_F(Updater, DryRunShowsTheRequestWithoutTheCredentialsAndSendsNothing) {
    const ProcessResult r = run({"--dry-run"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(service.connections(), 0);
    EXPECT_THAT(r.out, HasSubstr("GET /dyndns/update?system=dyndns&hostname=myhost.dalvane.example"
                                 "&myip=203.0.113.7&wildcard=OFF&mx=&backmx=NO&offline=NO "
                                 "HTTP/1.1"));
    EXPECT_THAT(r.out, HasSubstr("\nAuthorization: (hidden)\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("\\r\\n")));
    EXPECT_THAT(r.err, Not(HasSubstr("add your provider's addresses")));
}

// A file readable by others draws a warning with the exact chmod command, but the update still
// goes. At 0600 the warning is gone.
TEST_F(Updater, SettingsReadableByOthersAreWarnedAboutAndTheRunGoesOn) {
    ::chmod(config.c_str(), 0644);
    const ProcessResult r = run({});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.err, HasSubstr("chmod 600 '" + config + "'"));
    EXPECT_EQ(service.requests().size(), 1u);

    ::chmod(config.c_str(), 0600);
    EXPECT_THAT(run({}).err, Not(HasSubstr("chmod")));
}

// Every broken set-up exits with status 3, says why on stderr, prints nothing on stdout and never
// touches either server. A config of "-" leaves no file at all.
TEST_F(Updater, ConfigurationAndUsageErrorsExitWithThreeAndSayWhatIsWrong) {
    struct Case {
        const char* name;
        std::string config;  // written to Config.ini; "-" for no file
        std::vector<std::string> args;
        std::string message;
    };
    using testsupport::serviceSection;
    const std::string account = testsupport::accountSection("h.example", "u", "p");
    const std::string urls = serviceSection(service.url("/u"), echo.url("/e"));
    const Case cases[] = {
        {"no file", "-", {}, config + ": no settings file there"},
        {"no password",
         "[DnsInfo]\r\nUsernameAll=h.example\r\nUsername=u\r\n" + urls,
         {},
         "lacks Password"},
        {"no [Service]", account, {}, "has no UpdateUrl"},
        {"no echo page", account + serviceSection(service.url("/u"), {}), {}, "has no EchoUrl"},
        {"bad update URL",
         account + serviceSection("ftp://files.example/u", {}),
         {},
         "UpdateUrl=ftp://files.example/u: not an http:// or https:// URL"},
        {"URL with a query",
         account + serviceSection("http://a.example/u?x=1", {}),
         {},
         "UpdateUrl=http://a.example/u?x=1: "},
        {"bad address", account + urls, {"--address", "203.0.113"}, "'203.0.113' is not an IPv4"},
        {"unknown option", account + urls, {"--frobnicate"}, "unknown option '--frobnicate'"},
        {"password on the command line", account + urls, {"hunter2"}, "use --setup"},
        {"bad max age", account + urls, {"--max-age", "-1"}, "--max-age: '-1'"},
        {"bad IPv6 style",
         account + urls + "IPv6=echo\r\nIPv6Style=sideways\r\n",
         {},
         "IPv6Style=sideways"},
        {"bad IPv4 source", account + urls + "IPv4=maybe\r\n", {}, "IPv4=maybe"},
        {"IPv6 without a style", account + urls + "IPv6=echo\r\n", {}, "IPv6Style"},
        {"IPv6 echo page missing",
         account + urls + "IPv6=echo\r\nIPv6Style=separate\r\n",
         {},
         "IPv6=echo: needs EchoUrl6"},
        {"-6 while IPv6 is off", account + urls, {"-6"}, "-6 asks for IPv6"},
        {"nothing on", account + urls + "IPv4=off\r\n", {}, "nothing is left to update"},
        {"two addresses without a style",
         account + urls,
         {"--address", "203.0.113.7", "--address", "2001:db8::7"},
         "IPv6Style"},
        {"two IPv4 addresses",
         account + urls,
         {"--address", "203.0.113.7", "--address", "203.0.113.8"},
         "a second IPv4 address"},
        {"-4 with an IPv6 address",
         account + urls,
         {"-4", "--address", "2001:db8::7"},
         "leaves out"},
        {"no host name",
         testsupport::accountSection(" , ", "u", "p") + urls,
         {},
         "holds no host name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(config);
        // The old file is removed first, so each case sees only its own text.
        if (c.config != "-") writeBytes(config, c.config);
        const ProcessResult r = run(c.args);
        EXPECT_EQ(r.status, 3);
        EXPECT_THAT(r.err, HasSubstr(c.message));
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(service.connections() + echo.connections(), 0) << "a broken set-up sent something";
}

// The reasons the core gives for unusable [Service] values are worded in the user's language too;
// what is left in English is what the file holds or may hold: keys, values, keywords, addresses.
TEST_F(Updater, ServiceProblemsAreSaidInTheLocalesLanguage) {
    if (!localeExists(kChinese)) GTEST_SKIP() << "the zh_CN.UTF-8 locale is missing";
    const std::string account = testsupport::accountSection("h.example", "u", "p");
    writeBytes(config, account +
                           testsupport::serviceSection("ftp://files.example/u", echo.url("/e")) +
                           "Provider=nowhere\r\nIPv4=maybe\r\nIPv6=interface:a b\r\n");
    for (const char* name : {"C.UTF-8", kChinese}) {
        SCOPED_TRACE(name);
        locale = name;
        const ProcessResult r = run({});
        EXPECT_EQ(r.status, 3);
        if (locale == kChinese) {
            std::vector<std::string> outside = {config,
                                                "dalvane-ddns-update",
                                                "[Service]",
                                                "UpdateUrl=ftp://files.example/u",
                                                "Provider=nowhere",
                                                "IPv4=maybe",
                                                "IPv6=interface:a b",
                                                "interface:",
                                                "interface",
                                                "echo",
                                                "off",
                                                "http://",
                                                "https://",
                                                "IPv6",
                                                "IPv4"};
            // Provider names are kept as they are, since a message may list the known ones.
            for (const client::Provider& provider : client::providers()) {
                outside.emplace_back(provider.name);
            }
            const std::string rest = withoutOutside(r.err, outside);
            EXPECT_TRUE(
                std::none_of(rest.begin(), rest.end(), [](char ch) { return std::isalpha(ch); }))
                << "English left in: " << rest;
        } else {
            EXPECT_THAT(r.err, HasSubstr("IPv4=maybe: not echo or off"));
            EXPECT_THAT(r.err, HasSubstr("not a known provider"));
            EXPECT_THAT(r.err, HasSubstr("not an interface name"));
        }
    }
}

// --help and --version need no settings, so they run without --config.
TEST_F(Updater, HelpAndVersionAsGnuProgramsHaveThem) {
    const ProcessResult help = runWithoutConfigOption({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("Usage: dalvane-ddns-update [OPTION]..."));
    EXPECT_THAT(help.out, HasSubstr("Exit status:"));
    const ProcessResult version = runWithoutConfigOption({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_THAT(version.out, testing::StartsWith("dalvane-ddns-update " DALVANE_VERSION "\n"));
}

// Setup reads the host, user and password from stdin as UTF-8 and stores them as GBK, in an
// owner-only file. Since the file has no [Service] yet, setup asks for the provider's addresses.
TEST_F(Updater, SetupStoresChineseTypedAsUtf8AsGbkAndTheUpdateSendsThoseBytes) {
    std::filesystem::remove(config);
    const ProcessResult setup = run({"--setup"}, "主机.dalvane.example\n张三\n密码pw\n");
    ASSERT_EQ(setup.status, 0) << setup.err;
    EXPECT_THAT(setup.err, HasSubstr("add your provider's addresses to " + config));
    struct stat st {};
    ASSERT_EQ(::stat(config.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string host = "\xD6\xF7\xBB\xFA.dalvane.example";  // 主机 in GBK
    const std::string user = "\xD5\xC5\xC8\xFD";                  // 张三
    const std::string password =
        "\xC3\xDC\xC2\xEB"
        "pw";  // 密码pw
    EXPECT_EQ(readBytes(config), testsupport::accountSection(host, user, password));

    writeBytes(config,
               readBytes(config) + testsupport::serviceSection(service.url("/dyndns/update"),
                                                               echo.url("/dyndns/getip")));
    const ProcessResult update = run({});
    EXPECT_EQ(update.status, 0) << update.err;
    // The terminal shows the host in UTF-8, while the request percent-encodes the stored GBK bytes
    // and the credentials are Base64 of those same bytes.
    EXPECT_THAT(update.out, HasSubstr("主机.dalvane.example -> 203.0.113.7"));
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_THAT(service.requests()[0], HasSubstr("hostname=%D6%F7%BB%FA.dalvane.example&"));
    EXPECT_THAT(service.requests()[0],
                HasSubstr("Authorization: Basic " + client::base64Encode(user + ":" + password)));
}

// Each input has too few lines, an empty field, bytes the file cannot hold, an unknown provider,
// an empty service line, or a bad update or echo URL. Each must exit 3 with a --setup: message and
// leave Config.ini unchanged.
TEST_F(Updater, SetupRefusesWhatTheFileCannotHoldAndChangesNothing) {
    const std::string before = readBytes(config);
    for (const std::string& input :
         {std::string("host\nuser\n"), std::string("host\n\npw\n"),
          std::string("host\nuser\xff\xfe\npw\n"), std::string("host\n\xF0\x9F\x98\x80\npw\n"),
          std::string("host\nuser\npw\nnosuchprovider\n"), std::string("host\nuser\npw\n\n"),
          std::string("host\nuser\npw\nftp://files.example/u\nhttp://e.example/\n"),
          std::string("host\nuser\npw\nhttp://u.example/u?x=1\nhttp://e.example/\n"),
          std::string("host\nuser\npw\nnoip\n"),
          std::string("host\nuser\npw\nhttp://u.example/u\nnot an address\n")}) {
        SCOPED_TRACE(input);
        const ProcessResult r = run({"--setup"}, input);
        EXPECT_EQ(r.status, 3);
        EXPECT_THAT(r.err, HasSubstr("--setup:"));
    }
    EXPECT_EQ(readBytes(config), before);
}

// After the account, a provider's name or the update URL, then the echo page's URL where the
// service needs one: the keys go into [Service], next to what the file had there.
TEST_F(Updater, SetupTakesTheServiceAfterTheAccount) {
    struct Case {
        const char* name;
        std::string lines;  // after the account's three
        std::optional<std::string> provider, updateUrl, echoUrl;
    };
    const std::string echoUrl = echo.url("/dyndns/getip");
    const Case cases[] = {
        {"a provider without an echo page", "NoIP\n" + echoUrl + "\n", "noip", std::nullopt,
         echoUrl},
        {"a provider with one", "nsupdate\n", "nsupdate", std::nullopt, std::nullopt},
        {"the service's own pages", service.url("/dyndns/update") + "\n" + echoUrl + "\n",
         std::nullopt, service.url("/dyndns/update"), echoUrl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(config, "[Service]\r\nIPv6=off\r\nProvider=he\r\n");
        const ProcessResult setup = run({"--setup"}, "host.example\nalice\npw\n" + c.lines);
        ASSERT_EQ(setup.status, 0) << setup.err;
        EXPECT_THAT(setup.err, Not(HasSubstr("add your provider's addresses")));
        const settings::ServiceSettings saved = settings::loadService(config);
        EXPECT_EQ(saved.ipv6, "off");
        EXPECT_EQ(saved.provider.value_or(""), c.provider.value_or(""));
        EXPECT_EQ(saved.updateUrl.value_or(""), c.updateUrl.value_or(""));
        EXPECT_EQ(saved.echoUrl.value_or(""), c.echoUrl.value_or(""));
        EXPECT_EQ(settings::loadAccount(config).hostName, "host.example");
    }
    // The service's own pages are the ones an update then uses.
    const ProcessResult update = run({});
    EXPECT_EQ(update.status, 0) << update.out << update.err;
    EXPECT_EQ(service.requests().size(), 1u);

    // Three lines leave the service as it was.
    const std::string before = readBytes(config);
    // Given only the account's lines, setup leaves the file byte for byte as it was.
    ASSERT_EQ(run({"--setup"}, "host.example\nalice\npw\n").status, 0);
    EXPECT_EQ(readBytes(config), before);
}

// Without --config the program expects Config.ini beside itself. The build folder has none, so the
// run exits 3 and names that path.
TEST_F(Updater, InstalledLocationRuleAppliesWithoutConfigOption) {
    // The build tree is not the install directory: the file beside the program is the one used.
    const ProcessResult r = runWithoutConfigOption({"--dry-run"});
    EXPECT_EQ(r.status, 3);
    EXPECT_THAT(r.err, HasSubstr(std::filesystem::path(DALVANE_UPDATER).parent_path().string() +
                                 "/Config.ini"));
}

// The password must never be printed, neither plain nor in Base64, whether alone or as
// user:password. The runs cover each outcome, a held name, a dry run and a refused connection. It
// must still reach the service in the Authorization header.
TEST_F(Updater, NothingPrintedEverHoldsThePassword) {
    const std::string password = "S3cret-pw";
    const std::string forbidden[] = {password, client::base64Encode(password),
                                     client::base64Encode("alice:" + password)};
    testsupport::RefusingPort refusing;
    std::string everything;
    for (const std::string& reply : {ok("good"), ok("badauth"), status("401 Unauthorized"),
                                     status("500 Oops"), ok("nohost")}) {
        service.replyFromNowOn(reply);
        const ProcessResult r = run({});
        everything += r.out + r.err;
    }
    everything += run({"--if-changed"}).out;  // held back
    everything += run({"--dry-run"}).out;
    writeConfig("myhost.dalvane.example", "alice", password,
                testsupport::serviceSection(refusing.url("/u"), echo.url("/e")));
    const ProcessResult refused = run({});
    everything += refused.out + refused.err;

    for (const std::string& secret : forbidden) EXPECT_THAT(everything, Not(HasSubstr(secret)));
    ASSERT_FALSE(service.requests().empty());
    EXPECT_THAT(service.requests()[0],
                HasSubstr("Authorization: Basic " + client::base64Encode("alice:" + password)));
}

// Two names in one run: each gets its own request and line, and the exit status sums them up.
TEST_F(Updater, ExitStatusSumsUpTheOutcomesOfSeveralNames) {
    struct Case {
        const char* name;
        std::string a, b;  // each name's reply
        int status;
    };
    const Case cases[] = {
        {"both good", ok("good 203.0.113.7"), ok("nochg 203.0.113.7"), 0},
        {"one refused credentials", ok("good 203.0.113.7"), ok("badauth"), 1},
        {"credentials over a failure", status("500 Oops"), status("401 Unauthorized"), 1},
        {"one failed", ok("good 203.0.113.7"), status("500 Oops"), 4},
        {"one held", ok("nochg 203.0.113.7"), ok("nohost"), 4},
        {"both failed", status("500 Oops"), status("500 Oops"), 2},
    };
    writeConfig(" a.example , b.example,", "alice", "S3cret-pw");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.scriptFromNowOn(
            testsupport::replyPerHostName({{"a.example", c.a}, {"b.example", c.b}}));
        const std::size_t before = service.requests().size();
        const ProcessResult r = run({});
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(service.requests().size(), before + 2);
        EXPECT_THAT(r.out, HasSubstr(" a.example -> 203.0.113.7 ("));
        EXPECT_THAT(r.out, HasSubstr(" b.example -> 203.0.113.7 ("));
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
    }
}

// Adds a second echo page that answers over IPv6, with a trailing line break.
class BothFamilies : public Updater {
protected:
    FakeServer echo6;

    void SetUp() override {
        Updater::SetUp();
        echo6.replyFromNowOn(ok("2001:db8::7\n"));
    }
    // Writes the fake servers, EchoUrl6 on the IPv6 page, then the extra keys.
    void useStyle(const std::string& extra) {
        writeConfig("myhost.dalvane.example", "alice", "S3cret-pw",
                    testsupport::serviceSection(service.url("/u"), echo.url("/e")) +
                        "EchoUrl6=" + echo6.url("/e6", client::Family::V6) + "\r\n" + extra);
    }
    // Each request's query: from the question mark up to the space before the protocol.
    std::vector<std::string> queries() const {
        std::vector<std::string> q;
        for (const std::string& r : service.requests()) {
            const std::size_t start = r.find('?');
            q.push_back(r.substr(start, r.find(' ', start) - start));
        }
        return q;
    }
};

// With the separate style, the IPv4 request goes first, then the IPv6 one. The echo counts go 1,
// 1, 2, 3, 3 and the IPv6 ones 1, 2, 2, 2, because each flag or style skips the lookups it does
// not need. The list style puts both addresses in the fifth request.
TEST_F(BothFamilies, EachFamilyIsLookedUpOnItsOwnEchoPageAndSentInTheStyle) {
    useStyle("IPv6=echo\r\nIPv6Style=separate\r\n");
    ProcessResult r = run({});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(queries(), testing::ElementsAre(HasSubstr("&myip=203.0.113.7&"),
                                                HasSubstr("&myip=2001:db8::7&")));
    EXPECT_THAT(r.out, HasSubstr("myhost.dalvane.example -> 203.0.113.7 ("));
    EXPECT_THAT(r.out, HasSubstr("myhost.dalvane.example -> 2001:db8::7 ("));
    // Each family's lookup travels over that family only.
    EXPECT_THAT(echo.requestFamilies(), testing::ElementsAre(client::Family::V4));
    EXPECT_THAT(echo6.requestFamilies(), testing::ElementsAre(client::Family::V6));

    // -4 and -6 limit the run to one family, lookup included.
    r = run({"-6"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(echo.requests().size(), 1u);
    EXPECT_EQ(echo6.requests().size(), 2u);
    ASSERT_EQ(service.requests().size(), 3u);
    EXPECT_THAT(queries()[2], HasSubstr("&myip=2001:db8::7&"));
    EXPECT_EQ(run({"-4"}).status, 0);
    EXPECT_EQ(echo6.requests().size(), 2u);
    EXPECT_THAT(queries()[3], HasSubstr("&myip=203.0.113.7&"));

    useStyle("IPv6=echo\r\nIPv6Style=list\r\n");
    EXPECT_EQ(run({}).status, 0);
    ASSERT_EQ(service.requests().size(), 5u);
    EXPECT_THAT(queries()[4], HasSubstr("203.0.113.7"));
    EXPECT_THAT(queries()[4], HasSubstr("2001:db8::7"));

    useStyle("IPv4=off\r\nIPv6=echo\r\nIPv6Style=list\r\n");
    EXPECT_EQ(run({}).status, 0);
    EXPECT_EQ(echo.requests().size(), 3u) << "IPv4=off still looked the address up";
    EXPECT_THAT(queries().back(), Not(HasSubstr("203.0.113.7")));
}

// A lookup that fails sends nothing for its family: with separate requests the other family
// still goes; where one request carries both, the name's request stays unsent and says why.
TEST_F(BothFamilies, AFailedLookupSendsNothingForItsFamily) {
    struct Case {
        const char* style;
        std::string echo6Reply;
        int status;
        std::size_t requests;
        std::string line;
    };
    const Case cases[] = {
        {"separate", ok("203.0.113.9"), 4, 1, "is not a global IPv6 address: '203.0.113.9'"},
        {"separate", ok("fe80::1"), 4, 1, "is not a global IPv6 address: 'fe80::1'"},
        {"list", status("503 Busy"), 2, 0,
         "not sent: myhost.dalvane.example -> 203.0.113.7: the service takes both addresses in "
         "one request, and the IPv6 lookup failed"},
        {"myipv6", ok(""), 2, 0, "the IPv6 lookup failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.style) + " " + c.echo6Reply);
        useStyle("IPv6=echo\r\nIPv6Style=" + std::string(c.style) + "\r\n");
        echo6.replyFromNowOn(c.echo6Reply);
        const std::size_t before = service.requests().size();
        const ProcessResult r = run({});
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(service.requests().size(), before + c.requests);
        EXPECT_THAT(r.out, HasSubstr(c.line));
        // No request may carry an empty myip.
        for (const std::string& q : queries()) EXPECT_THAT(q, Not(HasSubstr("myip=&")));
    }
}

// Each address given on the command line goes to its own family, whatever order they come in, and
// the IPv4 request is still sent first.
TEST_F(BothFamilies, AddressGivenOncePerFamilyIsPublishedWithoutLookups) {
    useStyle("IPv6=echo\r\nIPv6Style=separate\r\n");
    const ProcessResult r = run({"--address", "2001:db8::9", "--address", "203.0.113.9"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(echo.connections() + echo6.connections(), 0);
    EXPECT_THAT(queries(), testing::ElementsAre(HasSubstr("&myip=203.0.113.9&"),
                                                HasSubstr("&myip=2001:db8::9&")));
}

// A hold is news once: --quiet says it at the first held run, the exit status at every run.
TEST_F(Updater, QuietSaysAHoldOnceAndTheStatusEveryTime) {
    service.replyFromNowOn(ok("nohost"));
    ProcessResult r = run({"--if-changed", "--quiet"});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.out, HasSubstr("(nohost)"));
    r = run({"--if-changed", "--quiet"});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.out, HasSubstr("held back:"));
    r = run({"--if-changed", "--quiet"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(run({"--if-changed"}).out, HasSubstr("held back:")) << "said only under --quiet";
    EXPECT_EQ(service.requests().size(), 1u);
}

// The window's click publishes 0.0.0.0: the next --if-changed run must not think the service
// still has the address the updater sent before.
TEST_F(Updater, AWindowSendOfAnotherAddressMakesTheNextIfChangedRunSend) {
    EXPECT_EQ(run({"--if-changed"}).status, 0);
    EXPECT_THAT(run({"--if-changed"}).out, HasSubstr("unchanged:"));
    {
        flow::UpdateState state(statePath());
        std::string problem;
        ASSERT_TRUE(state.lock(5, problem)) << problem;
        state.load();
        client::UpdateOutcome good;
        good.kind = client::UpdateOutcome::Kind::Good;
        good.replyText = "good 0.0.0.0";
        flow::recordWindowSend(state, "myhost.dalvane.example", service.url("/dyndns/update"),
                               client::Family::V4, "0.0.0.0", good, std::time(nullptr));
        ASSERT_TRUE(state.save(problem)) << problem;
    }
    const ProcessResult r = run({"--if-changed"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, Not(HasSubstr("unchanged:")));
    EXPECT_EQ(service.requests().size(), 2u);
}

// A provider preset speaks the dyndns2 protocol: only its parameters go, and a reply counts only
// by the word at the start of its first line, where the window's rule would find "good" anywhere.
TEST_F(Updater, AProviderPresetReadsEachNamesReplyByItsFirstWord) {
    writeConfig("a.example,b.example", "alice", "S3cret-pw",
                testsupport::serviceSection(service.url("/nic/update"), echo.url("/e")) +
                    "Provider=noip\r\n");
    service.scriptFromNowOn(testsupport::replyPerHostName(
        {{"a.example", ok("good 203.0.113.7\n")}, {"b.example", ok("<p>all good</p>")}}));
    const ProcessResult r = run({});
    EXPECT_EQ(r.status, 4) << r.out << r.err;
    ASSERT_EQ(service.requests().size(), 2u);
    EXPECT_THAT(
        service.requests()[0],
        testing::StartsWith("GET /nic/update?hostname=a.example&myip=203.0.113.7 HTTP/1.1\r\n"));
    EXPECT_THAT(r.out, HasSubstr(kFailed + " b.example -> 203.0.113.7 (<p>all good</p>)"));
    EXPECT_THAT(r.err, Not(HasSubstr("add your provider's addresses")));
}

}  // namespace
