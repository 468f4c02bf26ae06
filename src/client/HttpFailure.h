#pragma once

#include <string>

namespace client {

// Why a request gave no usable body.
struct HttpFailure {
    enum class Kind {
        Url,      // not an absolute http or https URL the client takes
        Resolve,  // the host name has no address (of the family asked for)
        Connect,  // no address took the connection
        Tls,      // TLS could not be set up, or the peer failed it
        Timeout,  // a wait or the whole request ran out of time
        Network,  // sending or receiving failed after the connection stood
        Status,   // a complete status line outside 2xx
        Reply,    // a malformed, cut short or oversized reply
    };
    Kind kind = Kind::Reply;
    // What happened, in the client's words ("connect: Connection refused").
    std::string message;
    // The reply's status line without its line end, when one arrived in full.
    std::string statusLine;
    // message in two parts, when it is "step: detail": the step is a fixed English word (marked
    // for translation), the detail the system's own text or a fixed English one.
    std::string step;
    std::string detail;
};

}  // namespace client
