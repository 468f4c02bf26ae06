#pragma once

#include <string>
#include <string_view>

#include "client/FixedText.h"
#include "client/HttpClient.h"
#include "client/Outcome.h"
#include "client/ServiceConfig.h"
#include "client/Window.h"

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

// The window's status text for an outcome: its message, and after a failure the reply text.
std::string statusMessage(const UpdateOutcome& outcome);
// The message alone, without the reply text, in both of its forms.
FixedText outcomeText(const UpdateOutcome& outcome);

// The message of the update button's checks for an empty host-name field.
const char* noHostNameText();

// The update button's checks: the first empty field ends the click with its message and
// returns false; otherwise disables the button, shows the starting message and returns true.
bool checkUpdateFields(Window& window);

// The request for the window's current fields, sent to endpoint.
UpdateRequest updateRequest(const Window& window, std::string_view endpoint);

// Shows an outcome in the status panel and enables the button again, whatever happens.
void showUpdateOutcome(Window& window, const UpdateOutcome& outcome);

// updateRequest, sendUpdate and showUpdateOutcome in one call.
void updateIP(Window& window, HttpClient& http, std::string_view endpoint);

}  // namespace client
