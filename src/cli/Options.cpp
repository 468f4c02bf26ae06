/*
 * Turns the command line into Options or a worded error, using getopt_long for the short and long
 * spellings. parseOptions resets getopt's global state, reads option by option and stops at the
 * first problem, returning no options and a message. After the loop it refuses leftover words and
 * options that conflict, then picks the mode, with help winning over version and version over
 * setup. helpText and versionText supply the fixed texts; only the help text passes through _ for
 * translation.
 */
#include "cli/Options.h"

#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "cli/Text.h"
#include "client/AddressRules.h"

namespace cli {

namespace {

// Long-only options take codes from 256 upward, above any byte getopt_long returns for a short
// option, so they never share a case with one; kVersion is 257.
enum LongOnly { kMaxAge = 256, kVersion };

// Each long option that has a letter returns that letter, so both spellings land in one case; the
// all-null entry ends the table, as getopt_long requires.
const option kOptions[] = {
    {"ipv4", no_argument, nullptr, '4'},
    {"ipv6", no_argument, nullptr, '6'},
    {"address", required_argument, nullptr, 'a'},
    {"config", required_argument, nullptr, 'c'},
    {"dry-run", no_argument, nullptr, 'n'},
    {"force", no_argument, nullptr, 'f'},
    {"help", no_argument, nullptr, 'h'},
    {"if-changed", no_argument, nullptr, 'i'},
    {"max-age", required_argument, nullptr, kMaxAge},
    {"quiet", no_argument, nullptr, 'q'},
    {"setup", no_argument, nullptr, 's'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// A whole number of days, 0 to about ten years.
std::optional<int> parseDays(const char* text) {
    // The first character must be a digit, because strtol would otherwise take leading blanks and
    // a sign: "-1", "+5" and " 5" are all refused here, as is the empty text.
    if (!text || *text < '0' || *text > '9') return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // errno catches overflow from a very long digit run, and end must reach the terminator, so
    // "5x" fails; "30" gives 30, "007" gives 7, "3651" gives nothing.
    if (errno != 0 || *end != '\0' || value > 3650) return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace

ParseResult parseOptions(int argc, char* argv[]) {
    Options options;
    bool setup = false;
    bool help = false;
    bool version = false;
    // Errors are ours to word; getopt's own messages would name the program differently.
    opterr = 0;
    // Restarting at argv[1] lets parseOptions be called more than once in one process.
    optind = 1;
    int c;
    // The leading ':' makes a missing value return ':' rather than '?', so it gets its own
    // message; 'a' and 'c' take values.
    while ((c = getopt_long(argc, argv, ":46a:c:fhinqs", kOptions, nullptr)) != -1) {
        switch (c) {
            case '4':
            case '6': {
                const auto family = c == '4' ? client::Family::V4 : client::Family::V6;
                // Repeating the same family, as in "-4 -4", is accepted; only the other family is
                // refused.
                if (options.onlyFamily != client::Family::Any && options.onlyFamily != family) {
                    return {std::nullopt, _("-4 and -6 exclude each other")};
                }
                options.onlyFamily = family;
                break;
            }
            case 'a': {
                const auto address = client::canonicalAddress(optarg, client::Family::Any);
                if (!address) {
                    return {std::nullopt,
                            fill(_("--address: '{1}' is not an IPv4 or IPv6 address"), {optarg})};
                }
                // The canonical form decides the family: an IPv6 address always contains ':', an
                // IPv4 one never does.
                const bool v4 = address->find(':') == std::string::npos;
                std::optional<std::string>& slot = v4 ? options.ipv4Address : options.ipv6Address;
                if (slot) {
                    return {std::nullopt,
                            fill(_("--address: a second {1} address; give at most one per family"),
                                 {v4 ? "IPv4" : "IPv6"})};
                }
                slot = *address;
                break;
            }
            case 'c':
                // "--config=" gives an empty optarg, which would otherwise become an empty file
                // name.
                if (!*optarg) return {std::nullopt, _("--config: the file name is empty")};
                options.configFile = optarg;
                break;
            case 'f':
                options.force = true;
                break;
            case 'h':
                help = true;
                break;
            case 'i':
                options.ifChanged = true;
                break;
            case 'n':
                options.dryRun = true;
                break;
            case 'q':
                options.quiet = true;
                break;
            case 's':
                setup = true;
                break;
            case kMaxAge:
                if (auto days = parseDays(optarg)) {
                    options.maxAgeDays = *days;
                } else {
                    return {std::nullopt,
                            fill(_("--max-age: '{1}' is not a whole number of days from 0 to 3650"),
                                 {optarg})};
                }
                break;
            case kVersion:
                version = true;
                break;
            case ':':
                return {std::nullopt, fill(_("option '{1}' needs a value"), {argv[optind - 1]})};
            // Any other return, including '?' for an unrecognised option, is refused.
            default:
                return {std::nullopt, fill(_("unknown option '{1}'"), {argv[optind - 1]})};
        }
    }
    // Words that are not options remain from optind onward; any such word is refused, since
    // nothing is taken positionally.
    if (optind < argc) {
        return {std::nullopt, fill(_("unexpected argument '{1}' (the password is never taken "
                                     "from the command line; use --setup)"),
                                   {argv[optind]})};
    }
    // Checked after the loop so the order of -4/-6 and --address does not matter: "-a ::1 -4"
    // fails just as "-4 -a ::1" does.
    if ((options.onlyFamily == client::Family::V4 && options.ipv6Address) ||
        (options.onlyFamily == client::Family::V6 && options.ipv4Address)) {
        return {std::nullopt, _("--address gives an address of the family that -4 or -6 leaves "
                                "out")};
    }
    // With help or version chosen, the setup conflicts below are not checked; with none of the
    // three, mode keeps the default that Options gives it.
    if (help) {
        options.mode = Options::Mode::Help;
    } else if (version) {
        options.mode = Options::Mode::Version;
    } else if (setup) {
        // --setup is refused with any address, a family restriction, --if-changed, --force or
        // --dry-run.
        if (options.ipv4Address || options.ipv6Address || options.ifChanged || options.force ||
            options.dryRun || options.onlyFamily != client::Family::Any) {
            return {std::nullopt, _("--setup only goes with --config and --quiet")};
        }
        options.mode = Options::Mode::Setup;
    }
    // Success is a filled Options with an empty message.
    return {options, {}};
}

// The whole help is one raw string passed through _, so a translation replaces it as a unit.
const char* helpText() {
    return _(R"(Usage: dalvane-ddns-update [OPTION]...
Point the host names in Config.ini at this machine's public addresses, or at
the addresses given, through the dynamic DNS service's update page.

A run looks up the public IPv4 address on the service's echo page ([Service]
EchoUrl) and, when [Service] IPv6 is on, the IPv6 address on EchoUrl6 or an
interface; then it sends the updates ([Service] UpdateUrl) with the account
from [DnsInfo]. UsernameAll may hold several host names, separated by commas;
each gets its own request.

  -4, --ipv4           update the IPv4 address only
  -6, --ipv6           update the IPv6 address only
  -a, --address=ADDR   publish ADDR (IPv4 or IPv6) without looking it up; give
                         it twice for both families, one address each
  -i, --if-changed     send only when needed: skip when the service accepted
                         this address less than --max-age days ago, wait 5
                         minutes after a failure (30 after "911" or
                         "dnserr"), and send nothing after a reply that
                         resending cannot fix until the account in Config.ini
                         changes
      --max-age=DAYS   with --if-changed, refresh an unchanged address after
                         DAYS days (default 25)
  -f, --force          send even where --if-changed would skip
  -n, --dry-run        look up the addresses and print the requests that would
                         be sent, without the password; send nothing
  -q, --quiet          print nothing unless something failed
  -s, --setup          ask for the host name, user name, password and service
                         (a known provider, or the update and echo URLs) and
                         save them to Config.ini; from standard input when it is
                         not a terminal: three lines for the account, then
                         optionally the service (a provider's name or the
                         update URL) and the echo page's URL on the next line
                         (for a URL, or a provider without an echo page)
  -c, --config=FILE    use FILE instead of the usual Config.ini
  -h, --help           show this help and exit
      --version        show the version and exit

Config.ini is the file beside the program when there is one; for an installed
program it is $XDG_CONFIG_HOME/dalvane-ddns/Config.ini (~/.config/...). The
state of --if-changed is kept in $XDG_STATE_HOME/dalvane-ddns/ (~/.local/state/...).
[Service] keys: UpdateUrl, EchoUrl, IPv4=echo|off, IPv6=off|echo|interface[:NAME],
EchoUrl6, IPv6Style=list|myipv6|separate, Provider.

Messages are in the language of the locale (LANGUAGE, LC_ALL, LC_MESSAGES,
LANG) where a translation exists, and in English otherwise.

Exit status:
  0  every name points at its address: "good", "nochg", or skipped as unchanged
  1  wrong credentials: "badauth", or a 401 status line
  2  no update succeeded: network, time limit, or another reply
  3  usage or configuration error
  4  some updates succeeded and others failed

See dalvane-ddns-update(1) for the settings file and the timer.
)");
}

// DALVANE_VERSION is joined to the neighbouring literals at compile time, so it must expand to a
// string literal; this text is not passed through _.
std::string versionText() {
    return "dalvane-ddns-update " DALVANE_VERSION
           "\n"
           "Copyright (C) 2026 The Dalvane DDNS developers.\n"
           "License MIT: <https://opensource.org/licenses/MIT>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace cli
