/*
 * Builds canned HTTP replies and a per-host-name reply script for fake servers, and shortens a
 * client's time limits for tests.
 */
#include "support/Replies.h"

namespace testsupport {

std::string ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::function<void(Connection&)> replyPerHostName(std::map<std::string, std::string> replies) {
    return [replies = std::move(replies)](Connection& c) {
        const std::string request = c.readRequest();
        std::string reply = ok("");
        for (const auto& [host, raw] : replies) {
            // The trailing '&' makes the match exact: key "a" does not match "hostname=ab&"; when
            // several keys match, the first in map order wins.
            if (request.find("hostname=" + host + "&") != std::string::npos) {
                reply = raw;
                break;
            }
        }
        c.send(reply);
        c.close();
    };
}

client::HttpOptions quick(client::HttpOptions options, std::chrono::milliseconds waitLimit,
                          std::chrono::milliseconds requestLimit) {
    options.waitLimit = waitLimit;
    options.requestLimit = requestLimit;
    return options;
}

}  // namespace testsupport
