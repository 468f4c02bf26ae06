#pragma once

#include <optional>
#include <string>

#include "client/Family.h"
#include "client/HttpClient.h"
#include "client/ServiceConfig.h"
#include "text/Phrase.h"

namespace flow {

// The source of an IPv6 lookup from the interface of the default route, when none was found.
inline constexpr const char* kDefaultRouteInterface = N_("the default IPv6 route's interface");

// The public address of one family, as the service's settings say to find it.
struct Lookup {
    enum class Failure {
        None,
        Request,       // the echo page could not be read: see detail (status line and cause)
        Empty,         // its reply was empty
        NotAnAddress,  // its reply is no global address of the family: see detail (the reply)
        NoSource,      // nothing says where to look: see detail (the key that is missing)
        Interface,     // the interface gave no address to publish: see detail (why)
    };
    client::Family family = client::Family::V4;
    std::string source;  // the echo page's URL, or the interface
    std::optional<std::string> address;
    Failure failure = Failure::None;
    std::string detail;
    text::Phrase why;                    // with Interface: detail as a pattern and its values
    client::HttpFailure requestFailure;  // with Request: how the request failed (its status line
                                         // is the echo page's, when one came)
};

// Looks up the address of one family: IPv4 from the echo page over IPv4, IPv6 from its own echo
// page over IPv6 or from an interface. Takes only a global address of that family, never one of
// the other, in its canonical text. previous is the address published last, which an interface
// keeps while it stays usable.
Lookup lookUp(client::Family family, const client::ServiceConfig& service,
              const std::optional<std::string>& previous = std::nullopt);

// The same with the echo page asked through a client of echoOptions, for a front end with limits
// of its own on the waits. The family of the lookup overrides the one in echoOptions.
Lookup lookUp(client::Family family, const client::ServiceConfig& service,
              const std::optional<std::string>& previous, client::HttpOptions echoOptions);

}  // namespace flow
