/*
 * Decides per target whether an update may go, and learns from each request's outcome, keeping
 * everything in the shared UpdateState under the target's key. check runs before a request and
 * tests, in order, the target's own hold, an account-wide hold, a pause after failure and the age
 * of the last accepted address. record runs after a request. The account hold is searched once per
 * Pacing and cached, and record updates that cache so later targets of the same run see a new or
 * lifted hold.
 */
#include "flow/Pacing.h"

namespace flow {

namespace {

// Longest stretch of a reply kept in the state.
constexpr std::size_t kReplyLimit = 200;

// A credentials hold is hashed without the host name: it covers every name of the account.
const std::string kAnyHost;

std::string clipped(const std::string& text) {
    return text.size() <= kReplyLimit ? text : text.substr(0, kReplyLimit);
}

}  // namespace

Pacing::Pacing(UpdateState& state, std::string updateUrl, Account account, std::int64_t now)
    : state_(state), updateUrl_(std::move(updateUrl)), account_(std::move(account)), now_(now) {}

// A hold counts only for the account that earned it: the stored hash must match the current user
// name and password, so other credentials lift it. A credentials hold is tried against the
// host-less hash first, then against the host name.
bool Pacing::holds(const TargetKey& key, const TargetState& state) const {
    if (state.heldStatus == 0) return false;
    if (state.heldStatus == kCredentialsHold &&
        sameAccount(state.heldAccount, kAnyHost, account_.userName, account_.password)) {
        return true;
    }
    // A hold of the first state format, or one reply's hold on one name.
    return sameAccount(state.heldAccount, key.hostName, account_.userName, account_.password);
}

std::optional<TargetState> Pacing::accountHold() {
    if (!accountChecked_) {
        accountChecked_ = true;
        for (const auto& [key, state] : state_.at(updateUrl_)) {
            if (state.heldStatus == kCredentialsHold && holds(key, state)) {
                accountHold_ = state;
                break;
            }
        }
    }
    return accountHold_;
}

Pacing::Verdict Pacing::check(const TargetKey& key, const std::string& address, int maxAgeDays,
                              TargetState& state) {
    state = state_.get(key);
    if (holds(key, state)) return Verdict::Held;
    // A target that was never refused itself inherits the account hold. The hold's fields are
    // copied in and saved with heldSaid false, so the front end reports it for this target too.
    if (const auto hold = accountHold()) {
        state.heldStatus = hold->heldStatus;
        state.heldReply = hold->heldReply;
        state.heldAccount = hold->heldAccount;
        state.heldTime = hold->heldTime;
        state.heldSaid = false;
        state_.put(key, state);
        return Verdict::Held;
    }
    if (state.wait != TargetState::Wait::None) {
        // A failTime in the future (since below zero) ends the pause instead of stretching it.
        const std::int64_t since = now_ - state.failTime;
        if (since >= 0 && now_ < waitUntil(state)) return Verdict::Waiting;
    }
    // Unchanged needs the same address, accepted less than maxAgeDays ago: with 7 days the limit
    // is 604800 seconds. A goodTime of zero never matches.
    if (!address.empty() && state.goodAddress == address && state.goodTime > 0) {
        const std::int64_t age = now_ - state.goodTime;
        if (age >= 0 && age < std::int64_t(maxAgeDays) * 86400) return Verdict::Unchanged;
    }
    return Verdict::Send;
}

std::int64_t Pacing::waitUntil(const TargetState& state) const {
    // For a failure at failTime 1000, service trouble waits until 2800 (1000 + 1800); any other
    // failure waits until 1300 (1000 + 300).
    return state.failTime + (state.wait == TargetState::Wait::AfterTrouble ? kPauseAfterTrouble
                                                                           : kPauseAfterFailure);
}

void Pacing::markSaid(const TargetKey& key) {
    TargetState state = state_.get(key);
    state.heldSaid = true;
    state_.put(key, state);
}

void Pacing::record(const TargetKey& key, const std::string& address,
                    const client::UpdateOutcome& outcome, const client::ReplyMeaning& meaning) {
    using Kind = client::UpdateOutcome::Kind;
    // The old pause and hold are cleared first, so only this request's result stands for the
    // target.
    TargetState state = state_.get(key);
    state.wait = TargetState::Wait::None;
    state.heldStatus = 0;
    state.heldReply.clear();
    state.heldAccount.clear();
    state.heldTime = 0;
    state.heldSaid = false;
    switch (outcome.kind) {
        case Kind::Good:
        case Kind::NoChange:
            state.goodAddress = address;
            state.goodTime = now_;
            state_.put(key, state);
            // The credentials work: no other name of this service is held for them any more.
            for (auto [other, otherState] : state_.at(updateUrl_)) {
                if (otherState.heldStatus == kCredentialsHold) {
                    otherState.heldStatus = 0;
                    otherState.heldAccount.clear();
                    state_.put(other, otherState);
                }
            }
            accountHold_.reset();
            return;
        case Kind::BadAuth:
            // The hold is hashed without the host so it covers the whole account. It is cached
            // now, with the clipped reply and the time, so the remaining targets of this run pick
            // it up.
            state.heldStatus = kCredentialsHold;
            state.heldAccount = accountHash(kAnyHost, account_.userName, account_.password);
            // The rest of this run's names go under the same hold.
            accountChecked_ = true;
            accountHold_ = state;
            accountHold_->heldReply = clipped(outcome.replyText);
            accountHold_->heldTime = now_;
            break;
        case Kind::Reply:
        case Kind::NoReply:
            // A reply that resending cannot fix holds this name only. Anything else sets a pause
            // and returns early, leaving the hold fields cleared.
            if (meaning.resendingCannotFix) {
                state.heldStatus = kReplyHold;
                state.heldAccount = accountHash(key.hostName, account_.userName, account_.password);
            } else {
                state.wait = meaning.serviceTrouble ? TargetState::Wait::AfterTrouble
                                                    : TargetState::Wait::AfterFailure;
                state.failTime = now_;
                state_.put(key, state);
                return;
            }
            break;
    }
    state.heldReply = clipped(outcome.replyText);
    state.heldTime = now_;
    state_.put(key, state);
}

}  // namespace flow
