/*
 * Finds one family's public address, either from a network interface through the IPv6 address
 * picker or by reading the service's echo page and parsing its body. The short overload only
 * supplies the client options for lookups. The long one fills a Lookup step by step and returns at
 * the first failure it meets.
 */
#include "flow/Lookup.h"

#include "client/AddressLookup.h"
#include "client/AddressRules.h"
#include "client/HttpClient.h"
#include "client/Ipv6Choice.h"
#include "client/Service.h"
#include "client/UpdateFlow.h"

namespace flow {

Lookup lookUp(client::Family family, const client::ServiceConfig& service,
              const std::optional<std::string>& previous) {
    return lookUp(family, service, previous, client::lookupClientOptions(family));
}

Lookup lookUp(client::Family family, const client::ServiceConfig& service,
              const std::optional<std::string>& previous, client::HttpOptions echoOptions) {
    Lookup result;
    result.family = family;
    if (family == client::Family::V6 && service.ipv6.kind == client::Ipv6Source::Kind::Interface) {
        const client::Ipv6Choice choice =
            client::findIpv6Address(service.ipv6.interfaceName, previous);
        // The source names the interface the picker used, else the configured one, else a phrase
        // for the default route's interface, so a failure still says where it looked.
        result.source = !choice.interfaceName.empty()         ? choice.interfaceName
                        : !service.ipv6.interfaceName.empty() ? service.ipv6.interfaceName
                                                              : kDefaultRouteInterface;
        result.address = choice.address;
        if (!choice.address) {
            result.failure = Lookup::Failure::Interface;
            result.detail = choice.reason;
            result.why = choice.why;
        }
        return result;
    }
    result.source = family == client::Family::V6 ? service.echoUrl6 : service.echoUrl;
    if (result.source.empty()) {
        result.failure = Lookup::Failure::NoSource;
        result.detail = family == client::Family::V6 ? "EchoUrl6" : "EchoUrl";
        return result;
    }
    // The family is set here so the echo page is asked over the family being looked up.
    echoOptions.family = family;
    client::HttpClient http(echoOptions);
    const client::LookupOutcome outcome = client::lookUpAddress(http, result.source);
    if (outcome.failure) {
        const client::HttpFailure& failed = *outcome.failure;
        result.failure = Lookup::Failure::Request;
        result.requestFailure = failed;
        // Detail is the status line with the cause in parentheses, or the cause alone when no
        // status line came.
        result.detail = failed.statusLine.empty() ? failed.message
                                                  : failed.statusLine + " (" + failed.message + ")";
        return result;
    }
    const std::string address = client::trimControl(outcome.body);
    const std::optional<std::string> canonical = client::canonicalAddress(address, family);
    if (canonical && client::isPublishable(*canonical, family)) {
        result.address = canonical;
    } else if (outcome.body.empty()) {
        result.failure = Lookup::Failure::Empty;
    } else {
        result.failure = Lookup::Failure::NotAnAddress;
        result.detail = address;
    }
    return result;
}

}  // namespace flow
