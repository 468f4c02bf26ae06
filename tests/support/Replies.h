#pragma once

#include <chrono>
#include <string>

#include "client/HttpClient.h"

namespace testsupport {

// A 200 reply with the body and its Content-Length.
std::string ok(const std::string& body);

// The client's own options with time limits short enough for tests.
client::HttpOptions quick(client::HttpOptions options,
                          std::chrono::milliseconds waitLimit = std::chrono::milliseconds(300),
                          std::chrono::milliseconds requestLimit = std::chrono::seconds(5));

}  // namespace testsupport
