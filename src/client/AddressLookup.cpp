#include "client/AddressLookup.h"

#include <exception>

#include "client/UpdateFlow.h"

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

void showAddress(Window& window, std::string_view body) {
    // A reply that ends in a line break would show as a second, empty line in the label and the
    // list's face, pushing the address out of sight.
    const std::string address = trimControl(body);
    const std::string caption = address.empty() ? kLookupFailed.gbk : kCaptionPrefix + address;

    window.selectAddress(window.addressCount() - 1);
    window.appendAddress(address);
    window.setWanCaption(caption);
}

void showPublicAddress(Window& window, HttpClient& http, const std::string& echoUrl) {
    // One lookup serves the caption and the list, so the two can never disagree.
    showAddress(window, GetWanIP(http, echoUrl));
}

}  // namespace client
