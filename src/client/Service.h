#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/HttpClient.h"
#include "settings/Settings.h"

namespace client {

// Where the service lives unless Config.ini says otherwise. Names under the reserved .example
// domain, so an unconfigured program never talks to a host that someone could register.
inline constexpr const char* kDefaultUpdateUrl = "http://members.dalvane.example/dyndns/update";
inline constexpr const char* kDefaultEchoUrl = "http://checkip.dalvane.example/dyndns/getip";

// The two clients' settings, as the window owns them. A lookup of the IPv6 address asks for the
// public source address, which is the one worth publishing.
HttpOptions updateClientOptions();
HttpOptions lookupClientOptions(Family family = Family::Any);

// Whether a configured service address can be used: an http or https URL with a host, an
// optional port and a path, and nothing else (no query, fragment or user name).
bool isServiceUrl(std::string_view text);

// The service addresses in use, with the configured values that could not be used.
struct ServiceUrls {
    struct Rejected {
        std::string key;    // "UpdateUrl" or "EchoUrl"
        std::string value;  // as written in the file
        std::string fallback;
    };
    std::string updateUrl;
    std::string echoUrl;
    std::vector<Rejected> rejected;
};

// Each configured value that is a service URL is used; an absent or empty one gives the built-in
// address, and so does an unusable one, which is also listed in rejected.
ServiceUrls resolveService(const settings::ServiceSettings& configured);

}  // namespace client
