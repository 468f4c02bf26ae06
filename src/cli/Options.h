#pragma once

#include <optional>
#include <string>

namespace cli {

// What the command line asks for.
struct Options {
    enum class Mode { Update, Setup, Help, Version };
    Mode mode = Mode::Update;
    std::optional<std::string> configFile;
    std::optional<std::string> address;  // --address: publish this instead of looking it up
    bool ifChanged = false;
    int maxAgeDays = 25;
    bool force = false;
    bool dryRun = false;
    bool quiet = false;
};

// Parses argv: the options, or what is wrong with the command line.
struct ParseResult {
    std::optional<Options> options;
    std::string error;
};
ParseResult parseOptions(int argc, char* argv[]);

// Whether text is an IPv4 address in dotted-quad form.
bool isIpv4(const std::string& text);
// Whether text is an IPv4 or an IPv6 address.
bool isIpAddress(const std::string& text);

// --help's text and the hint printed after a usage error.
const char* helpText();
std::string versionText();

}  // namespace cli
