/*
 * Builds dyndns-style update URLs and sends them through HttpClient, turning either the reply or
 * the failure into an UpdateOutcome. sendUpdate trims the address, builds the URL and passes it to
 * sendUpdateUrl. That function sets the credentials, fetches the URL and classifies the reply text
 * with readReply.
 */
#include "client/UpdateFlow.h"

#include "client/ReplyWords.h"
#include "text/Ascii.h"

namespace client {

bool HasText(std::string_view text, std::string_view sub) {
    // An empty sub gives false, although find would report it at position 0.
    return !sub.empty() && text.find(sub) != std::string_view::npos;
}

std::string trimControl(std::string_view text) { return std::string(text::trimControl(text)); }

std::string buildUpdateUrl(std::string_view endpoint, std::string_view hostName,
                           std::string_view address) {
    // Only the address is encoded here; the host name is encoded in windowUpdateUrl.
    return windowUpdateUrl(endpoint, hostName, "&myip=" + text::percentEncode(address));
}

std::string windowUpdateUrl(std::string_view endpoint, std::string_view hostName,
                            std::string_view addressParameters) {
    std::string url(endpoint);
    url += "?system=dyndns&hostname=";
    url += text::percentEncode(hostName);
    // Appended unchanged, so the caller must have encoded these parameters already.
    url += addressParameters;
    url += "&wildcard=OFF&mx=&backmx=NO&offline=NO";
    return url;
}

UpdateOutcome sendUpdate(HttpClient& http, const UpdateRequest& request) {
    return sendUpdateUrl(
        http, buildUpdateUrl(request.endpoint, request.hostName, trimControl(request.address)),
        request.userName, request.password, QueryForm::Window);
}

UpdateOutcome sendUpdateUrl(HttpClient& http, const std::string& url, const std::string& userName,
                            const std::string& password, QueryForm form) {
    UpdateOutcome outcome;
    http.setCredentials(userName, password);
    HttpResult result = http.fetch(url);
    if (result.ok()) {
        outcome.replyText = result.takeBody();
        // The connection is closed only after a successful request.
        http.close();
    } else {
        outcome.failure = result.failure();
        // On failure, the failure's status line becomes the text readReply reads, with the failure
        // flag set.
        outcome.replyText = outcome.failure->statusLine;
    }
    outcome.kind = readReply(outcome.replyText, outcome.failure.has_value(), form).kind;
    return outcome;
}

}  // namespace client
