/*
 * Reads the command line in two passes. `answer` runs before the application object exists and
 * looks only for help or version. `rejectLeftovers` runs after Qt removed its own options and
 * reports the first argument left. Each gives an optional `Reply` for the caller to print before
 * exiting.
 */
#include "widgets/CommandLine.h"

#include <string_view>
#include <utility>

namespace widgets {

namespace {

constexpr std::string_view kProgram = "dalvane-ddns";

}  // namespace

std::optional<CommandLine::Reply> CommandLine::answer(int argc, char** argv) {
    bool help = false;
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Anything after `--` is an argument, not an option, so `-- --help` shows no help.
        if (arg == "--") break;
        // The scan goes on after a match, so help wins in any order: `--version -h` gives the
        // help.
        help = help || arg == "--help" || arg == "-h";
        version = version || arg == "--version";
    }
    if (help) return Reply{0, helpText()};
    if (version) return Reply{0, versionText()};
    return std::nullopt;
}

std::optional<CommandLine::Reply> CommandLine::rejectLeftovers(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A lone `--` is skipped, but any argument after it is still rejected.
        if (arg == "--") continue;
        // A bare `-` counts as an argument. For example, `-x` is an unknown option, while `foo`
        // and `-` are unexpected arguments.
        const bool option = arg.size() > 1 && arg.front() == '-';
        std::string message(kProgram);
        message += option ? ": unknown option '" : ": unexpected argument '";
        message += arg;
        message += "'\nTry '";
        message += kProgram;
        message += " --help' for more information.\n";
        // Only the first leftover is reported.
        return Reply{kUsageError, std::move(message)};
    }
    return std::nullopt;
}

std::string CommandLine::helpText() {
    return R"(Usage: dalvane-ddns [OPTION]...
Point one dynamic DNS host name at this machine's public IPv4 address, from a
window. At start it asks the service's echo page for the address and shows it;
the update button sends the host name, user name and password from its fields
with the address chosen in its list, and the status bar shows the outcome.

  -h, --help       show this help and exit
      --version    show the version and exit

Qt's own options work as well, for example -platform NAME, -style NAME and
-reverse. The window needs a display; on a machine without one, use
dalvane-ddns-update(1).

Settings live in Config.ini: the file beside the program when there is one;
for an installed program $XDG_CONFIG_HOME/dalvane-ddns/Config.ini
(~/.config/dalvane-ddns/Config.ini). Its [Service] section names the service's
UpdateUrl and EchoUrl; the window offers to save the account at exit.

See dalvane-ddns(1) for the settings file and the service.
)";
}

// `DALVANE_VERSION` must be a string literal, joined to `" "` at compile time.
std::string CommandLine::versionText() { return std::string(kProgram) + " " DALVANE_VERSION "\n"; }

}  // namespace widgets
