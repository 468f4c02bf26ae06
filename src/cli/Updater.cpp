#include "cli/Updater.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Options.h"
#include "cli/Terminal.h"
#include "cli/UpdateState.h"
#include "client/AddressLookup.h"
#include "client/HttpClient.h"
#include "client/Service.h"
#include "client/UpdateFlow.h"
#include "settings/ConfigLocation.h"
#include "settings/Settings.h"

namespace cli {

namespace {

using Kind = client::UpdateOutcome::Kind;

constexpr const char* kProgram = "dalvane-ddns-update";
// Room for one request per step of a run (lookup and update, 60 s each) before a second run
// stops waiting for the first.
constexpr int kLockWaitSeconds = 150;
constexpr std::int64_t kWaitAfterFailure = 5 * 60;
constexpr std::int64_t kWaitAfterTrouble = 30 * 60;
// Longest stretch of a reply quoted in a line of output or kept in the state.
constexpr std::size_t kQuoteLimit = 200;

// Replies after which the service wants a person to act before it hears from us again.
constexpr const char* kHoldReplies[] = {"nohost",   "notfqdn", "numhost", "abuse",
                                        "badagent", "badsys",  "!donator"};
// Trouble on the service's side: it asks for a longer pause.
constexpr const char* kTroubleReplies[] = {"911", "dnserr"};

// A configuration or usage problem: the message, and the exit status it ends the run with.
struct Stop {
    std::string message;
    int status = kUsageOrConfiguration;
};

// Whether word stands in text between white space (or at either end).
bool hasWord(std::string_view text, std::string_view word) {
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    for (std::size_t start = text.find_first_not_of(kSpace); start != std::string_view::npos;) {
        const std::size_t end = text.find_first_of(kSpace, start);
        if (text.substr(start, end - start) == word) return true;
        start = text.find_first_not_of(kSpace, end);
    }
    return false;
}

template <std::size_t N>
bool hasAnyWord(const std::string& text, const char* const (&words)[N]) {
    for (const char* word : words) {
        if (hasWord(text, word)) return true;
    }
    return false;
}

std::string quote(const std::string& text) { return "'" + text + "'"; }

std::string localTime(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char buffer[64];
    if (!::localtime_r(&t, &parts) ||
        std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M", &parts) == 0) {
        return std::to_string(seconds);
    }
    return buffer;
}

std::string ago(std::int64_t seconds) {
    if (seconds < 2 * 3600) return std::to_string(seconds / 60) + " minutes ago";
    if (seconds < 2 * 86400) return std::to_string(seconds / 3600) + " hours ago";
    return std::to_string(seconds / 86400) + " days ago";
}

class Run {
public:
    explicit Run(const Options& options) : options_(options) {}

    int update();
    int setup();

private:
    struct Account {
        std::string hostName, userName, password;
    };

    void say(const std::string& line) const {
        if (!options_.quiet) sayFailure(line);
    }
    // A failure's outcome line goes out even with --quiet.
    static void sayFailure(const std::string& line) {
        print(stdout, line + '\n');
        std::fflush(stdout);
    }
    static void warn(const std::string& message) {
        print(stderr, std::string(kProgram) + ": " + message + '\n');
    }

    settings::ConfigLocation location() const;
    void warnIfOthersCanRead(const std::string& path) const;
    Account readAccount(const std::string& path) const;
    std::string serviceUrl(const std::string& path, const std::optional<std::string>& value,
                           const char* key, const char* example) const;
    std::optional<std::string> lookUp(const std::string& echoUrl, std::string& failure) const;
    int report(const client::UpdateOutcome& outcome, const Account& account,
               const std::string& address, const std::string& configPath) const;
    static void record(HostState& state, const client::UpdateOutcome& outcome,
                       const Account& account, const std::string& address, std::int64_t now);
    std::optional<int> holdBack(const HostState& state, const Account& account,
                                const std::string& configPath, std::int64_t now) const;

    const Options& options_;
    Terminal terminal_;
};

settings::ConfigLocation Run::location() const {
    if (options_.configFile) return {*options_.configFile, false};
    return settings::locateConfig(settings::executableDir());
}

void Run::warnIfOthersCanRead(const std::string& path) const {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && (status.st_mode & (S_IRGRP | S_IROTH))) {
        warn("warning: " + path +
             " holds your password, and other users can read it. Make it private with: chmod "
             "600 '" +
             path + "'");
    }
}

Run::Account Run::readAccount(const std::string& path) const {
    const settings::StoredAccount stored = settings::loadAccount(path);
    using File = settings::StoredAccount::File;
    if (stored.file == File::Missing) {
        throw Stop{path + ": no settings file there. Enter the account with '" +
                   std::string(kProgram) + " --setup', or save it from the window."};
    }
    if (stored.file == File::Unreadable) {
        throw Stop{path +
                   ": the settings file cannot be read. Check that it is a file and that "
                   "you may read it."};
    }
    std::vector<std::string> lacking;
    const std::pair<const char*, const std::optional<std::string>*> keys[] = {
        {"UsernameAll", &stored.hostName},
        {"Username", &stored.userName},
        {"Password", &stored.password},
    };
    for (const auto& [name, value] : keys) {
        if (!*value || (*value)->empty()) lacking.push_back(name);
    }
    if (!lacking.empty()) {
        std::string names;
        for (const std::string& name : lacking) names += (names.empty() ? "" : ", ") + name;
        throw Stop{path + ": the [DnsInfo] section lacks " + names + ". Enter the account with '" +
                   std::string(kProgram) + " --setup'."};
    }
    return {*stored.hostName, *stored.userName, *stored.password};
}

std::string Run::serviceUrl(const std::string& path, const std::optional<std::string>& value,
                            const char* key, const char* example) const {
    if (!value || value->empty()) {
        throw Stop{path + ": the [Service] section has no " + std::string(key) +
                   ". The built-in address is a placeholder that reaches no service; add your "
                   "provider's, for example " +
                   key + "=" + example};
    }
    if (!client::isServiceUrl(*value)) {
        throw Stop{path + ": [Service] " + key +
                   " is not an http:// or https:// URL with a host "
                   "and a path only (no query, fragment or user name): " +
                   quote(terminal_.fromGbk(clip(*value, kQuoteLimit)))};
    }
    return *value;
}

std::optional<std::string> Run::lookUp(const std::string& echoUrl, std::string& failure) const {
    client::HttpClient http(client::lookupClientOptions());
    const client::LookupOutcome outcome = client::lookUpAddress(http, echoUrl);
    if (outcome.failure) {
        const client::HttpFailure& failed = *outcome.failure;
        failure = failed.statusLine.empty() ? failed.message
                                            : failed.statusLine + " (" + failed.message + ")";
        return std::nullopt;
    }
    const std::string address = client::trimControl(outcome.body);
    if (isIpv4(address)) return address;
    // A captive portal's login page, a proxy's error page: say what came instead.
    failure = outcome.body.empty() ? "the echo page's reply is empty"
                                   : "the echo page's reply is not an IPv4 address: " +
                                         quote(terminal_.fromGbk(clip(address, kQuoteLimit)));
    return std::nullopt;
}

void Run::record(HostState& state, const client::UpdateOutcome& outcome, const Account& account,
                 const std::string& address, std::int64_t now) {
    state.wait = HostState::Wait::None;
    state.heldStatus = 0;
    state.heldReply.clear();
    state.heldAccount.clear();
    state.heldTime = 0;
    switch (outcome.kind) {
        case Kind::Good:
        case Kind::NoChange:
            state.goodAddress = address;
            state.goodTime = now;
            return;
        case Kind::BadAuth:
            state.heldStatus = kWrongCredentials;
            break;
        case Kind::Reply:
        case Kind::NoReply:
            if (!outcome.failure && hasAnyWord(outcome.replyText, kHoldReplies)) {
                state.heldStatus = kFailed;
            } else {
                state.wait = !outcome.failure && hasAnyWord(outcome.replyText, kTroubleReplies)
                                 ? HostState::Wait::AfterTrouble
                                 : HostState::Wait::AfterFailure;
                state.failTime = now;
                return;
            }
            break;
    }
    state.heldReply = clip(outcome.replyText, kQuoteLimit);
    state.heldAccount = accountHash(account.hostName, account.userName, account.password);
    state.heldTime = now;
}

std::optional<int> Run::holdBack(const HostState& state, const Account& account,
                                 const std::string& configPath, std::int64_t now) const {
    if (state.heldStatus != 0 &&
        sameAccount(state.heldAccount, account.hostName, account.userName, account.password)) {
        sayFailure("held back: on " + localTime(state.heldTime) + " the service answered " +
                   quote(terminal_.fromGbk(state.heldReply)) + " for " +
                   terminal_.fromGbk(account.hostName) +
                   ", which resending cannot fix. Nothing is sent until the host name, user name "
                   "or password in " +
                   configPath + " changes (" + kProgram + " --setup).");
        return state.heldStatus;
    }
    if (state.wait != HostState::Wait::None) {
        const bool trouble = state.wait == HostState::Wait::AfterTrouble;
        const std::int64_t pause = trouble ? kWaitAfterTrouble : kWaitAfterFailure;
        const std::int64_t since = now - state.failTime;
        if (since >= 0 && since < pause) {
            sayFailure("waiting: the last update of " + terminal_.fromGbk(account.hostName) +
                       (trouble ? " met trouble on the service's side" : " failed") + " at " +
                       localTime(state.failTime) + "; the next one is sent after " +
                       localTime(state.failTime + pause) + " (or now with --force).");
            return kFailed;
        }
    }
    return std::nullopt;
}

int Run::report(const client::UpdateOutcome& outcome, const Account& account,
                const std::string& address, const std::string& configPath) const {
    const std::string target = terminal_.fromGbk(account.hostName) + " -> " + address;
    std::string reply = terminal_.fromGbk(clip(outcome.replyText, kQuoteLimit));
    if (outcome.kind == Kind::NoReply) reply = "no reply: " + outcome.failure->message;
    const std::string details = " " + target + (reply.empty() ? "" : " (" + reply + ")");

    switch (outcome.kind) {
        case Kind::Good:
            say(terminal_.show(client::outcomeText(outcome)) + details);
            return kPointsAtAddress;
        case Kind::NoChange:
            say("unchanged: the service already had this address." + details);
            return kPointsAtAddress;
        case Kind::BadAuth:
            sayFailure(terminal_.show(client::outcomeText(outcome)) + details);
            warn("the service refused the user name or password in " + configPath +
                 ". Correct them with '" + kProgram + " --setup'.");
            return kWrongCredentials;
        case Kind::Reply:
        case Kind::NoReply:
            break;
    }
    sayFailure(terminal_.show(client::outcomeText(outcome)) + details);
    return kFailed;
}

int Run::update() {
    const settings::ConfigLocation config = location();
    warnIfOthersCanRead(config.path);
    const Account account = readAccount(config.path);
    const settings::ServiceSettings service = settings::loadService(config.path);
    const std::string updateUrl =
        serviceUrl(config.path, service.updateUrl, settings::kUpdateUrlKey,
                   "https://members.provider.example/nic/update");
    std::optional<std::string> echoUrl;
    if (!options_.address) {
        echoUrl = serviceUrl(config.path, service.echoUrl, settings::kEchoUrlKey,
                             "https://checkip.provider.example/");
    }

    // The state is read and written under its lock, so a second run at the same moment waits and
    // then sees what this one learnt.
    std::optional<UpdateState> state;
    HostState host;
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    if (!options_.dryRun) {
        const std::string statePath = UpdateState::defaultPath();
        std::string problem;
        if (statePath.empty()) {
            problem = "no home folder to keep the state in";
        } else {
            state.emplace(statePath);
            if (state->lock(kLockWaitSeconds, problem)) {
                state->load();
                host = state->get(account.hostName, updateUrl);
            } else {
                state.reset();
            }
        }
        if (!state) {
            if (options_.ifChanged && !options_.force) {
                warn("--if-changed cannot tell what was sent before: " + problem);
                return kFailed;
            }
            warn("warning: this update is not remembered: " + problem);
        }
    }
    const bool skipAllowed = options_.ifChanged && !options_.force && !options_.dryRun;
    if (skipAllowed) {
        if (auto status = holdBack(host, account, config.path, now)) return *status;
    }

    std::string address;
    if (options_.address) {
        address = *options_.address;
    } else {
        std::string failure;
        const auto found = lookUp(*echoUrl, failure);
        if (!found) {
            sayFailure(terminal_.show(client::lookupFailedText()) + " " + *echoUrl + ": " +
                       failure);
            return kFailed;
        }
        address = *found;
    }

    if (skipAllowed && host.goodAddress == address && host.goodTime > 0) {
        const std::int64_t age = now - host.goodTime;
        if (age >= 0 && age < std::int64_t(options_.maxAgeDays) * 86400) {
            say("unchanged: " + terminal_.fromGbk(account.hostName) + " -> " + address +
                ", accepted " + ago(age) + "; no update sent.");
            return kPointsAtAddress;
        }
    }

    client::HttpClient http(client::updateClientOptions());
    if (options_.dryRun) {
        http.setCredentials(account.userName, account.password);
        const std::string url = client::buildUpdateUrl(updateUrl, account.hostName, address);
        const auto request = http.preview(url);
        if (!request) {
            sayFailure("the update URL cannot be sent: " + url);
            return kFailed;
        }
        say("dry run: would send to " + updateUrl + ":");
        say(terminal_.fromGbk(*request));
        return kPointsAtAddress;
    }

    const client::UpdateOutcome outcome = client::sendUpdate(
        http, {updateUrl, account.hostName, account.userName, account.password, address});
    record(host, outcome, account, address, now);
    if (state) {
        state->put(account.hostName, updateUrl, host);
        std::string problem;
        if (!state->save(problem)) warn("warning: this update is not remembered: " + problem);
    }
    return report(outcome, account, address, config.path);
}

int Run::setup() {
    const settings::ConfigLocation config = location();
    const bool interactive = Terminal::inputIsTerminal();
    const settings::StoredAccount stored = settings::loadAccount(config.path);

    struct Field {
        const char* prompt;
        const char* name;
        std::optional<std::string> current;
        bool echo;
    };
    const Field fields[] = {
        {"Host name", "host name", stored.hostName, true},
        {"User name", "user name", stored.userName, true},
        {"Password", "password", std::nullopt, false},
    };
    std::string values[3];
    for (int i = 0; i < 3; ++i) {
        const Field& field = fields[i];
        for (;;) {
            if (interactive) {
                print(stderr, field.prompt);
                if (field.current && !field.current->empty()) {
                    print(stderr, " [" + terminal_.fromGbk(*field.current) + "]");
                }
                print(stderr, ": ");
            }
            const std::optional<std::string> line = Terminal::readLine(field.echo);
            if (!line) {
                throw Stop{std::string("--setup: the input ended before the ") + field.name +
                           (interactive ? ""
                                        : "; give three lines: host name, user name, "
                                          "password")};
            }
            if (line->empty() && interactive && field.current && !field.current->empty()) {
                values[i] = *field.current;
                break;
            }
            if (line->empty()) {
                if (interactive) continue;
                throw Stop{std::string("--setup: the ") + field.name + " is empty"};
            }
            const std::optional<std::string> gbk = terminal_.toGbk(*line);
            if (!gbk) {
                throw Stop{std::string("--setup: the ") + field.name + " holds characters that " +
                           "the settings file cannot store (it keeps code page 936 text), or "
                           "that are not valid " +
                           terminal_.charset()};
            }
            values[i] = *gbk;
            break;
        }
    }

    try {
        if (!settings::saveSettings(config, {values[0], values[1], values[2]})) {
            throw Stop{config.path +
                       ": the host name and user name were saved, but not the "
                       "password: it holds characters that the settings file "
                       "cannot store."};
        }
    } catch (const settings::SaveError& error) {
        throw Stop{std::string(error.what()) + ". Nothing was changed."};
    }
    warnIfOthersCanRead(config.path);
    say("saved: " + config.path);
    const settings::ServiceSettings service = settings::loadService(config.path);
    if (!service.updateUrl || service.updateUrl->empty() || !service.echoUrl ||
        service.echoUrl->empty()) {
        // The updater sends nothing to the placeholder addresses, so say what is still missing.
        warn("note: before an update, add your provider's addresses to " + config.path +
             ", for example:\n  [Service]\n  UpdateUrl=https://members.provider.example/nic/update"
             "\n  EchoUrl=https://checkip.provider.example/");
    }
    return kPointsAtAddress;
}

}  // namespace

int run(int argc, char* argv[]) {
    const ParseResult parsed = parseOptions(argc, argv);
    if (!parsed.options) {
        print(stderr, std::string(kProgram) + ": " + parsed.error + "\nTry '" + kProgram +
                          " --help' for more information.\n");
        return kUsageOrConfiguration;
    }
    const Options& options = *parsed.options;
    try {
        switch (options.mode) {
            case Options::Mode::Help:
                print(stdout, helpText());
                return kPointsAtAddress;
            case Options::Mode::Version:
                print(stdout, versionText());
                return kPointsAtAddress;
            case Options::Mode::Setup:
                return Run(options).setup();
            case Options::Mode::Update:
                return Run(options).update();
        }
    } catch (const Stop& stop) {
        print(stderr, std::string(kProgram) + ": " + stop.message + '\n');
        return stop.status;
    } catch (const std::exception& error) {
        print(stderr, std::string(kProgram) + ": " + error.what() + '\n');
        return kFailed;
    }
    return kFailed;
}

}  // namespace cli
