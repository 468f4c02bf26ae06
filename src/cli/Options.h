#pragma once

#include <optional>
#include <string>

#include "client/Family.h"

namespace cli {

// What the command line asks for.
struct Options {
    enum class Mode { Update, Setup, Help, Version };
    Mode mode = Mode::Update;
    std::optional<std::string> configFile;
    // --address, at most once per family: publish these instead of looking them up.
    std::optional<std::string> ipv4Address;
    std::optional<std::string> ipv6Address;
    // -4 / -6: this run covers that family only (Any: what the settings turn on).
    client::Family onlyFamily = client::Family::Any;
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

// --help's text and the hint printed after a usage error.
const char* helpText();
std::string versionText();

}  // namespace cli
