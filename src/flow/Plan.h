#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/Family.h"
#include "client/ServiceConfig.h"

namespace flow {

// The host names of the host-name field (UsernameAll): names separated by commas, blanks around
// them allowed, empty items ignored. Each name gets its own request(s): one name per request
// works at every service, several names in one do not.
std::vector<std::string> hostNames(std::string_view field);

// What one run is to publish: the names, the families it covers and the address found for each.
// A family the run covers without an address is one whose lookup failed.
struct Plan {
    std::vector<std::string> hostNames;
    std::vector<client::Family> families;
    std::optional<std::string> ipv4;
    std::optional<std::string> ipv6;

    bool covers(client::Family family) const;
    const std::optional<std::string>& address(client::Family family) const;
};

// One request of a run, or one that cannot go and why.
struct Request {
    enum class Hold {
        None,
        NoAddress,       // the one family it would carry has no address
        PartnerMissing,  // the style carries both families in one request, and one is missing
        StyleMissing,    // both families, and no IPv6Style to say how to carry them
    };
    std::string hostName;
    std::vector<client::Family> families;  // the targets (host, family) it speaks for
    std::string url;                       // empty unless it goes
    Hold hold = Hold::None;
    client::Family missing = client::Family::Any;  // with PartnerMissing: the family without one
};

// The requests of a plan in the style of the service: IPv6 off (or one family only) gives one
// request per name carrying that family; Separate one per (name, family); List and MyIpv6 one per
// name carrying both. A family without an address is never sent as an empty or invented value.
std::vector<Request> requests(const client::ServiceConfig& service, const Plan& plan);

}  // namespace flow
