#include "flow/WindowUpdate.h"

#include "client/AddressRules.h"
#include "client/UpdateFlow.h"

namespace flow {

namespace {

using client::Family;
using client::UpdateOutcome;

constexpr const char* kNamesFailed = "失败的域名:";
constexpr const char* kNoReply = "无回应";
constexpr const char* kPartnerMissing =
    "未发送!该服务须在同一请求中同时更新IPv4和IPv6地址,但启动时没有找到";
constexpr const char* kPartnerMissingEnd = "地址!";
constexpr const char* kStyleMissing = "未发送!启用IPv6时须在Config.ini的[Service]中设置IPv6Style!";
constexpr const char* kNoAddress = "未发送!所选地址为空!";

std::vector<std::string> namesOf(const std::string& field) {
    // One name keeps the field's bytes, blanks included, as the window has always sent it.
    if (field.find(',') == std::string::npos) return {field};
    return hostNames(field);
}

std::string holdText(const WindowRequest& request) {
    switch (request.hold) {
        case Request::Hold::PartnerMissing:
            return kPartnerMissing + std::string(client::familyName(request.missing)) +
                   kPartnerMissingEnd;
        case Request::Hold::StyleMissing:
            return kStyleMissing;
        case Request::Hold::NoAddress:
        case Request::Hold::None:
            break;
    }
    return kNoAddress;
}

std::string firstLine(const std::string& text) {
    return client::trimControl(std::string_view(text).substr(0, text.find('\n')));
}

}  // namespace

std::vector<WindowRequest> windowRequests(const client::ServiceConfig& service,
                                          const WindowChoice& choice) {
    std::vector<WindowRequest> out;
    const std::vector<std::string> names = namesOf(choice.hostField);
    const std::string chosen = client::trimControl(choice.chosen);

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
    const bool otherCovered = other == Family::V6 || service.ipv4 == client::Ipv4Source::Echo;

    Plan plan;
    plan.hostNames = names;
    if (service.ipv6Style != client::Ipv6Style::Separate && otherCovered) {
        plan.families = {Family::V4, Family::V6};
    } else {
        plan.families = {family};
    }
    std::optional<std::string> picked;
    if (asIpv6) {
        picked = asIpv6;
    } else if (!chosen.empty()) {
        picked = chosen;
    }
    plan.ipv4 = family == Family::V4 ? picked : choice.ipv4;
    plan.ipv6 = family == Family::V6 ? picked : choice.ipv6;

    for (Request& planned : requests(service, plan)) {
        WindowRequest request;
        request.hostName = std::move(planned.hostName);
        request.url = std::move(planned.url);
        request.hold = planned.hold;
        request.missing = planned.missing;
        for (Family f : planned.families) {
            request.addresses.emplace_back(f, plan.address(f).value_or(""));
        }
        out.push_back(std::move(request));
    }
    return out;
}

std::string windowStatusText(const std::vector<WindowResult>& results) {
    if (results.empty()) return client::noHostNameText();
    for (const WindowResult& result : results) {
        // A hold comes from the addresses, which every name shares: nothing went.
        if (!result.outcome) return holdText(result.request);
    }
    if (results.size() == 1) return client::statusMessage(*results.front().outcome);

    bool allCredentials = true;
    std::string failed;
    for (const WindowResult& result : results) {
        const UpdateOutcome& outcome = *result.outcome;
        if (outcome.kind == UpdateOutcome::Kind::Good) continue;
        allCredentials = allCredentials && outcome.kind == UpdateOutcome::Kind::BadAuth;
        const std::string reply = firstLine(outcome.replyText);
        failed += failed.empty() ? "" : " ";
        failed += result.request.hostName + "(" + (reply.empty() ? kNoReply : reply) + ")";
    }
    UpdateOutcome head;
    if (failed.empty()) {
        head.kind = UpdateOutcome::Kind::Good;
        return client::outcomeText(head).gbk;
    }
    head.kind = allCredentials ? UpdateOutcome::Kind::BadAuth : UpdateOutcome::Kind::Reply;
    return client::outcomeText(head).gbk + std::string(kNamesFailed) + failed;
}

}  // namespace flow
