#pragma once

#include <cstdint>
#include <vector>

#include "client/HttpClient.h"
#include "client/ServiceConfig.h"
#include "flow/Pacing.h"
#include "flow/Plan.h"
#include "flow/TargetOutcome.h"
#include "flow/UpdateState.h"

namespace flow {

// How a run treats what earlier runs learnt.
struct RunRules {
    bool ifChanged = false;  // skip unchanged targets, keep pauses and holds
    int maxAgeDays = 25;     // with ifChanged: refresh an unchanged address after this many days
};

// The families of the plan whose every request is held back or waiting under rules, whatever the
// addresses turn out to be: a front end need not look their addresses up. None without ifChanged.
std::vector<client::Family> familiesAtRest(const client::ServiceConfig& service, const Plan& plan,
                                           const Account& account, UpdateState& state,
                                           const RunRules& rules, std::int64_t now);

// The outcomes of a request that cannot go (see its hold), one per target.
std::vector<TargetOutcome> unsentOutcomes(const Request& request, const Plan& plan);

// Sends the requests of one plan with one client, paced by the state when there is one, and
// records every send in it. Outcomes come one per target, in the plan's order. A target held back
// or waiting is reported so also when the plan lacks its address.
std::vector<TargetOutcome> runUpdate(client::HttpClient& http, const client::ServiceConfig& service,
                                     const Plan& plan, const Account& account, UpdateState* state,
                                     const RunRules& rules, std::int64_t now);

}  // namespace flow
