/*
 * Records in the state file what a window update told the service. The first overload changes only
 * the accepted address and its time, for each name of the host field, in an already loaded state.
 * The second takes the default path, locks, loads and saves around it. The order matters: save()
 * replaces the file whole, so loading first keeps every other entry, and the lock keeps an updater
 * run from writing between this load and save.
 */
#include "flow/WindowSend.h"

#include <ctime>

#include "client/UpdateFlow.h"
#include "flow/Plan.h"

namespace flow {

namespace {
// The window must not freeze behind an updater run; a run holds the lock for seconds at most.
constexpr int kLockWaitSeconds = 3;
}  // namespace

void recordWindowSend(UpdateState& state, const std::string& hostField,
                      const std::string& updateUrl, client::Family family,
                      const std::string& address, const client::UpdateOutcome& outcome,
                      std::int64_t now) {
    // A NoChange reply also means the service now holds this address, so it counts as accepted.
    const bool accepted = outcome.kind == client::UpdateOutcome::Kind::Good ||
                          outcome.kind == client::UpdateOutcome::Kind::NoChange;
    for (const std::string& name : hostNames(hostField)) {
        const TargetKey key{name, updateUrl, family};
        // get() gives a default TargetState for an unknown name, so a first send still makes an
        // entry; wait and hold fields keep what the updater stored.
        TargetState target = state.get(key);
        if (accepted) {
            target.goodAddress = client::trimControl(address);
            target.goodTime = now;
        } else {
            // An empty goodAddress makes lastPublished() give nothing, so the updater sends again
            // at its next run.
            target.goodAddress.clear();
            target.goodTime = 0;
        }
        state.put(key, target);
    }
}

bool recordWindowSend(const std::string& hostField, const std::string& updateUrl,
                      client::Family family, const std::string& address,
                      const client::UpdateOutcome& outcome, std::string& problem) {
    const std::string path = UpdateState::defaultPath();
    if (path.empty()) {
        problem = "no home folder to keep the state in";
        return false;
    }
    UpdateState state(path);
    if (!state.lock(kLockWaitSeconds, problem)) return false;
    state.load();
    recordWindowSend(state, hostField, updateUrl, family, address, outcome,
                     static_cast<std::int64_t>(std::time(nullptr)));
    return state.save(problem);
}

}  // namespace flow
