#include "support/Replies.h"

namespace testsupport {

std::string ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

client::HttpOptions quick(client::HttpOptions options, std::chrono::milliseconds waitLimit,
                          std::chrono::milliseconds requestLimit) {
    options.waitLimit = waitLimit;
    options.requestLimit = requestLimit;
    return options;
}

}  // namespace testsupport
