#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace widgets {

// The window's own command line. --help, -h and --version are answered before the application
// object exists, so they need no display; every other option belongs to Qt, which takes what it
// knows when the application object is made, and whatever it leaves is an error.
class CommandLine {
public:
    // Exit status for an argument that neither the window nor Qt takes.
    static constexpr int kUsageError = 2;

    // Prints the help or the version to out when an argument asks for it and returns 0 (help wins
    // over the version); otherwise prints nothing and returns nullopt.
    static std::optional<int> answer(int argc, char** argv, std::ostream& out);

    // After Qt took its options from argc and argv: prints a message about the first argument
    // left to err and returns kUsageError; nullopt when none is left. A lone "--" is allowed.
    static std::optional<int> rejectLeftovers(int argc, char** argv, std::ostream& err);

    static std::string helpText();
    static std::string versionText();
};

}  // namespace widgets
