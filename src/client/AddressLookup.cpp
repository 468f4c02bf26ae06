/*
 * Fetches echoUrl once, keeping the body on success or the failure otherwise, and closes the
 * connection before returning.
 */
#include "client/AddressLookup.h"

namespace client {

LookupOutcome lookUpAddress(HttpClient& http, const std::string& echoUrl) {
    LookupOutcome outcome;
    HttpResult result = http.fetch(echoUrl);
    if (result.ok()) {
        outcome.body = result.takeBody();
    } else {
        outcome.failure = result.failure();
    }
    http.close();
    return outcome;
}

}  // namespace client
