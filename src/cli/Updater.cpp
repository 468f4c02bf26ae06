/*
 * Runs the command-line updater. run() parses the options, then prints the help or version text,
 * or builds a Run that either updates or sets up. An update reads the account and [Service]
 * settings and chooses the address families. It then locks and loads the saved state, looks up
 * public addresses unless they were given, sends the updates through the flow layer and reports
 * each target's outcome. Setup reads the host name, user name, password and service from standard
 * input, converts them to code page 936 and saves them. Configuration and usage problems are
 * thrown as Stop, which run() turns into a message on standard error and an exit status.
 */
#include "cli/Updater.h"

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
#include "client/HttpClient.h"
#include "client/Provider.h"
#include "client/Service.h"
#include "client/ServiceConfig.h"
#include "client/UpdateFlow.h"
#include "flow/Lookup.h"
#include "flow/Plan.h"
#include "flow/UpdateRun.h"
#include "flow/UpdateState.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "settings/ConfigLocation.h"
#include "settings/Settings.h"

namespace cli {

namespace {

using Kind = flow::TargetOutcome::Kind;
using client::Family;

// Prefixes every warning and error line, and is the command that messages tell the user to run
// with --setup.
constexpr const char* kProgram = "dalvane-ddns-update";
// Room for the steps of a run (lookups and updates, 60 s each) before a second run stops waiting
// for the first.
constexpr int kLockWaitSeconds = 150;
// Longest stretch of a reply quoted in a line of output.
constexpr std::size_t kQuoteLimit = 200;

// A configuration or usage problem: the message, and the exit status it ends the run with.
struct Stop {
    // Always a translated, terminal-ready text: core bytes inside it have already passed through
    // Terminal::fromGbk.
    std::string message;
    // Each throw in this file gives only the message, so every Stop ends the run with this
    // usage-or-configuration status.
    int status = kUsageOrConfiguration;
};

std::string quote(const std::string& text) { return "'" + text + "'"; }

// Formats Unix seconds as local time. When localtime_r fails or strftime writes nothing, it falls
// back to the bare number, so a value like 99999999999999 still prints as its digits.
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

// Picks the unit by size and truncates: under two hours counts minutes, under two days hours, else
// days. For example 7199 s gives "119 minutes ago", 7200 s "2 hours ago", and 172800 s "2 days
// ago". ngettext chooses the plural form from the same count that fills {1}.
std::string ago(std::int64_t seconds) {
    std::int64_t count = seconds / 86400;
    const char* pattern = nullptr;
    if (seconds < 2 * 3600) {
        count = seconds / 60;
        pattern =
            ::ngettext("{1} minute ago", "{1} minutes ago", static_cast<unsigned long>(count));
    } else if (seconds < 2 * 86400) {
        count = seconds / 3600;
        pattern = ::ngettext("{1} hour ago", "{1} hours ago", static_cast<unsigned long>(count));
    } else {
        pattern = ::ngettext("{1} day ago", "{1} days ago", static_cast<unsigned long>(count));
    }
    return fill(pattern, {std::to_string(count)});
}

// A failed request in the user's language: its step's name and, when it is one of the client's
// own, its detail; the system's text is shown as the system gave it.
std::string httpFailure(const client::HttpFailure& failure) {
    // An empty step marks a failure reported by the system, whose message is used untranslated.
    if (failure.step.empty()) return failure.message;
    // TRANSLATORS: {1} is a step of a request ("connect"), {2} what went wrong in it.
    const std::string detail =
        failure.detail.empty() ? std::string() : ::gettext(failure.detail.c_str());
    // The detail is looked up only when non-empty, because gettext("") returns the catalogue's
    // header and not a translation; the step name is looked up too.
    return fill(_("{1}: {2}"), {::gettext(failure.step.c_str()), detail});
}

// The known providers' names, for a prompt or a message.
std::string providerNames() {
    // Joins the names with ", " in the order client::providers() lists them, with no separator
    // before the first.
    std::string names;
    for (const client::Provider& provider : client::providers()) {
        names += (names.empty() ? "" : ", ") + std::string(provider.name);
    }
    return names;
}

// One Run serves one invocation, either update() or setup(). It keeps the options by reference, so
// the Options must outlive it, as they do in run().
class Run {
public:
    explicit Run(const Options& options) : options_(options) {}

    int update();
    int setup();

private:
    // Filled only by readAccount, which guarantees all three are present and non-empty.
    struct Account {
        std::string hostName, userName, password;
    };

    // Progress and success lines; --quiet silences them, while sayFailure lines still go out.
    void say(const std::string& line) const {
        if (!options_.quiet) sayFailure(line);
    }
    // A failure's outcome line goes out even with --quiet.
    static void sayFailure(const std::string& line) {
        print(stdout, line + '\n');
        // Flushing each line makes it appear at once even when standard output is a pipe or file,
        // keeping it in order with the warnings on standard error.
        std::fflush(stdout);
    }
    // Warnings go to standard error and ignore --quiet, so a silent timer run still records them.
    static void warn(const std::string& message) {
        print(stderr, std::string(kProgram) + ": " + message + '\n');
    }

    settings::ConfigLocation location() const;
    void warnIfOthersCanRead(const std::string& path) const;
    Account readAccount(const std::string& path) const;
    std::optional<std::string> ask(const std::string& prompt, const std::string& current,
                                   bool echo) const;
    std::optional<settings::ServiceKeys> askService(const settings::ServiceSettings& stored) const;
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
    // Built with the Run, so it reads the locale's character set then; setlocale must already have
    // been called.
    Terminal terminal_;
};

// A config file named on the command line wins; otherwise the location is derived from the
// executable's folder.
settings::ConfigLocation Run::location() const {
    if (options_.configFile) return {*options_.configFile, false};
    return settings::locateConfig(platform::executableDir());
}

// Only warns and never stops the run. update() calls it before reading the password, and setup()
// calls it after writing it.
void Run::warnIfOthersCanRead(const std::string& path) const {
    if (platform::othersCanRead(path)) {
        warn(fill(_("warning: {1} holds your password, and other users can read it. Make it "
                    "private with: chmod 600 '{1}'"),
                  {path}));
    }
}

// Rejects, in this order, a missing file, an unreadable file, and then any of the three keys that
// is absent or empty. All lacking keys are named in one message, so a file with only a user name
// lists the host name and password keys together.
Run::Account Run::readAccount(const std::string& path) const {
    const settings::StoredAccount stored = settings::loadAccount(path);
    using File = settings::StoredAccount::File;
    if (stored.file == File::Missing) {
        throw Stop{fill(_("{1}: no settings file there. Enter the account with '{2} --setup', "
                          "or save it from the window."),
                        {path, kProgram})};
    }
    if (stored.file == File::Unreadable) {
        throw Stop{fill(_("{1}: the settings file cannot be read. Check that it is a file and "
                          "that you may read it."),
                        {path})};
    }
    std::vector<std::string> lacking;
    // Pointers to the stored optionals avoid copying them. The array order fixes the order of
    // names in the message.
    const std::pair<const char*, const std::optional<std::string>*> keys[] = {
        {settings::kHostNameKey, &stored.hostName},
        {settings::kUserNameKey, &stored.userName},
        {settings::kPasswordKey, &stored.password},
    };
    for (const auto& [name, value] : keys) {
        if (!*value || (*value)->empty()) lacking.push_back(name);
    }
    if (!lacking.empty()) {
        std::string names;
        for (const std::string& name : lacking) names += (names.empty() ? "" : ", ") + name;
        throw Stop{fill(_("{1}: the [{4}] section lacks {2}. Enter the account with "
                          "'{3} --setup'."),
                        {path, names, kProgram, settings::kAccountSection})};
    }
    // Reached only when every key passed the check above, so each dereference has a value.
    return {*stored.hostName, *stored.userName, *stored.password};
}

// Returns the value unchanged when it is non-empty and passes client::isServiceUrl; otherwise it
// throws a Stop. The bad value is clipped to kQuoteLimit bytes and passed through fromGbk, so a
// long or control-laden setting stays on one line.
std::string Run::serviceUrl(const std::string& path, const std::string& value, const char* key,
                            const char* example) const {
    if (value.empty()) {
        throw Stop{fill(_("{1}: the [Service] section has no {2}. The built-in address is a "
                          "placeholder that reaches no service; add your provider's, for "
                          "example {2}={3}, or name your provider with '{4} --setup'."),
                        {path, key, example, kProgram})};
    }
    if (!client::isServiceUrl(value)) {
        throw Stop{fill(_("{1}: [Service] {2} is not an http:// or https:// URL with a host and "
                          "a path only (no query, fragment or user name): {3}"),
                        {path, key, quote(terminal_.fromGbk(clip(value, kQuoteLimit)))})};
    }
    return value;
}

// Throws a single Stop that lists every unusable [Service] value, one indented line each, with the
// key, the clipped value and the translated reason. It does not stop at the first problem.
client::ServiceConfig Run::readService(const std::string& path) const {
    client::ServiceConfig service = client::resolveServiceConfig(settings::loadService(path));
    if (!service.problems.empty()) {
        std::string message =
            fill(_("{1}: the [Service] section has a value that cannot be used:"), {path});
        for (const auto& problem : service.problems) {
            message += "\n  " + problem.key + "=" +
                       terminal_.fromGbk(clip(problem.value, kQuoteLimit)) + ": " +
                       translated(problem.why);
        }
        throw Stop{message};
    }
    return service;
}

// Explicit --address values decide the families on their own; otherwise the settings do. -4 or -6
// must name a family already in the set and then narrow it to that one. The result lists V4 before
// V6. For example, with IPv4=echo, IPv6=interface and IPv6Style unset, a plain run stops because
// two families need a style, while -6 leaves {V6} and passes.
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
            throw Stop{fill(options_.onlyFamily == Family::V4
                                ? _("{1}: -4 asks for IPv4, which [Service] IPv4=off turns off")
                                : _("{1}: -6 asks for IPv6, which [Service] IPv6 leaves off (set "
                                    "IPv6=echo or IPv6=interface)"),
                            {path})};
        }
        on = {options_.onlyFamily};
    }
    if (on.size() == 2 && service.ipv6Style == client::Ipv6Style::Unset) {
        throw Stop{fill(_("{1}: two addresses need [Service] IPv6Style (list, myipv6 or "
                          "separate) to say how the service takes them"),
                        {path})};
    }
    return on;
}

// Returns the looked-up address. On failure it prints one failure line, even with --quiet, and
// returns nullopt so the family's slot in the plan stays empty.
std::optional<std::string> Run::lookUp(Family family, const client::ServiceConfig& service,
                                       const std::optional<std::string>& previous) const {
    const flow::Lookup found = flow::lookUp(family, service, previous);
    if (found.address) return found.address;
    using Failure = flow::Lookup::Failure;
    std::string failure;
    switch (found.failure) {
        // With a status line the echo page answered with an error, and its own words are quoted;
        // with none, the request failed in the client or the system.
        case Failure::Request: {
            // A status line is the page's own word; any other failure is the system's.
            const std::string& statusLine = found.requestFailure.statusLine;
            failure = statusLine.empty() ? httpFailure(found.requestFailure)
                                         : fill(_("the echo page answered {1}"),
                                                {terminal_.fromGbk(clip(statusLine, kQuoteLimit))});
            break;
        }
        case Failure::Empty:
            failure = _("the echo page's reply is empty");
            break;
        case Failure::NotAnAddress:
            // A captive portal's login page, a proxy's error page: say what came instead.
            failure = fill(family == Family::V6
                               ? _("the echo page's reply is not a global IPv6 address: {1}")
                               : _("the echo page's reply is not an IPv4 address: {1}"),
                           {quote(terminal_.fromGbk(clip(found.detail, kQuoteLimit)))});
            break;
        case Failure::NoSource:
            failure = fill(_("no echo page is configured ({1})"), {found.detail});
            break;
        case Failure::Interface:
            failure = translated(found.why);
            break;
        // Not reached with an empty address in practice; it leaves the failure text empty.
        case Failure::None:
            break;
    }
    // TRANSLATORS: the window's message after a failed lookup.
    const std::string source = found.source == flow::kDefaultRouteInterface
                                   ? std::string(_(flow::kDefaultRouteInterface))
                                   : terminal_.fromGbk(found.source);
    // The line reads as the window's message, then where the address was sought, then why it
    // failed.
    sayFailure(std::string(_("could not get this machine's public address.")) + " " + source +
               ": " + failure);
    return std::nullopt;
}

// Builds the same requests a real run would and previews them without sending. A request with an
// empty URL is held back, and its targets are reported as not sent. A request the client cannot
// form gets a failure line. Each preview is printed line by line through fromGbk.
void Run::dryRun(const client::ServiceConfig& service, const flow::Plan& plan,
                 const Account& account) const {
    client::HttpClient http(client::updateClientOptions());
    http.setCredentials(account.userName, account.password);
    for (const flow::Request& request : flow::requests(service, plan)) {
        if (request.url.empty()) {
            for (const flow::TargetOutcome& unsent : flow::unsentOutcomes(request, plan)) {
                // The NotSent branch of report uses neither the settings path nor the time, so an
                // empty path and 0 are enough here.
                report(unsent, {}, 0);
            }
            continue;
        }
        const auto preview = http.preview(request.url);
        if (!preview) {
            sayFailure(
                fill(_("the update URL cannot be sent: {1}"), {terminal_.fromGbk(request.url)}));
            continue;
        }
        // The heading names the configured update URL; the preview lines below show the request
        // itself.
        say(fill(_("dry run: would send to {1}:"), {terminal_.fromGbk(service.updateUrl)}));
        std::string_view rest = *preview;
        while (!rest.empty()) {
            const std::size_t end = rest.find("\r\n");
            const std::string_view line = rest.substr(0, end);
            if (!line.empty()) say(terminal_.fromGbk(line));
            // Splits on CRLF. A last piece without CRLF is still printed, and empty lines, such as
            // the one ending the headers, are skipped.
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        }
    }
}

void Run::report(const flow::TargetOutcome& outcome, const std::string& configPath,
                 std::int64_t now) const {
    // What --quiet leaves unsaid is not worded either: a run from a timer that says nothing
    // never loads a catalogue.
    const bool success = outcome.kind == Kind::Good || outcome.kind == Kind::NoChange ||
                         outcome.kind == Kind::Unchanged;
    if (options_.quiet && success) return;
    const std::string host = terminal_.fromGbk(outcome.hostName);
    const std::string target = host + " -> " + outcome.address;
    std::string reply = terminal_.fromGbk(clip(outcome.replyText, kQuoteLimit));
    // A failure with no reply swaps the empty reply text for the request failure, worded as
    // httpFailure gives it.
    if (outcome.kind == Kind::NoReply && outcome.failure) {
        reply = fill(_("no reply: {1}"), {httpFailure(*outcome.failure)});
    }
    // The outcome's message as the window words it, then what it is about.
    const auto line = [&](const char* message) {
        return std::string(message) + " " + target + (reply.empty() ? "" : " (" + reply + ")");
    };
    const char* family = client::familyName(outcome.family);
    switch (outcome.kind) {
        case Kind::Good:
            // TRANSLATORS: the window's message after a successful update.
            say(line(_("updated: wait for the server to come online.")));
            return;
        case Kind::NoChange:
            say(line(_("unchanged: the service already had this address.")));
            return;
        case Kind::BadAuth:
            // TRANSLATORS: the window's message after the service refused the account.
            sayFailure(line(_("update failed: wrong user name or password.")));
            return;
        case Kind::Reply:
        case Kind::NoReply:
            // TRANSLATORS: the window's message after any other failed update.
            sayFailure(line(_("update failed: check that the settings are correct.")));
            return;
        case Kind::NotSent:
            switch (outcome.hold) {
                case flow::Request::Hold::PartnerMissing:
                    // Said once per request, on the line of the family that has its address.
                    if (outcome.family == outcome.missing) return;
                    sayFailure(fill(_("not sent: {1}: the service takes both addresses in one "
                                      "request, and the {2} lookup failed"),
                                    {target, client::familyName(outcome.missing)}));
                    return;
                case flow::Request::Hold::StyleMissing:
                    sayFailure(fill(_("not sent: {1}: [Service] IPv6Style is not set"), {host}));
                    return;
                // lookUp has already printed the failed lookup, so a second line would repeat it.
                case flow::Request::Hold::NoAddress:
                case flow::Request::Hold::None:
                    // The failed lookup's line has said it.
                    return;
            }
            return;
        case Kind::Unchanged:
            // TRANSLATORS: {2} is a time ago, such as "3 days ago".
            say(fill(_("unchanged: {1}, accepted {2}; no update sent."),
                     {target, ago(now - outcome.state.goodTime)}));
            return;
        case Kind::Held:
            // Under --quiet a held target that outcome.saidBefore marks is not repeated; without
            // --quiet the line always goes out.
            if (options_.quiet && outcome.saidBefore) return;
            // TRANSLATORS: {1} is a date and time, {2} the service's reply, {3} a host name,
            // {4} IPv4 or IPv6, {5} the settings file, {6} the program.
            sayFailure(fill(_("held back: on {1} the service answered {2} for {3} ({4}), which "
                              "resending cannot fix. Nothing is sent until the host name, user "
                              "name or password in {5} changes ({6} --setup)."),
                            {localTime(outcome.state.heldTime),
                             quote(terminal_.fromGbk(outcome.state.heldReply)), host, family,
                             configPath, kProgram}));
            return;
        case Kind::Waiting: {
            // Only the wording depends on the wait reason; both forms show the failure time and
            // the time after which sending resumes.
            const bool trouble = outcome.state.wait == flow::TargetState::Wait::AfterTrouble;
            // TRANSLATORS: {1} is a host name, {2} IPv4 or IPv6, {3} and {4} dates and times.
            sayFailure(fill(
                trouble ? _("waiting: the last update of {1} ({2}) met trouble on "
                            "the service's side at {3}; the next one is sent after "
                            "{4} (or now with --force).")
                        : _("waiting: the last update of {1} ({2}) failed at {3}; "
                            "the next one is sent after {4} (or now with --force)."),
                {host, family, localTime(outcome.state.failTime), localTime(outcome.waitUntil)}));
            return;
        }
    }
}

// Checks every configuration problem before the state lock or any network use: account, host
// names, service values, update URL, families and the echo URLs needed. It then takes the state,
// looks up addresses, and either previews the requests or sends them, saves the state and reports.
// The exit status is worked out from the outcomes.
int Run::update() {
    const settings::ConfigLocation config = location();
    warnIfOthersCanRead(config.path);
    const Account account = readAccount(config.path);
    const std::vector<std::string> names = flow::hostNames(account.hostName);
    // A UsernameAll holding nothing but separators yields no names, so there would be no target to
    // update.
    if (names.empty()) {
        throw Stop{fill(_("{1}: [DnsInfo] UsernameAll holds no host name, only commas and "
                          "blanks. Enter the account with '{2} --setup'."),
                        {config.path, kProgram})};
    }
    client::ServiceConfig service = readService(config.path);
    // The update URL is always required. Echo URLs are checked only when a lookup will use them:
    // EchoUrl when IPv4 is covered, EchoUrl6 only when IPv6 comes from an echo page. No echo URL
    // is checked when addresses are given.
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
    // One timestamp for the whole run, shared by the rules, the state, the outcomes and the "ago"
    // wording.
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    // A dry run never touches the state: no lock, no load, no save.
    if (!options_.dryRun) {
        const std::string statePath = flow::UpdateState::defaultPath();
        std::string problem;
        // Without a home folder there is no state path. The run then goes on unremembered, or
        // stops under --if-changed.
        if (statePath.empty()) {
            problem = _("no home folder to keep the state in");
        } else {
            state.emplace(statePath);
            // Waits up to kLockWaitSeconds for another run. On failure the state is dropped, and
            // problem says why.
            if (state->lock(kLockWaitSeconds, problem)) {
                state->load();
            } else {
                state.reset();
            }
        }
        if (!state) {
            // Without the state, --if-changed has nothing to compare against, so the run fails.
            // --force turns that rule off and lets the run proceed.
            if (options_.ifChanged && !options_.force) {
                warn(fill(_("--if-changed cannot tell what was sent before: {1}"), {problem}));
                return kFailed;
            }
            warn(fill(_("warning: this update is not remembered: {1}"), {problem}));
        }
    }

    // --force cancels --if-changed; maxAgeDays is passed on either way.
    const flow::RunRules rules{options_.ifChanged && !options_.force, options_.maxAgeDays};
    const flow::Account sender{account.userName, account.password};
    // When addresses were given there is nothing to look up; plan.ipv4 and plan.ipv6 already hold
    // them.
    if (lookups) {
        // A family whose every target is held back or waiting sends nothing whatever its
        // address: its echo page is not bothered.
        const std::vector<Family> resting =
            state ? flow::familiesAtRest(service, plan, sender, *state, rules, now)
                  : std::vector<Family>();
        for (Family family : plan.families) {
            if (std::find(resting.begin(), resting.end(), family) != resting.end()) continue;
            // The previous address is keyed by the first host name, the update URL and the family
            // only.
            const std::optional<std::string> previous =
                state ? flow::lastPublished(*state, {names.front(), service.updateUrl, family})
                      : std::nullopt;
            (family == Family::V6 ? plan.ipv6 : plan.ipv4) = lookUp(family, service, previous);
        }
    }
    if (options_.dryRun) {
        dryRun(service, plan, account);
        // The state is never loaded in a dry run, so no family rests. Success means every covered
        // family got an address. For example, families {V4, V6} with only IPv4 found give 1
        // against 2 and fail.
        return plan.families.size() == std::size_t((plan.ipv4 ? 1 : 0) + (plan.ipv6 ? 1 : 0))
                   ? kPointsAtAddress
                   : kFailed;
    }

    client::HttpClient http(client::updateClientOptions());
    const std::vector<flow::TargetOutcome> outcomes =
        flow::runUpdate(http, service, plan, sender, state ? &*state : nullptr, rules, now);
    if (state) {
        std::string problem;
        // The updates have already been sent, so a failed save only warns and does not change the
        // exit status.
        if (!state->save(problem)) {
            warn(fill(_("warning: this update is not remembered: {1}"), {problem}));
        }
    }

    // Every outcome is reported before the status is chosen. Wrong credentials, refused now or
    // held for them, rank above a partial failure, which ranks above a total failure. For example,
    // one Good and one Reply outcome give kSomeFailed. An empty outcome list counts as success.
    bool refused = false;
    bool heldForCredentials = false;
    bool succeeded = false;
    bool failed = false;
    for (const flow::TargetOutcome& outcome : outcomes) {
        report(outcome, config.path, now);
        if (outcome.succeeded()) {
            succeeded = true;
        } else {
            failed = true;
        }
        if (outcome.kind == Kind::BadAuth) refused = true;
        if (outcome.kind == Kind::Held && outcome.state.heldStatus == flow::kCredentialsHold) {
            heldForCredentials = true;
        }
    }
    if (refused) {
        warn(fill(_("the service refused the user name or password in {1}. Correct them with "
                    "'{2} --setup'."),
                  {config.path, kProgram}));
    }
    if (refused || heldForCredentials) return kWrongCredentials;
    if (failed) return succeeded ? kSomeFailed : kFailed;
    return kPointsAtAddress;
}

// Prompts only when standard input is a terminal, and on standard error, so piped input reads
// silently and standard output carries only results. The stored value is shown in brackets as the
// default.
std::optional<std::string> Run::ask(const std::string& prompt, const std::string& current,
                                    bool echo) const {
    const bool interactive = Terminal::inputIsTerminal();
    if (interactive) {
        std::string text = prompt;
        if (!current.empty()) text += " [" + terminal_.fromGbk(current) + "]";
        print(stderr, text + ": ");
    }
    return Terminal::readLine(echo);
}

// Returns nullopt only when non-interactive input ends before the service line, which leaves the
// stored service as it is. A known provider clears UpdateUrl and asks for an echo page only if the
// provider has none. A valid URL clears the provider and always asks for one. Anything else stops
// the setup.
std::optional<settings::ServiceKeys> Run::askService(
    const settings::ServiceSettings& stored) const {
    const bool interactive = Terminal::inputIsTerminal();
    const auto given = [](const std::optional<std::string>& value) {
        return value && !value->empty() ? *value : std::string();
    };
    const std::string storedProvider = given(stored.provider);
    const std::string current = !storedProvider.empty() ? storedProvider : given(stored.updateUrl);
    if (interactive) {
        print(stderr, fill(_("The service: a known provider ({1}), or your service's update "
                             "URL.\n"),
                           {providerNames()}));
    }
    std::string choice;
    for (;;) {
        const std::optional<std::string> line = ask(_("Service"), current, true);
        // Three lines give the account alone: the service stays as the file has it.
        if (!line && !interactive) return std::nullopt;
        if (!line) throw Stop{_("--setup: the input ended before the service")};
        // On a terminal an empty line keeps the stored provider or URL. With nothing stored it
        // asks again, while piped input stops.
        if (line->empty() && interactive && !current.empty()) {
            choice = current;
            break;
        }
        if (line->empty()) {
            if (interactive) continue;
            throw Stop{
                _("--setup: the service is empty; give a provider's name or an update "
                  "URL on the fourth line")};
        }
        choice = *line;
        break;
    }
    settings::ServiceKeys keys;
    bool askEcho = false;
    if (const client::Provider* provider = client::findProvider(choice)) {
        keys.provider = provider->name;
        keys.updateUrl = "";  // an UpdateUrl in the file would win over the provider's
        askEcho = !*provider->echoUrl;
    } else if (client::isServiceUrl(choice)) {
        keys.provider = "";
        keys.updateUrl = choice;
        askEcho = true;
    } else {
        // The choice is shown by converting it to GBK and back through fromGbk, so its control
        // bytes are escaped; "?" stands in when it has no GBK form.
        const std::optional<std::string> gbk = terminal_.toGbk(choice);
        throw Stop{
            fill(_("--setup: {1} is neither a known provider ({2}) nor an http:// or "
                   "https:// URL with a host and a path only (no query, fragment or user "
                   "name)"),
                 {quote(gbk ? terminal_.fromGbk(clip(*gbk, kQuoteLimit)) : "?"), providerNames()})};
    }
    if (!askEcho) return keys;

    // Unlike the service line, the end of input here always stops, because a service that needs an
    // echo page was chosen.
    const std::string currentEcho = given(stored.echoUrl);
    for (;;) {
        const std::optional<std::string> line =
            ask(_("Echo page URL (it answers with the public address)"), currentEcho, true);
        if (!line) {
            throw Stop{interactive ? _("--setup: the input ended before the echo page's URL")
                                   : _("--setup: the input ended before the echo page's URL; "
                                       "give it on the line after the service")};
        }
        // Keeps the stored echo URL by leaving keys.echoUrl unset.
        if (line->empty() && interactive && !currentEcho.empty()) return keys;
        if (line->empty() && interactive) continue;
        if (!client::isServiceUrl(*line)) {
            throw Stop{
                _("--setup: the echo page's address is not an http:// or https:// URL "
                  "with a host and a path only (no query, fragment or user name)")};
        }
        keys.echoUrl = *line;
        return keys;
    }
}

// Asks for the host name, user name and password in that order, then the service, then saves
// everything in one call. Piped input must give one line each, plus the service line and an echo
// URL when needed. On a terminal an empty answer keeps the stored host or user name; the password
// has no stored default, so it must always be typed, unechoed.
int Run::setup() {
    const settings::ConfigLocation config = location();
    const bool interactive = Terminal::inputIsTerminal();
    const settings::StoredAccount stored = settings::loadAccount(config.path);

    struct Field {
        const char* prompt;
        const char* ended;  // the input ended before it
        const char* empty;
        const char* unstorable;
        std::optional<std::string> current;
        bool echo;
    };
    // The texts are translated here, once; the unstorable messages take the terminal's character
    // set as {1}.
    const Field fields[] = {
        {_("Host name"), _("--setup: the input ended before the host name"),
         _("--setup: the host name is empty"),
         _("--setup: the host name holds characters that the settings file cannot store (it "
           "keeps code page 936 text), or that are not valid {1}"),
         stored.hostName, true},
        {_("User name"), _("--setup: the input ended before the user name"),
         _("--setup: the user name is empty"),
         _("--setup: the user name holds characters that the settings file cannot store (it "
           "keeps code page 936 text), or that are not valid {1}"),
         stored.userName, true},
        {_("Password"), _("--setup: the input ended before the password"),
         _("--setup: the password is empty"),
         _("--setup: the password holds characters that the settings file cannot store (it "
           "keeps code page 936 text), or that are not valid {1}"),
         std::nullopt, false},
    };
    // Holds the GBK forms of the three answers, in field order, which is the order saveSettings
    // receives them.
    std::string values[3];
    for (int i = 0; i < 3; ++i) {
        const Field& field = fields[i];
        const std::string current = field.current.value_or("");
        for (;;) {
            const std::optional<std::string> line = ask(field.prompt, current, field.echo);
            if (!line) {
                throw Stop{interactive ? std::string(field.ended)
                                       : field.ended + std::string(_("; give three lines: host "
                                                                     "name, user name, password"))};
            }
            if (line->empty() && interactive && !current.empty()) {
                values[i] = current;
                break;
            }
            if (line->empty()) {
                if (interactive) continue;
                throw Stop{field.empty};
            }
            const std::optional<std::string> gbk = terminal_.toGbk(*line);
            // toGbk fails both for characters with no code page 936 form and for bytes not valid
            // in the locale's character set; either way nothing is saved.
            if (!gbk) throw Stop{fill(field.unstorable, {terminal_.charset()})};
            values[i] = *gbk;
            break;
        }
    }
    // Asked after the account, so piped input gives the account on three lines, the service on a
    // fourth and an echo URL on a fifth.
    const std::optional<settings::ServiceKeys> service =
        askService(settings::loadService(config.path));

    try {
        // A false result means the password was not stored; a thrown SaveError means the file was
        // not written. The Stop thrown inside the try passes the catch below unchanged, since only
        // SaveError is caught.
        if (!settings::saveSettings(config, {values[0], values[1], values[2]},
                                    service.value_or(settings::ServiceKeys{}))) {
            throw Stop{fill(_("{1}: the host name and user name were saved, but not the "
                              "password: it holds characters that the settings file cannot "
                              "store."),
                            {config.path})};
        }
    } catch (const settings::SaveError&) {
        throw Stop{fill(_("{1}: the settings file cannot be written. Nothing was changed."),
                        {config.path})};
    }
    warnIfOthersCanRead(config.path);
    say(fill(_("saved: {1}"), {config.path}));
    // Re-reads what was saved to see whether an update could run. Missing addresses only produce a
    // note, and setup still succeeds.
    const client::ServiceConfig saved =
        client::resolveServiceConfig(settings::loadService(config.path));
    if (saved.updateUrl.empty() ||
        (saved.ipv4 == client::Ipv4Source::Echo && saved.echoUrl.empty())) {
        // The updater sends nothing to the placeholder addresses, so say what is still missing.
        warn(fill(_("note: before an update, add your provider's addresses to {1}, for "
                    "example:\n  [Service]\n  UpdateUrl=https://members.provider.example/nic/"
                    "update\n  EchoUrl=https://checkip.provider.example/\nor run '{2} --setup' "
                    "on a terminal to choose the service."),
                  {config.path, kProgram}));
    }
    return kPointsAtAddress;
}

}  // namespace

// Turns the command line into an exit status. A parse error prints the error with a --help hint. A
// Stop prints its message and returns its status, and any other std::exception returns kFailed.
// The last return is reached only for a mode value outside the enum.
int run(int argc, char* argv[]) {
    const ParseResult parsed = parseOptions(argc, argv);
    if (!parsed.options) {
        print(stderr, std::string(kProgram) + ": " + parsed.error + "\n" +
                          fill(_("Try '{1} --help' for more information."), {kProgram}) + "\n");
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
