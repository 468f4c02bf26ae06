#include "flow/UpdateRun.h"

#include <optional>

#include "client/ReplyWords.h"
#include "client/UpdateFlow.h"

namespace flow {

namespace {

using Kind = TargetOutcome::Kind;

Kind kindOf(client::UpdateOutcome::Kind kind) {
    switch (kind) {
        case client::UpdateOutcome::Kind::Good:
            return Kind::Good;
        case client::UpdateOutcome::Kind::NoChange:
            return Kind::NoChange;
        case client::UpdateOutcome::Kind::BadAuth:
            return Kind::BadAuth;
        case client::UpdateOutcome::Kind::Reply:
            return Kind::Reply;
        case client::UpdateOutcome::Kind::NoReply:
            break;
    }
    return Kind::NoReply;
}

// The verdict on a request from its targets' verdicts: a hold on any of them holds it, then a
// pause; it is skipped as unchanged only when every target is.
struct RequestVerdict {
    Pacing::Verdict verdict = Pacing::Verdict::Send;
    TargetState state;
};

}  // namespace

std::vector<TargetOutcome> runUpdate(client::HttpClient& http, const client::ServiceConfig& service,
                                     const Plan& plan, const Account& account, UpdateState* state,
                                     const RunRules& rules, std::int64_t now) {
    std::vector<TargetOutcome> outcomes;
    std::optional<Pacing> pacing;
    if (state) pacing.emplace(*state, service.updateUrl, account, now);

    for (const Request& request : requests(service, plan)) {
        auto outcomeFor = [&](client::Family family) {
            TargetOutcome o;
            o.hostName = request.hostName;
            o.family = family;
            o.address = plan.address(family).value_or("");
            return o;
        };
        if (request.hold != Request::Hold::None) {
            for (client::Family family : request.families) {
                TargetOutcome o = outcomeFor(family);
                o.kind = Kind::NotSent;
                o.hold = request.hold;
                o.missing = request.missing;
                outcomes.push_back(std::move(o));
            }
            continue;
        }

        if (pacing && rules.ifChanged) {
            RequestVerdict worst{Pacing::Verdict::Unchanged, {}};
            std::vector<TargetState> states;
            for (client::Family family : request.families) {
                TargetState s;
                const auto v =
                    pacing->check({request.hostName, service.updateUrl, family},
                                  plan.address(family).value_or(""), rules.maxAgeDays, s);
                states.push_back(s);
                const auto rank = [](Pacing::Verdict x) {
                    switch (x) {
                        case Pacing::Verdict::Held:
                            return 3;
                        case Pacing::Verdict::Waiting:
                            return 2;
                        case Pacing::Verdict::Send:
                            return 1;
                        case Pacing::Verdict::Unchanged:
                            break;
                    }
                    return 0;
                };
                if (rank(v) > rank(worst.verdict)) worst = {v, s};
            }
            if (worst.verdict != Pacing::Verdict::Send) {
                for (std::size_t i = 0; i < request.families.size(); ++i) {
                    TargetOutcome o = outcomeFor(request.families[i]);
                    o.state = worst.verdict == Pacing::Verdict::Unchanged ? states[i] : worst.state;
                    switch (worst.verdict) {
                        case Pacing::Verdict::Held:
                            o.kind = Kind::Held;
                            o.saidBefore = states[i].heldSaid;
                            pacing->markSaid(
                                {request.hostName, service.updateUrl, request.families[i]});
                            break;
                        case Pacing::Verdict::Waiting:
                            o.kind = Kind::Waiting;
                            o.waitUntil = pacing->waitUntil(worst.state);
                            break;
                        default:
                            o.kind = Kind::Unchanged;
                            break;
                    }
                    outcomes.push_back(std::move(o));
                }
                continue;
            }
        }

        const client::UpdateOutcome sent = client::sendUpdateUrl(
            http, request.url, account.userName, account.password, service.queryForm);
        const client::ReplyMeaning meaning =
            client::readReply(sent.replyText, sent.failure.has_value(), service.queryForm);
        for (client::Family family : request.families) {
            TargetOutcome o = outcomeFor(family);
            o.kind = kindOf(sent.kind);
            o.replyText = sent.replyText;
            o.failure = sent.failure;
            if (pacing) {
                pacing->record({request.hostName, service.updateUrl, family}, o.address, sent,
                               meaning);
            }
            outcomes.push_back(std::move(o));
        }
    }
    return outcomes;
}

}  // namespace flow
