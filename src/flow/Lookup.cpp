#include "flow/Lookup.h"

#include <arpa/inet.h>

#include "client/AddressLookup.h"
#include "client/HttpClient.h"
#include "client/Service.h"
#include "client/UpdateFlow.h"

namespace flow {

bool isPublishable(const std::string& text, client::Family family) {
    if (family == client::Family::V4) {
        in_addr ignored{};
        return inet_pton(AF_INET, text.c_str(), &ignored) == 1;
    }
    in6_addr address{};
    if (inet_pton(AF_INET6, text.c_str(), &address) != 1) return false;
    // Global unicast (2000::/3): not link-local, unique local, loopback or IPv4-mapped.
    return (address.s6_addr[0] & 0xE0) == 0x20;
}

Lookup lookUp(client::Family family, const client::ServiceConfig& service) {
    Lookup result;
    result.family = family;
    if (family == client::Family::V6 && service.ipv6.kind == client::Ipv6Source::Kind::Interface) {
        result.source = service.ipv6.interfaceName.empty() ? "the default route's interface"
                                                           : service.ipv6.interfaceName;
        result.failure = Lookup::Failure::Unsupported;
        result.detail = "reading the address of an interface";
        return result;
    }
    result.source = family == client::Family::V6 ? service.echoUrl6 : service.echoUrl;
    if (result.source.empty()) {
        result.failure = Lookup::Failure::NoSource;
        result.detail = family == client::Family::V6 ? "EchoUrl6" : "EchoUrl";
        return result;
    }
    client::HttpClient http(client::lookupClientOptions());
    const client::LookupOutcome outcome = client::lookUpAddress(http, result.source);
    if (!outcome.ok) {
        result.failure = Lookup::Failure::Request;
        result.detail = outcome.statusLine.empty()
                            ? outcome.cause
                            : outcome.statusLine + " (" + outcome.cause + ")";
        return result;
    }
    const std::string address = client::trimControl(outcome.body);
    if (isPublishable(address, family)) {
        result.address = address;
    } else if (outcome.body.empty()) {
        result.failure = Lookup::Failure::Empty;
    } else {
        result.failure = Lookup::Failure::NotAnAddress;
        result.detail = address;
    }
    return result;
}

}  // namespace flow
