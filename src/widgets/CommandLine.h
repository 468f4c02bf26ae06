#pragma once

#include <optional>
#include <string>

namespace widgets {

// The window's own command line. --help, -h and --version are answered before the application
// object exists, so they need no display; every other option belongs to Qt, which takes what it
// knows when the application object is made, and whatever it leaves is an error.
class CommandLine {
public:
    // Exit status for an argument that neither the window nor Qt takes.
    static constexpr int kUsageError = 2;

    // What the program prints before it exits, and its exit status.
    struct Reply {
        int status = 0;
        std::string text;
    };

    // When an argument asks for the help or the version: that text, for standard output, and
    // status 0 (help wins over the version); otherwise nullopt.
    static std::optional<Reply> answer(int argc, char** argv);

    // After Qt took its options from argc and argv: a message about the first argument left, for
    // standard error, and kUsageError; nullopt when none is left. A lone "--" is allowed.
    static std::optional<Reply> rejectLeftovers(int argc, char** argv);

    static std::string helpText();
    static std::string versionText();
};

}  // namespace widgets
