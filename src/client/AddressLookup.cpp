#include "client/AddressLookup.h"

namespace client {

namespace {
constexpr const char* kCaptionPrefix = "本机外网IP为:";
constexpr FixedText kLookupFailed = DALVANE_FIXED_TEXT("获取本机外网地址失败！");
}  // namespace

FixedText lookupFailedText() { return kLookupFailed; }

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

std::string GetWanIP(HttpClient& http, const std::string& echoUrl) {
    return lookUpAddress(http, echoUrl).body;
}

void showPublicAddress(Window& window, HttpClient& http, const std::string& echoUrl) {
    // One lookup serves the caption and the list, so the two can never disagree.
    const std::string address = GetWanIP(http, echoUrl);
    const std::string caption = address.empty() ? kLookupFailed.gbk : kCaptionPrefix + address;

    window.selectAddress(window.addressCount() - 1);
    window.appendAddress(address);
    window.setWanCaption(caption);
}

}  // namespace client
