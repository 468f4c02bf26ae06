#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/Family.h"
#include "platform/FileLock.h"

namespace flow {

// What earlier runs learnt about one host name at one update URL, for one address family.
struct TargetState {
    enum class Wait { None, AfterFailure, AfterTrouble };

    // The last address the service accepted, and when (seconds since the epoch; 0 for never).
    std::string goodAddress;
    std::int64_t goodTime = 0;

    // A failed update asks for a pause before the next one.
    Wait wait = Wait::None;
    std::int64_t failTime = 0;

    // A reply that resending cannot fix holds every update back until the account changes.
    int heldStatus = 0;  // the exit status of such a run: 1 for wrong credentials, 2 otherwise
    std::string heldReply;
    std::string heldAccount;  // a salted one-way hash of host name, user name and password
    std::int64_t heldTime = 0;
    // Whether the updater has said that it holds back, so that --quiet says it once per hold.
    bool heldSaid = false;
};

// Where a state belongs.
struct TargetKey {
    std::string hostName;
    std::string updateUrl;
    client::Family family = client::Family::V4;

    auto operator<=>(const TargetKey&) const = default;
};

// The memory of both programs between runs: one small file, owner-only, replaced whole on each
// save. A missing or unreadable file, or one in another format, is no history; so is a garbled
// line. A file of the first format, which knew no families, reads as IPv4 entries: the address it
// remembers is the one the lookup gave, and that lookup was over IPv4.
class UpdateState {
public:
    explicit UpdateState(std::string path);

    // $XDG_STATE_HOME/dalvane-ddns/state (an unset or empty XDG_STATE_HOME means ~/.local/state).
    static std::string defaultPath();

    // Makes the folder (0700) and takes the lock that keeps a second run from reading the state
    // while this one is between reading and writing it; waits at most waitSeconds for a running
    // one. The lock lasts as long as this object. False with a reason when it cannot be had.
    bool lock(int waitSeconds, std::string& error);

    void load();
    TargetState get(const TargetKey& key) const;
    void put(const TargetKey& key, const TargetState& state);
    // Every entry at one update URL, for a hold that covers a whole account.
    std::vector<std::pair<TargetKey, TargetState>> at(const std::string& updateUrl) const;
    // Writes the file atomically with mode 0600. False with a reason on failure. A file that
    // already holds exactly this state, owner-only, is left as it is: a run from a timer that
    // finds nothing changed writes nothing.
    bool save(std::string& error) const;

    const std::string& path() const { return path_; }

    UpdateState(const UpdateState&) = delete;
    UpdateState& operator=(const UpdateState&) = delete;

private:
    std::string path_;
    std::optional<platform::FileLock> lock_;
    std::map<TargetKey, TargetState> targets_;
    // What the file holds, when it was read with mode 0600 or written by save().
    mutable std::optional<std::string> onDisk_;
};

// The address last published for key, which an interface keeps while it stays usable; nothing
// when none was.
std::optional<std::string> lastPublished(const UpdateState& state, const TargetKey& key);

// A salted one-way hash of the account, so the state file never holds the password.
std::string accountHash(const std::string& hostName, const std::string& userName,
                        const std::string& password);
// Whether the account is the one that gave hash.
bool sameAccount(const std::string& hash, const std::string& hostName, const std::string& userName,
                 const std::string& password);

}  // namespace flow
