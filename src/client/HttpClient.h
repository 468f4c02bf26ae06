#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "client/HttpError.h"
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
    // Overall cap on one request, so a peer that drips bytes cannot hold us forever.
    std::chrono::milliseconds requestLimit{60000};
    std::size_t bodyLimit = ReplyParser::Limits{}.body;
    // Longest status or header line accepted.
    std::size_t lineLimit = ReplyParser::Limits{}.line;
};

// A small blocking HTTP/1.1 client that writes exactly the request bytes we choose.
// get() runs asynchronous operations on the caller's thread, so every wait has a deadline.
class HttpClient {
public:
    explicit HttpClient(HttpOptions options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // User name and password for the following requests (sent only with basic authentication).
    void setCredentials(std::string user, std::string password);

    // GET an absolute http:// or https:// URL (see parseUrl in client/Url.h). Returns the body
    // bytes of a 2xx reply; throws HttpError on anything else. Redirects are not followed.
    // An https peer must present a certificate that the system trust store (SSL_CERT_FILE and
    // SSL_CERT_DIR override it) verifies for the URL's host name.
    std::string get(const std::string& url);

    // The request get(url) would send, with the Authorization value replaced by "(hidden)";
    // nullopt when url is not one get() takes.
    std::optional<std::string> preview(const std::string& url) const;

    // The status line (without its line end) of the reply to the last failed request,
    // or the empty text when none arrived for it. Cleared by each get().
    const std::string& lastStatusLine() const;

    // Closes any open connection.
    void close();

    const HttpOptions& options() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace client
