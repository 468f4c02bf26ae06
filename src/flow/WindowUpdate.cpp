/*
 * Turns a click of the window's update button into requests, each with the addresses it publishes.
 * With IPv6 off, URLs are built here, one per name. Otherwise a Plan is filled for the chosen
 * entry's family, and for the other family when the style and the IPv4 source allow. requests()
 * then builds the URLs and holds, which are copied into WindowRequests.
 */
#include "flow/WindowUpdate.h"

#include "client/AddressRules.h"
#include "client/UpdateFlow.h"

namespace flow {

namespace {

using client::Family;

std::vector<std::string> namesOf(const std::string& field) {
    // One name keeps the field's bytes, blanks included, as the window has always sent it.
    if (field.find(',') == std::string::npos) return {field};
    return hostNames(field);
}

}  // namespace

std::vector<WindowRequest> windowRequests(const client::ServiceConfig& service,
                                          const WindowChoice& choice) {
    std::vector<WindowRequest> out;
    const std::vector<std::string> names = namesOf(choice.hostField);
    const std::string chosen = client::trimControl(choice.chosen);

    // In this branch choice.ipv4 and choice.ipv6 are never read, and the chosen text goes out even
    // when it is empty.
    if (service.ipv6.kind == client::Ipv6Source::Kind::Off) {
        for (const std::string& name : names) {
            WindowRequest request;
            request.hostName = name;
            request.url = service.queryForm == client::QueryForm::Window
                              ? client::buildUpdateUrl(service.updateUrl, name, chosen)
                              : client::updateRequestUrl(service, name, chosen, std::nullopt);
            request.addresses = {{Family::V4, chosen}};
            out.push_back(std::move(request));
        }
        return out;
    }

    const std::optional<std::string> asIpv6 = client::canonicalAddress(chosen, Family::V6);
    const Family family = asIpv6 ? Family::V6 : Family::V4;
    const Family other = asIpv6 ? Family::V4 : Family::V6;
    // An IPv6 partner always counts as covered. An IPv4 partner counts only when the IPv4 source
    // is Echo.
    const bool otherCovered = other == Family::V6 || service.ipv4 == client::Ipv4Source::Echo;

    Plan plan;
    plan.hostNames = names;
    if (service.ipv6Style != client::Ipv6Style::Separate && otherCovered) {
        plan.families = {Family::V4, Family::V6};
    } else {
        plan.families = {family};
    }
    // An IPv6 entry goes in canonical form. An empty entry leaves its family without an address in
    // the plan.
    std::optional<std::string> picked;
    if (asIpv6) {
        picked = asIpv6;
    } else if (!chosen.empty()) {
        picked = chosen;
    }
    // The other family takes the address found at start, which may be nothing.
    plan.ipv4 = family == Family::V4 ? picked : choice.ipv4;
    plan.ipv6 = family == Family::V6 ? picked : choice.ipv6;

    for (Request& planned : requests(service, plan)) {
        WindowRequest request;
        request.hostName = std::move(planned.hostName);
        request.url = std::move(planned.url);
        request.hold = planned.hold;
        request.missing = planned.missing;
        for (Family f : planned.families) {
            // A family the plan has no address for is recorded as an empty string.
            request.addresses.emplace_back(f, plan.address(f).value_or(""));
        }
        out.push_back(std::move(request));
    }
    return out;
}

}  // namespace flow
