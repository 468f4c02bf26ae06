#pragma once

#include <string>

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
    bool requestFailed = false;
    // Why the request failed, in the client's words; empty when it did not.
    std::string cause;
};

// What became of one request to the echo page.
struct LookupOutcome {
    bool ok = false;         // a 2xx reply arrived
    std::string body;        // its body, unconverted and untrimmed
    std::string statusLine;  // a failed request's status line, when one arrived
    std::string cause;       // why the request failed; empty when it did not
};

}  // namespace client
