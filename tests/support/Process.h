#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// What a finished program left: its exit status (-1 when a signal ended it) and its two streams.
struct ProcessResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program to its end with the given arguments (argv[0] is the program), extra environment
// variables on top of this process's, and the bytes on its standard input. A program still running
// after the limit is killed, and its status is -1.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& environment = {},
                         const std::string& input = {},
                         std::chrono::seconds limit = std::chrono::seconds(90));

}  // namespace testsupport
