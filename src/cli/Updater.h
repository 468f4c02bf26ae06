#pragma once

namespace cli {

// Exit statuses, as --help and the manual page give them.
enum ExitStatus {
    kPointsAtAddress = 0,
    kWrongCredentials = 1,
    kFailed = 2,  // no target succeeded
    kUsageOrConfiguration = 3,
    kSomeFailed = 4,  // some targets succeeded and others failed
};

// The whole program: options, settings, lookup, update, output. Returns the exit status.
int run(int argc, char* argv[]);

}  // namespace cli
