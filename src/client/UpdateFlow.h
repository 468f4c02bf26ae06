#pragma once

#include <string>
#include <string_view>

#include "client/HttpClient.h"
#include "client/Outcome.h"
#include "client/ServiceConfig.h"

namespace client {

// Exact, case-sensitive, byte-wise substring test; an empty substring never occurs.
bool HasText(std::string_view text, std::string_view sub);

// text::trimControl as a string of its own, for the updater's reading of the echo page.
std::string trimControl(std::string_view text);

// The update URL: the endpoint, then the dyndns query with the host name and the address.
std::string buildUpdateUrl(std::string_view endpoint, std::string_view hostName,
                           std::string_view address);

// The window's query around address parameters already in their wire form ("&myip=..." and
// whatever else carries an address), so that every request in the window's form has one owner.
std::string windowUpdateUrl(std::string_view endpoint, std::string_view hostName,
                            std::string_view addressParameters);

// One update request as the service expects it.
struct UpdateRequest {
    std::string endpoint;  // the update URL without its query
    std::string hostName;  // sent as typed
    std::string userName;
    std::string password;
    std::string address;  // blanks and control bytes at its ends are removed before sending
};

// Sends one update and reads its outcome; never throws for a failed request. The connection is
// closed after a successful request and left as the client left it after a failed one.
UpdateOutcome sendUpdate(HttpClient& http, const UpdateRequest& request);
// Sends one update request to a URL already built, with the service's reading of its reply.
UpdateOutcome sendUpdateUrl(HttpClient& http, const std::string& url, const std::string& userName,
                            const std::string& password, QueryForm form);

}  // namespace client
