#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/HttpClient.h"
#include "client/Outcome.h"
#include "client/UpdateFlow.h"
#include "flow/WindowUpdate.h"
#include "window/FixedText.h"
#include "window/Window.h"

namespace window {

// The update button's checks: the first empty field ends the click with its message and
// returns false; otherwise disables the button, shows the starting message and returns true.
bool checkUpdateFields(Window& window);

// The window's status text for an outcome: its message, and after a failure the reply text.
std::string statusMessage(const client::UpdateOutcome& outcome);
// The message alone, without the reply text, in both of its forms.
FixedText outcomeText(const client::UpdateOutcome& outcome);

// The request for the window's current fields, sent to endpoint.
client::UpdateRequest updateRequest(const Window& window, std::string_view endpoint);

// Shows an outcome in the status panel and enables the button again, whatever happens.
void showUpdateOutcome(Window& window, const client::UpdateOutcome& outcome);

// updateRequest, sendUpdate and showUpdateOutcome in one call.
void updateIP(Window& window, client::HttpClient& http, std::string_view endpoint);

// What became of one request of a click: its outcome, when it was sent.
struct WindowResult {
    flow::WindowRequest request;
    std::optional<client::UpdateOutcome> outcome;
};

// The status text for a click's results. One request: the window's message for its outcome, or
// why it was not sent. Several: the success message when each was a success; otherwise the
// failure message (the wrong-credentials one when every failure was that) followed by each
// failed name and its reply. A click that sends nothing says why.
std::string windowStatusText(const std::vector<WindowResult>& results);

}  // namespace window
