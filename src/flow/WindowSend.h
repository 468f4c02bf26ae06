#pragma once

#include <string>

#include "client/Family.h"
#include "client/Outcome.h"
#include "flow/UpdateState.h"

namespace flow {

// Records an update the window sent, so that the updater knows what the service was told: after
// a good reply the service has the window's address (even 0.0.0.0), after any other the updater
// can no longer tell what it has and sends at its next run. hostField is the window's host-name
// field; each of its names is recorded. Holds and pauses stay the updater's: the window's fields
// need not be the account in the settings file.
void recordWindowSend(UpdateState& state, const std::string& hostField,
                      const std::string& updateUrl, client::Family family,
                      const std::string& address, const client::UpdateOutcome& outcome,
                      std::int64_t now);

// The same in the user's state file (UpdateState::defaultPath()), under its lock. False with a
// reason when the state cannot be had or written; the window's update stands either way.
bool recordWindowSend(const std::string& hostField, const std::string& updateUrl,
                      client::Family family, const std::string& address,
                      const client::UpdateOutcome& outcome, std::string& problem);

}  // namespace flow
