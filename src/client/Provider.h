#pragma once

#include <span>
#include <string_view>

#include "client/ServiceConfig.h"

namespace client {

// A known service, as its own documentation describes its update protocol (docs/providers.md
// cites the page for every value). An empty echo page is one the service does not offer.
struct Provider {
    const char* name;  // as [Service] Provider= names it, lower case
    const char* updateUrl;
    const char* echoUrl;
    const char* echoUrl6;
    Ipv6Style ipv6Style;
    QueryForm queryForm;
};

// Every known service, in the order the documentation lists them.
std::span<const Provider> providers();

// The service of that name, matched without regard to ASCII letter case; nullptr when unknown.
const Provider* findProvider(std::string_view name);

}  // namespace client
