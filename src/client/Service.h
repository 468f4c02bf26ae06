#pragma once

#include <string>

#include "client/HttpClient.h"

namespace client {

// Where the service lives unless Config.ini says otherwise. Names under the reserved .example
// domain, so an unconfigured program never talks to a host that someone could register.
inline constexpr const char* kDefaultUpdateUrl = "http://members.dalvane.example/dyndns/update";
inline constexpr const char* kDefaultEchoUrl = "http://checkip.dalvane.example/dyndns/getip";

// The two clients' settings, as the window owns them.
HttpOptions updateClientOptions();
HttpOptions lookupClientOptions();

}  // namespace client
