#pragma once

#include <string>

#include "client/HttpClient.h"
#include "client/Outcome.h"

namespace client {

// One request to the echo page and what came of it. Never throws for a failed request; the
// connection is closed afterwards either way.
LookupOutcome lookUpAddress(HttpClient& http, const std::string& echoUrl);

}  // namespace client
