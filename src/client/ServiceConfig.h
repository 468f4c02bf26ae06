#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/Settings.h"
#include "text/Phrase.h"

namespace client {

// Where the public IPv4 address comes from ([Service] IPv4=).
enum class Ipv4Source { Echo, Off };

// Where the public IPv6 address comes from ([Service] IPv6=).
struct Ipv6Source {
    enum class Kind { Off, Echo, Interface };
    Kind kind = Kind::Off;
    // With Interface: the named interface, or empty for the one the default IPv6 route uses.
    std::string interfaceName;
};

// How one update carries the IPv6 address ([Service] IPv6Style=).
enum class Ipv6Style {
    Unset,     // not configured and no provider gives it
    List,      // myip=V4,V6 in one request
    MyIpv6,    // myip=V4&myipv6=V6 in one request
    Separate,  // one request per family, each with its own myip=
};

// The query form of the update request.
enum class QueryForm {
    Window,   // the window's own, exact form: system=dyndns&hostname=..&myip=..&wildcard=OFF&...
    Dyndns2,  // hostname=..&myip=.. (and myipv6=.. with MyIpv6): only what the provider documents
};

// The service as the settings describe it, after a provider preset and the keys written in the
// file are combined. Texts are code page 936 bytes, as the file holds them.
struct ServiceConfig {
    std::string provider;  // the preset's name; empty without one
    std::string updateUrl;
    std::string echoUrl;
    std::string echoUrl6;  // empty when none is known
    Ipv4Source ipv4 = Ipv4Source::Echo;
    Ipv6Source ipv6;
    Ipv6Style ipv6Style = Ipv6Style::Unset;
    QueryForm queryForm = QueryForm::Window;

    // A configured value that cannot be used: a configuration error naming the key and the value.
    struct Problem {
        std::string key;     // e.g. "IPv6Style"
        std::string value;   // as written in the file
        std::string reason;  // what is wrong, in English
        text::Phrase why;    // the same as a pattern and its values, for another language
    };
    std::vector<Problem> problems;
};

// Combines the provider named by the file (if any) with the keys written in the file, which win
// over what the provider supplies. Keyword values match without regard to ASCII letter case, and
// an empty value counts as absent. Every unusable value becomes a problem, and the field keeps
// what it would hold without that key. updateUrl and echoUrl stay empty when neither the file nor
// the provider gives one: the window and the updater each have their own fallback.
ServiceConfig resolveServiceConfig(const settings::ServiceSettings& configured);

// The update URL of one request for hostName: the endpoint and its query in the service's form,
// carrying the addresses given (an absent one is left out of the query; with the Window form and
// no IPv6 the bytes are exactly the window's). Both addresses in one request need the List or
// MyIpv6 style: otherwise std::invalid_argument. ':' of an IPv6 address and the ',' of a list go
// unencoded, as the services' own examples show them; every other byte as text::percentEncode does.
std::string updateRequestUrl(const ServiceConfig& service, std::string_view hostName,
                             const std::optional<std::string>& ipv4,
                             const std::optional<std::string>& ipv6);

}  // namespace client
