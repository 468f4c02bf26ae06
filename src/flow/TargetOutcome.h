#pragma once

#include <optional>
#include <string>

#include "client/Family.h"
#include "client/HttpFailure.h"
#include "flow/Plan.h"
#include "flow/UpdateState.h"

namespace flow {

// What became of one target (host name, family) in a run. Each front end words it its own way.
struct TargetOutcome {
    enum class Kind {
        Good,       // the service took the address
        NoChange,   // the service already had it
        BadAuth,    // the service refused the user name or password
        Reply,      // any other reply, or a failed request's status line
        NoReply,    // the request failed before a status line arrived
        NotSent,    // the request could not go: see hold
        Unchanged,  // --if-changed: the service accepted this address recently; nothing sent
        Held,       // an earlier reply that resending cannot fix holds it back: see state
        Waiting,    // an earlier failure asks for a pause: see state and waitUntil
    };
    std::string hostName;
    client::Family family = client::Family::V4;
    std::string address;  // what was (or would have been) published; empty without one
    Kind kind = Kind::NoReply;

    std::string replyText;  // the 2xx body, or the failed request's status line
    std::optional<client::HttpFailure> failure;  // why the request failed; absent when it did not

    Request::Hold hold = Request::Hold::None;      // with NotSent
    client::Family missing = client::Family::Any;  // with NotSent: the family without address
    TargetState state;                             // with Unchanged, Held and Waiting
    std::int64_t waitUntil = 0;                    // with Waiting
    bool saidBefore = false;                       // with Held: an earlier run said so already

    // Whether the service has the address for this target after the run.
    bool succeeded() const {
        return kind == Kind::Good || kind == Kind::NoChange || kind == Kind::Unchanged;
    }
};

}  // namespace flow
