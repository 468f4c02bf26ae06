#pragma once

#include <string>
#include <string_view>

#include "client/HttpClient.h"
#include "window/FixedText.h"
#include "window/Window.h"

namespace window {

// What the window's status panel says at start while updates would go to
// client::kDefaultUpdateUrl: no service is set up, and where the README tells how to set one up.
FixedText unconfiguredServiceText();

// The message for a lookup that gave no address, in both of its forms.
FixedText lookupFailedText();

// The message for a start-up IPv6 lookup that gave no address, in both of its forms.
FixedText ipv6LookupFailedText();

// One request to the echo page: its body, unconverted and untrimmed, or the empty text on any
// failure. The connection is closed afterwards either way.
std::string GetWanIP(client::HttpClient& http, const std::string& echoUrl);

// Start-up, the window's half of it: the echo page's body, without the blanks and line breaks
// around it, sets the address caption (the failure text when nothing is left) and becomes the
// list's new last entry; the entry that was last before it is chosen. Returns that address.
std::string showAddress(Window& window, std::string_view body);

// Start-up as one call: one lookup, then showAddress with its result.
void showPublicAddress(Window& window, client::HttpClient& http, const std::string& echoUrl);

}  // namespace window
