#include "cli/Updater.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Options.h"
#include "cli/Terminal.h"
#include "cli/Text.h"
#include "client/AddressLookup.h"
#include "client/HttpClient.h"
#include "client/Service.h"
#include "client/ServiceConfig.h"
#include "client/UpdateFlow.h"
#include "flow/Lookup.h"
#include "flow/Plan.h"
#include "flow/UpdateRun.h"
#include "flow/UpdateState.h"
#include "settings/ConfigLocation.h"
#include "settings/Settings.h"

namespace cli {

namespace {

using Kind = flow::TargetOutcome::Kind;
using client::Family;

constexpr const char* kProgram = "dalvane-ddns-update";
// Room for the steps of a run (lookups and updates, 60 s each) before a second run stops waiting
// for the first.
constexpr int kLockWaitSeconds = 150;
// Longest stretch of a reply quoted in a line of output.
constexpr std::size_t kQuoteLimit = 200;
// TargetState::heldStatus of wrong credentials.
constexpr int kHeldCredentials = 1;

// A configuration or usage problem: the message, and the exit status it ends the run with.
struct Stop {
    std::string message;
    int status = kUsageOrConfiguration;
};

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
    std::string serviceUrl(const std::string& path, const std::string& value, const char* key,
                           const char* example) const;
    client::ServiceConfig readService(const std::string& path) const;
    std::vector<Family> families(const client::ServiceConfig& service,
                                 const std::string& path) const;
    std::optional<std::string> lookUp(Family family, const client::ServiceConfig& service,
                                      const std::optional<std::string>& previous) const;
    void dryRun(const client::ServiceConfig& service, const flow::Plan& plan,
                const Account& account) const;
    void report(const flow::TargetOutcome& outcome, const std::string& configPath,
                std::int64_t now) const;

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

std::string Run::serviceUrl(const std::string& path, const std::string& value, const char* key,
                            const char* example) const {
    if (value.empty()) {
        throw Stop{path + ": the [Service] section has no " + std::string(key) +
                   ". The built-in address is a placeholder that reaches no service; add your "
                   "provider's, for example " +
                   key + "=" + example};
    }
    if (!client::isServiceUrl(value)) {
        throw Stop{path + ": [Service] " + key +
                   " is not an http:// or https:// URL with a host "
                   "and a path only (no query, fragment or user name): " +
                   quote(terminal_.fromGbk(clip(value, kQuoteLimit)))};
    }
    return value;
}

client::ServiceConfig Run::readService(const std::string& path) const {
    client::ServiceConfig service = client::resolveServiceConfig(settings::loadService(path));
    if (!service.problems.empty()) {
        std::string message = path + _(": the [Service] section has a value that cannot be used:");
        for (const auto& problem : service.problems) {
            message += "\n  " + problem.key + "=" +
                       terminal_.fromGbk(clip(problem.value, kQuoteLimit)) + ": " + problem.reason;
        }
        throw Stop{message};
    }
    return service;
}

std::vector<Family> Run::families(const client::ServiceConfig& service,
                                  const std::string& path) const {
    std::vector<Family> on;
    if (options_.ipv4Address || options_.ipv6Address) {
        // The addresses given are the whole run: nothing is looked up.
        if (options_.ipv4Address) on.push_back(Family::V4);
        if (options_.ipv6Address) on.push_back(Family::V6);
    } else {
        if (service.ipv4 == client::Ipv4Source::Echo) on.push_back(Family::V4);
        if (service.ipv6.kind != client::Ipv6Source::Kind::Off) on.push_back(Family::V6);
    }
    if (options_.onlyFamily != Family::Any) {
        if (std::find(on.begin(), on.end(), options_.onlyFamily) == on.end()) {
            throw Stop{path + (options_.onlyFamily == Family::V4
                                   ? _(": -4 asks for IPv4, which [Service] IPv4=off turns off")
                                   : _(": -6 asks for IPv6, which [Service] IPv6 leaves off (set "
                                       "IPv6=echo or IPv6=interface)"))};
        }
        on = {options_.onlyFamily};
    }
    if (on.size() == 2 && service.ipv6Style == client::Ipv6Style::Unset) {
        throw Stop{path + _(": two addresses need [Service] IPv6Style (list, myipv6 or separate) "
                            "to say how the service takes them")};
    }
    return on;
}

std::optional<std::string> Run::lookUp(Family family, const client::ServiceConfig& service,
                                       const std::optional<std::string>& previous) const {
    const flow::Lookup found = flow::lookUp(family, service, previous);
    if (found.address) return found.address;
    using Failure = flow::Lookup::Failure;
    std::string failure;
    switch (found.failure) {
        case Failure::Request:
            failure = found.detail;
            break;
        case Failure::Empty:
            failure = _("the echo page's reply is empty");
            break;
        case Failure::NotAnAddress:
            // A captive portal's login page, a proxy's error page: say what came instead.
            failure = std::string(family == Family::V6
                                      ? _("the echo page's reply is not a global IPv6 address: ")
                                      : _("the echo page's reply is not an IPv4 address: ")) +
                      quote(terminal_.fromGbk(clip(found.detail, kQuoteLimit)));
            break;
        case Failure::NoSource:
            failure = _("no echo page is configured");
            break;
        case Failure::Interface:
            failure = found.detail;
            break;
        case Failure::None:
            break;
    }
    sayFailure(terminal_.show(client::lookupFailedText()) + " " + found.source + ": " + failure);
    return std::nullopt;
}

void Run::dryRun(const client::ServiceConfig& service, const flow::Plan& plan,
                 const Account& account) const {
    client::HttpClient http(client::updateClientOptions());
    http.setCredentials(account.userName, account.password);
    for (const flow::Request& request : flow::requests(service, plan)) {
        if (request.url.empty()) {
            for (Family family : request.families) {
                flow::TargetOutcome unsent;
                unsent.hostName = request.hostName;
                unsent.family = family;
                unsent.address = plan.address(family).value_or("");
                unsent.kind = Kind::NotSent;
                unsent.hold = request.hold;
                unsent.missing = request.missing;
                report(unsent, {}, 0);
            }
            continue;
        }
        const auto preview = http.preview(request.url);
        if (!preview) {
            sayFailure(_("the update URL cannot be sent: ") + terminal_.fromGbk(request.url));
            continue;
        }
        say(_("dry run: would send to ") + service.updateUrl + ":");
        std::string_view rest = *preview;
        while (!rest.empty()) {
            const std::size_t end = rest.find("\r\n");
            const std::string_view line = rest.substr(0, end);
            if (!line.empty()) say(terminal_.fromGbk(line));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        }
    }
}

void Run::report(const flow::TargetOutcome& outcome, const std::string& configPath,
                 std::int64_t now) const {
    const std::string host = terminal_.fromGbk(outcome.hostName);
    const std::string target = host + " -> " + outcome.address;
    std::string reply = terminal_.fromGbk(clip(outcome.replyText, kQuoteLimit));
    if (outcome.kind == Kind::NoReply && outcome.failure) {
        reply = _("no reply: ") + outcome.failure->message;
    }
    const std::string details = " " + target + (reply.empty() ? "" : " (" + reply + ")");
    client::UpdateOutcome asSent;
    switch (outcome.kind) {
        case Kind::Good:
            asSent.kind = client::UpdateOutcome::Kind::Good;
            say(terminal_.show(client::outcomeText(asSent)) + details);
            return;
        case Kind::NoChange:
            say(_("unchanged: the service already had this address.") + details);
            return;
        case Kind::BadAuth:
            asSent.kind = client::UpdateOutcome::Kind::BadAuth;
            sayFailure(terminal_.show(client::outcomeText(asSent)) + details);
            return;
        case Kind::Reply:
        case Kind::NoReply:
            asSent.kind = client::UpdateOutcome::Kind::Reply;
            sayFailure(terminal_.show(client::outcomeText(asSent)) + details);
            return;
        case Kind::NotSent:
            switch (outcome.hold) {
                case flow::Request::Hold::PartnerMissing:
                    // Said once per request, on the line of the family that has its address.
                    if (outcome.family == outcome.missing) return;
                    sayFailure(std::string(_("not sent: ")) + target + ": " +
                               _("the service takes both addresses in one request, and the ") +
                               client::familyName(outcome.missing) + _(" lookup failed"));
                    return;
                case flow::Request::Hold::StyleMissing:
                    sayFailure(std::string(_("not sent: ")) + host + ": " +
                               _("[Service] IPv6Style is not set"));
                    return;
                case flow::Request::Hold::NoAddress:
                case flow::Request::Hold::None:
                    // The failed lookup's line has said it.
                    return;
            }
            return;
        case Kind::Unchanged:
            say(_("unchanged: ") + target + _(", accepted ") + ago(now - outcome.state.goodTime) +
                _("; no update sent."));
            return;
        case Kind::Held:
            if (options_.quiet && outcome.saidBefore) return;
            sayFailure(_("held back: on ") + localTime(outcome.state.heldTime) +
                       _(" the service answered ") +
                       quote(terminal_.fromGbk(outcome.state.heldReply)) + _(" for ") + host +
                       " (" + client::familyName(outcome.family) + ")" +
                       _(", which resending cannot fix. Nothing is sent until the host name, user "
                         "name or password in ") +
                       configPath + _(" changes (") + kProgram + " --setup).");
            return;
        case Kind::Waiting: {
            const bool trouble = outcome.state.wait == flow::TargetState::Wait::AfterTrouble;
            sayFailure(_("waiting: the last update of ") + host + " (" +
                       client::familyName(outcome.family) + ")" +
                       (trouble ? _(" met trouble on the service's side") : _(" failed")) +
                       _(" at ") + localTime(outcome.state.failTime) +
                       _("; the next one is sent after ") + localTime(outcome.waitUntil) +
                       _(" (or now with --force)."));
            return;
        }
    }
}

int Run::update() {
    const settings::ConfigLocation config = location();
    warnIfOthersCanRead(config.path);
    const Account account = readAccount(config.path);
    const std::vector<std::string> names = flow::hostNames(account.hostName);
    if (names.empty()) {
        throw Stop{config.path +
                   _(": [DnsInfo] UsernameAll holds no host name, only commas and "
                     "blanks. Enter the account with '") +
                   kProgram + " --setup'."};
    }
    client::ServiceConfig service = readService(config.path);
    service.updateUrl = serviceUrl(config.path, service.updateUrl, settings::kUpdateUrlKey,
                                   "https://members.provider.example/nic/update");
    flow::Plan plan;
    plan.hostNames = names;
    plan.families = families(service, config.path);
    plan.ipv4 = options_.ipv4Address;
    plan.ipv6 = options_.ipv6Address;
    const bool lookups = !options_.ipv4Address && !options_.ipv6Address;
    if (lookups && plan.covers(Family::V4)) {
        service.echoUrl = serviceUrl(config.path, service.echoUrl, settings::kEchoUrlKey,
                                     "https://checkip.provider.example/");
    }
    if (lookups && plan.covers(Family::V6) && service.ipv6.kind == client::Ipv6Source::Kind::Echo) {
        service.echoUrl6 = serviceUrl(config.path, service.echoUrl6, "EchoUrl6",
                                      "https://checkipv6.provider.example/");
    }

    // The state is read and written under its lock, so a second run at the same moment waits and
    // then sees what this one learnt.
    std::optional<flow::UpdateState> state;
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    if (!options_.dryRun) {
        const std::string statePath = flow::UpdateState::defaultPath();
        std::string problem;
        if (statePath.empty()) {
            problem = _("no home folder to keep the state in");
        } else {
            state.emplace(statePath);
            if (state->lock(kLockWaitSeconds, problem)) {
                state->load();
            } else {
                state.reset();
            }
        }
        if (!state) {
            if (options_.ifChanged && !options_.force) {
                warn(_("--if-changed cannot tell what was sent before: ") + problem);
                return kFailed;
            }
            warn(_("warning: this update is not remembered: ") + problem);
        }
    }

    if (lookups) {
        for (Family family : plan.families) {
            // An interface keeps the address published last while it stays usable.
            std::optional<std::string> previous;
            if (state) {
                const std::string& last =
                    state->get({names.front(), service.updateUrl, family}).goodAddress;
                if (!last.empty()) previous = last;
            }
            (family == Family::V6 ? plan.ipv6 : plan.ipv4) = lookUp(family, service, previous);
        }
    }
    if (options_.dryRun) {
        dryRun(service, plan, account);
        return plan.families.size() == std::size_t((plan.ipv4 ? 1 : 0) + (plan.ipv6 ? 1 : 0))
                   ? kPointsAtAddress
                   : kFailed;
    }

    client::HttpClient http(client::updateClientOptions());
    const flow::RunRules rules{options_.ifChanged && !options_.force, options_.maxAgeDays};
    const std::vector<flow::TargetOutcome> outcomes =
        flow::runUpdate(http, service, plan, {account.userName, account.password},
                        state ? &*state : nullptr, rules, now);
    if (state) {
        std::string problem;
        if (!state->save(problem)) warn(_("warning: this update is not remembered: ") + problem);
    }

    bool credentials = false;
    bool succeeded = false;
    bool failed = false;
    for (const flow::TargetOutcome& outcome : outcomes) {
        report(outcome, config.path, now);
        if (outcome.succeeded()) {
            succeeded = true;
        } else {
            failed = true;
        }
        if (outcome.kind == Kind::BadAuth ||
            (outcome.kind == Kind::Held && outcome.state.heldStatus == kHeldCredentials)) {
            credentials = true;
        }
    }
    if (std::any_of(outcomes.begin(), outcomes.end(),
                    [](const auto& o) { return o.kind == Kind::BadAuth; })) {
        warn(_("the service refused the user name or password in ") + config.path +
             _(". Correct them with '") + kProgram + " --setup'.");
    }
    if (credentials) return kWrongCredentials;
    if (failed) return succeeded ? kSomeFailed : kFailed;
    return kPointsAtAddress;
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
