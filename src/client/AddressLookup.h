#pragma once

#include <string>

#include "client/FixedText.h"
#include "client/HttpClient.h"
#include "client/Outcome.h"
#include "client/Window.h"

namespace client {

// One request to the echo page and what came of it. Never throws for a failed request; the
// connection is closed afterwards either way.
LookupOutcome lookUpAddress(HttpClient& http, const std::string& echoUrl);

// The message for a lookup that gave no address, in both of its forms.
FixedText lookupFailedText();

// One request to the echo page: its body, unconverted and untrimmed, or the empty text on any
// failure. The connection is closed afterwards either way.
std::string GetWanIP(HttpClient& http, const std::string& echoUrl);

// Start-up: one lookup, whose result sets the address caption and becomes the list's new last
// entry; the entry that was last before it is chosen.
void showPublicAddress(Window& window, HttpClient& http, const std::string& echoUrl);

}  // namespace client
