/*
 * Builds the settings of the two HTTP clients and chooses the service addresses, with the built-in
 * ones as fallback. resolveService passes each configured key through pick, which records every
 * unusable value in rejected.
 */
#include "client/Service.h"

#include "client/Url.h"

namespace client {

namespace {

std::string pick(const char* key, const std::optional<std::string>& configured,
                 const char* fallback, std::vector<ServiceUrls::Rejected>& rejected) {
    // Absent and empty mean the same and add no rejected entry. Only a non-empty value that fails
    // isServiceUrl is listed, with the fallback used in its place.
    if (!configured || configured->empty()) return fallback;
    if (isServiceUrl(*configured)) return *configured;
    rejected.push_back({key, *configured, fallback});
    return fallback;
}

}  // namespace

HttpOptions updateClientOptions() {
    HttpOptions o;
    o.userAgent = "DalvaneDDNS/" DALVANE_VERSION " support@dalvane.example";
    o.basicAuthentication = true;
    return o;
}

HttpOptions lookupClientOptions(Family family) {
    HttpOptions o;
    o.family = family;
    o.preferPublicSource = family == Family::V6;
    o.userAgent = "Mozilla/3.0 (compatible; Indy Library)";
    o.basicAuthentication = false;
    return o;
}

bool isServiceUrl(std::string_view text) {
    const std::optional<Url> url = parseUrl(text);
    // Everything else isServiceUrl demands is left to parseUrl; this line adds only that no query
    // is present.
    return url && !url->query;
}

ServiceUrls resolveService(const settings::ServiceSettings& configured) {
    ServiceUrls urls;
    urls.updateUrl =
        pick(settings::kUpdateUrlKey, configured.updateUrl, kDefaultUpdateUrl, urls.rejected);
    urls.echoUrl = pick(settings::kEchoUrlKey, configured.echoUrl, kDefaultEchoUrl, urls.rejected);
    return urls;
}

}  // namespace client
