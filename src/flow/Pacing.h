#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/Outcome.h"
#include "client/ReplyWords.h"
#include "flow/UpdateState.h"

namespace flow {

// The account the requests are sent with (the host names come with each target).
struct Account {
    std::string userName;
    std::string password;
};

// How long a failure keeps the next update of its target away, in seconds.
inline constexpr std::int64_t kPauseAfterFailure = 5 * 60;
inline constexpr std::int64_t kPauseAfterTrouble = 30 * 60;

// TargetState::heldStatus: the hold of wrong credentials, and of any other reply.
inline constexpr int kCredentialsHold = 1;
inline constexpr int kReplyHold = 2;

// Pauses and holds per target, and the hold on wrong credentials that covers a whole account.
class Pacing {
public:
    // What to do with a target before its request goes.
    enum class Verdict { Send, Unchanged, Held, Waiting };

    Pacing(UpdateState& state, std::string updateUrl, Account account, std::int64_t now);

    // With the state of the target: what stops it, if anything. Unchanged only when the service
    // accepted address less than maxAgeDays ago. A target caught by a hold on the whole account
    // takes that hold as its own.
    Verdict check(const TargetKey& key, const std::string& address, int maxAgeDays,
                  TargetState& state);
    // Notes that the front end said a held target's hold.
    void markSaid(const TargetKey& key);
    // Learns from one sent request's outcome for one of its targets.
    void record(const TargetKey& key, const std::string& address,
                const client::UpdateOutcome& outcome, const client::ReplyMeaning& meaning);

    std::int64_t waitUntil(const TargetState& state) const;

private:
    bool holds(const TargetKey& key, const TargetState& state) const;
    std::optional<TargetState> accountHold();

    UpdateState& state_;
    std::string updateUrl_;
    Account account_;
    std::int64_t now_;
    bool accountChecked_ = false;
    std::optional<TargetState> accountHold_;
};

}  // namespace flow
