#pragma once

#include <optional>
#include <string>

#include "client/HttpFailure.h"

namespace client {

// What became of one update request. Each front end words it its own way: the window as its
// status text, the updater as its outcome line and exit status.
struct UpdateOutcome {
    enum class Kind {
        Good,      // the reply text holds "good"
        NoChange,  // a 2xx body that holds "nochg": the service already had the address
        BadAuth,   // the reply text holds "badauth", or a failed request's status line "401"
        Reply,     // any other reply text: a 2xx body, or a failed request's status line
        NoReply,   // the request failed before a status line arrived
    };
    Kind kind = Kind::NoReply;
    // The 2xx body, or the failed request's status line (empty when none arrived).
    std::string replyText;
    // Why the request failed; absent when it did not.
    std::optional<HttpFailure> failure;
};

// What became of one request to the echo page.
struct LookupOutcome {
    std::string body;                    // a 2xx reply's body, unconverted and untrimmed
    std::optional<HttpFailure> failure;  // why the request failed; absent when it did not
};

}  // namespace client
