#pragma once

#include <string_view>

#include "client/Outcome.h"
#include "client/ServiceConfig.h"

namespace client {

// What a reply to an update means, in the service's protocol words.
struct ReplyMeaning {
    UpdateOutcome::Kind kind = UpdateOutcome::Kind::NoReply;
    // The service wants a person to act before it hears from us again (nohost, abuse, ...).
    bool resendingCannotFix = false;
    // Trouble on the service's side (911, dnserr): it asks for a longer pause.
    bool serviceTrouble = false;
};

// Reads the reply text of one update request (a 2xx body, or a failed request's status line).
// QueryForm::Window keeps the window's substring rule over the whole text; QueryForm::Dyndns2
// reads the first line only, which belongs to the request's one host name, and takes its words
// only where they stand whole at the start of that line.
ReplyMeaning readReply(std::string_view text, bool requestFailed, QueryForm form);

}  // namespace client
