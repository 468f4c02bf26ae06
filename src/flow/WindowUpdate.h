#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/Family.h"
#include "client/ServiceConfig.h"
#include "flow/Plan.h"

namespace flow {

// What the window has at a click of its update button. Texts are code page 936 bytes.
struct WindowChoice {
    std::string hostField;  // the host-name field as typed
    std::string chosen;     // the address list's value
    // The addresses found at start that may be published, each of its own family.
    std::optional<std::string> ipv4;
    std::optional<std::string> ipv6;
};

// One request of a click: one per host name, or one that cannot go and why.
struct WindowRequest {
    std::string hostName;  // as the query carries it
    std::string url;       // empty when it cannot go
    Request::Hold hold = Request::Hold::None;
    client::Family missing = client::Family::Any;  // with PartnerMissing
    // What the request publishes, per family, for the state the updater reads.
    std::vector<std::pair<client::Family, std::string>> addresses;
};

// The requests of a click at the service (whose updateUrl is the one the window uses).
//
// With IPv6 off they are the window's own: the chosen entry without the blanks at its ends, in
// the service's query form, whatever it holds. A field without a comma is one name, sent exactly
// as typed; with commas, each name of hostNames() gets its request.
//
// With IPv6 on the chosen entry's family (IPv6 when it is an IPv6 address, IPv4 otherwise) goes
// as the service's style says: Separate sends it alone; List and MyIpv6 carry the other family's
// address found at start beside it when the settings cover that family, and hold every request
// when that address is missing, since such services drop the record of a family left out; without
// a style nothing goes. An empty chosen entry is no address and is not sent.
//
// No names (a field of commas and blanks) gives no requests.
std::vector<WindowRequest> windowRequests(const client::ServiceConfig& service,
                                          const WindowChoice& choice);

}  // namespace flow
