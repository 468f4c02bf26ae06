#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "client/HttpClient.h"
#include "support/Connection.h"

namespace testsupport {

// A 200 reply with the body and its Content-Length.
std::string ok(const std::string& body);

// A script that answers each request by the host name it updates: the raw reply of the first key
// that the request's query holds as "hostname=KEY&" (KEY percent-encoded), else an empty 200.
std::function<void(Connection&)> replyPerHostName(std::map<std::string, std::string> replies);

// The client's own options with time limits short enough for tests.
client::HttpOptions quick(client::HttpOptions options,
                          std::chrono::milliseconds waitLimit = std::chrono::milliseconds(300),
                          std::chrono::milliseconds requestLimit = std::chrono::seconds(5));

}  // namespace testsupport
