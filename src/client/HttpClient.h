#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "client/Family.h"
#include "client/HttpResult.h"
#include "client/ReplyParser.h"

namespace client {

// Settings of one client instance. The defaults are the program's; tests shorten the limits.
struct HttpOptions {
    std::string userAgent;
    std::string accept = "text/html, */*";
    std::string contentType = "text/html";
    bool basicAuthentication = false;
    // Limit on each wait for data, and on the connect phase (name resolution plus connect).
    std::chrono::milliseconds waitLimit{20000};
    // The address family of every request: Any races IPv6 against IPv4.
    Family family = Family::Any;
    // Asks for a public rather than a temporary IPv6 source address, so a service that echoes
    // the caller's address sees the stable one.
    bool preferPublicSource = false;
    // Limit on one address's connection attempt, so a silent address leaves time for the
    // others: longer than Linux's second SYN retransmission (3 s after the first SYN), so a path
    // that loses two SYNs still connects, and short enough for several addresses to take their
    // turn within the wait limit.
    std::chrono::milliseconds attemptLimit{5000};
    // RFC 8305's Connection Attempt Delay: the head start of each address over the next.
    std::chrono::milliseconds attemptDelay{250};
    // Overall cap on one request, so a peer that drips bytes cannot hold us forever.
    std::chrono::milliseconds requestLimit{60000};
    std::size_t bodyLimit = ReplyParser::Limits{}.body;
    // Longest status or header line accepted.
    std::size_t lineLimit = ReplyParser::Limits{}.line;
};

// A small blocking HTTP/1.1 client that writes exactly the request bytes we choose.
// fetch() runs asynchronous operations on the caller's thread, so every wait has a deadline.
class HttpClient {
public:
    explicit HttpClient(HttpOptions options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // User name and password for the following requests (sent only with basic authentication).
    void setCredentials(std::string user, std::string password);

    // GET an absolute http:// or https:// URL (see parseUrl in client/Url.h): the body bytes of
    // a 2xx reply, or the failure of anything else; never throws for a failed request.
    // Redirects are not followed. An https peer must present a certificate that the system trust
    // store (SSL_CERT_FILE and SSL_CERT_DIR override it) verifies for the URL's host name.
    HttpResult fetch(const std::string& url);

    // The request fetch(url) would send, with the Authorization value replaced by "(hidden)";
    // nullopt when url is not one fetch() takes.
    std::optional<std::string> preview(const std::string& url) const;

    // Closes any open connection.
    void close();

    const HttpOptions& options() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace client
