#include "window/StartUp.h"

#include "client/AddressLookup.h"
#include "client/UpdateFlow.h"

namespace window {

namespace {
constexpr FixedText kUnconfigured =
    DALVANE_FIXED_TEXT("尚未设置服务!见README“Choosing the service”");
constexpr const char* kCaptionPrefix = "本机外网IP为:";
constexpr FixedText kLookupFailed = DALVANE_FIXED_TEXT("获取本机外网地址失败！");
constexpr FixedText kIpv6LookupFailed = DALVANE_FIXED_TEXT("获取本机IPv6地址失败！");
}  // namespace

FixedText unconfiguredServiceText() { return kUnconfigured; }

FixedText lookupFailedText() { return kLookupFailed; }

FixedText ipv6LookupFailedText() { return kIpv6LookupFailed; }

std::string GetWanIP(client::HttpClient& http, const std::string& echoUrl) {
    return client::lookUpAddress(http, echoUrl).body;
}

std::string showAddress(Window& window, std::string_view body) {
    // A reply that ends in a line break would show as a second, empty line in the label and the
    // list's face, pushing the address out of sight.
    const std::string address = client::trimControl(body);
    const std::string caption = address.empty() ? kLookupFailed.gbk : kCaptionPrefix + address;

    window.selectAddress(window.addressCount() - 1);
    window.appendAddress(address);
    window.setWanCaption(caption);
    return address;
}

void showPublicAddress(Window& window, client::HttpClient& http, const std::string& echoUrl) {
    // One lookup serves the caption and the list, so the two can never disagree.
    showAddress(window, GetWanIP(http, echoUrl));
}

}  // namespace window
