/*
 * Runs one update. It builds the plan's requests, may ask Pacing for a verdict on each, and then
 * either reports the request without sending it or sends it. Each target of a request gets one
 * TargetOutcome, in request order. Pacing exists only when the caller passes state, and it writes
 * into that state. familiesAtRest uses its own Pacing to tell which families have every request
 * held or waiting.
 */
#include "flow/UpdateRun.h"

#include <algorithm>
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
    Pacing::Verdict verdict = Pacing::Verdict::Unchanged;
    TargetState state;                // of the target that decided it
    std::vector<TargetState> states;  // of each target, in the request's order
};

RequestVerdict verdictOf(Pacing& pacing, const client::ServiceConfig& service, const Plan& plan,
                         const Request& request, const RunRules& rules) {
    // Held outranks Waiting, which outranks Send, which outranks Unchanged. Unchanged is also the
    // start value, so a request with no families stays Unchanged.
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
    RequestVerdict worst;
    for (client::Family family : request.families) {
        TargetState s;
        // check is called for every family, with no early stop, so each target inherits an account
        // hold and has its state in states.
        const auto v = pacing.check({request.hostName, service.updateUrl, family},
                                    plan.address(family).value_or(""), rules.maxAgeDays, s);
        worst.states.push_back(s);
        // Strictly greater keeps the first target at a rank: with V4 and V6 both Waiting, the V4
        // state decides.
        if (rank(v) > rank(worst.verdict)) {
            worst.verdict = v;
            worst.state = s;
        }
    }
    return worst;
}

// An outcome of one of the request's targets, before anything is known of it.
TargetOutcome outcomeFor(const Request& request, const Plan& plan, client::Family family) {
    TargetOutcome o;
    o.hostName = request.hostName;
    o.family = family;
    o.address = plan.address(family).value_or("");
    return o;
}

bool heldOrWaiting(Pacing::Verdict verdict) {
    return verdict == Pacing::Verdict::Held || verdict == Pacing::Verdict::Waiting;
}

}  // namespace

std::vector<client::Family> familiesAtRest(const client::ServiceConfig& service, const Plan& plan,
                                           const Account& account, UpdateState& state,
                                           const RunRules& rules, std::int64_t now) {
    std::vector<client::Family> resting;
    // Without the if-changed rule nothing rests, matching runUpdate, which then asks for no
    // verdicts.
    if (!rules.ifChanged) return resting;
    Pacing pacing(state, service.updateUrl, account, now);
    const std::vector<Request> all = requests(service, plan);
    for (client::Family family : plan.families) {
        bool any = false;
        bool allResting = true;
        for (const Request& request : all) {
            if (std::find(request.families.begin(), request.families.end(), family) ==
                request.families.end()) {
                continue;
            }
            any = true;
            // A family rests only if some request carries it and each such request is held or
            // waiting. A single request that would be sent stops the search.
            if (!heldOrWaiting(verdictOf(pacing, service, plan, request, rules).verdict)) {
                allResting = false;
                break;
            }
        }
        if (any && allResting) resting.push_back(family);
    }
    return resting;
}

std::vector<TargetOutcome> unsentOutcomes(const Request& request, const Plan& plan) {
    std::vector<TargetOutcome> unsent;
    for (client::Family family : request.families) {
        TargetOutcome o = outcomeFor(request, plan, family);
        o.kind = Kind::NotSent;
        o.hold = request.hold;
        o.missing = request.missing;
        unsent.push_back(std::move(o));
    }
    return unsent;
}

std::vector<TargetOutcome> runUpdate(client::HttpClient& http, const client::ServiceConfig& service,
                                     const Plan& plan, const Account& account, UpdateState* state,
                                     const RunRules& rules, std::int64_t now) {
    std::vector<TargetOutcome> outcomes;
    std::optional<Pacing> pacing;
    if (state) pacing.emplace(*state, service.updateUrl, account, now);

    for (const Request& request : requests(service, plan)) {
        // A target held back or waiting says so even when its address is missing: its lookup may
        // have been skipped for that very reason.
        const bool lacksAddress = request.hold == Request::Hold::NoAddress ||
                                  request.hold == Request::Hold::PartnerMissing;
        std::optional<RequestVerdict> verdict;
        // Verdicts are asked only with state and the if-changed rule, and only for requests that
        // can go or that lack only an address. A StyleMissing request is never checked.
        if (pacing && rules.ifChanged && (request.hold == Request::Hold::None || lacksAddress)) {
            verdict = verdictOf(*pacing, service, plan, request, rules);
        }
        // A request that cannot go is reported as NotSent, unless its verdict shows it held or
        // waiting; in that case it falls through and reports that instead.
        if (request.hold != Request::Hold::None && !(verdict && heldOrWaiting(verdict->verdict))) {
            for (TargetOutcome& o : unsentOutcomes(request, plan)) outcomes.push_back(std::move(o));
            continue;
        }

        if (verdict) {
            const RequestVerdict& worst = *verdict;
            const std::vector<TargetState>& states = worst.states;
            if (worst.verdict != Pacing::Verdict::Send) {
                for (std::size_t i = 0; i < request.families.size(); ++i) {
                    TargetOutcome o = outcomeFor(request, plan, request.families[i]);
                    // Unchanged keeps each target's own state. Held and Waiting give every target
                    // the deciding target's state, so both families report the same hold or pause.
                    o.state = worst.verdict == Pacing::Verdict::Unchanged ? states[i] : worst.state;
                    switch (worst.verdict) {
                        case Pacing::Verdict::Held:
                            o.kind = Kind::Held;
                            o.saidBefore = states[i].heldSaid;
                            // heldSaid is read before the mark is set, so saidBefore is false on
                            // the first run that reports a hold and true on later runs.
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

        // Only requests without a hold reach this point, with a Send verdict or with none, so the
        // URL is set.
        const client::UpdateOutcome sent = client::sendUpdateUrl(
            http, request.url, account.userName, account.password, service.queryForm);
        const client::ReplyMeaning meaning =
            client::readReply(sent.replyText, sent.failure.has_value(), service.queryForm);
        for (client::Family family : request.families) {
            TargetOutcome o = outcomeFor(request, plan, family);
            o.kind = kindOf(sent.kind);
            o.replyText = sent.replyText;
            o.failure = sent.failure;
            // Recording happens whenever there is state, even without the if-changed rule, so
            // pauses and holds are there for later runs.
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
