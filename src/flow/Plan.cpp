/*
 * Turns a run's plan into update requests. Each name yields either one request carrying both
 * families or one per family, depending on the service's IPv6 style. Requests that cannot go are
 * still listed, with a hold saying why, so each target can still be reported.
 */
#include "flow/Plan.h"

#include <algorithm>

#include "text/Ascii.h"

namespace flow {

using client::Family;

std::vector<std::string> hostNames(std::string_view field) {
    std::vector<std::string> names;
    while (true) {
        const std::size_t comma = field.find(',');
        // The field is split at each comma: " a , ,b" gives "a" and "b". On the last item find
        // returns npos, and substr takes the rest.
        const std::string_view item = text::trimBlanks(field.substr(0, comma));
        if (!item.empty()) names.emplace_back(item);
        if (comma == std::string_view::npos) return names;
        field.remove_prefix(comma + 1);
    }
}

bool Plan::covers(Family family) const {
    return std::find(families.begin(), families.end(), family) != families.end();
}

const std::optional<std::string>& Plan::address(Family family) const {
    return family == Family::V6 ? ipv6 : ipv4;
}

std::vector<Request> requests(const client::ServiceConfig& service, const Plan& plan) {
    std::vector<Request> out;
    const bool both = plan.covers(Family::V4) && plan.covers(Family::V6);
    // Families go together only when the plan covers both and the style packs both in one URL. A
    // plan covering one family always takes the per-family path.
    const bool together = both && (service.ipv6Style == client::Ipv6Style::List ||
                                   service.ipv6Style == client::Ipv6Style::MyIpv6);
    // One address per request: a copy of the service in the Separate style says so to the URL
    // builder even where the file sets no style, which only matters when both families go.
    client::ServiceConfig single = service;
    single.ipv6Style = client::Ipv6Style::Separate;

    for (const std::string& name : plan.hostNames) {
        if (together) {
            Request request{name, {Family::V4, Family::V6}, {}, Request::Hold::None, Family::Any};
            if (!plan.ipv4 && !plan.ipv6) {
                request.hold = Request::Hold::NoAddress;
            } else if (!plan.ipv4 || !plan.ipv6) {
                // Exactly one address is present here, so the missing family is the other one.
                request.hold = Request::Hold::PartnerMissing;
                request.missing = plan.ipv4 ? Family::V6 : Family::V4;
            } else {
                request.url = client::updateRequestUrl(service, name, plan.ipv4, plan.ipv6);
            }
            out.push_back(std::move(request));
            continue;
        }
        for (Family family : plan.families) {
            Request request{name, {family}, {}, Request::Hold::None, Family::Any};
            const std::optional<std::string>& address = plan.address(family);
            // This test comes before the address test, so an unset style with both families holds
            // every request, even those that have an address.
            if (both && service.ipv6Style == client::Ipv6Style::Unset) {
                request.hold = Request::Hold::StyleMissing;
            } else if (!address) {
                request.hold = Request::Hold::NoAddress;
            } else if (family == Family::V6) {
                // Each per-family request carries only its own address; the other family is passed
                // as nullopt.
                request.url = client::updateRequestUrl(single, name, std::nullopt, address);
            } else {
                request.url = client::updateRequestUrl(single, name, address, std::nullopt);
            }
            out.push_back(std::move(request));
        }
    }
    return out;
}

}  // namespace flow
