#include "client/UpdateFlow.h"

#include <exception>

namespace client {

namespace {

constexpr const char* kNoHostName = "对不起!好像您没有填写域名噢!请您填上吧!";
constexpr const char* kNoUserName = "对不起!请填写用户名!";
constexpr const char* kNoPassword = "对不起!请填写密码!";
constexpr const char* kStarting = "开始更新IP地址到域名...";
constexpr const char* kSuccess = "更新IP成功!请等待服务器上线!";
constexpr const char* kBadAuth = "更新IP失败!用户名或密码不正确!";
constexpr const char* kFailed = "更新IP失败!请检查输入信息是否正确!";
constexpr const char* kError = "更新IP错误!请检查网络!";

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
}

// The outcome message for a reply text (a 2xx body, or a failed request's status line).
std::string outcomeMessage(const std::string& replyText) {
    if (HasText(replyText, "good")) return kSuccess;
    if (HasText(replyText, "badauth")) return kBadAuth;
    return kFailed + replyText;
}

}  // namespace

bool HasText(std::string_view text, std::string_view sub) {
    return !sub.empty() && text.find(sub) != std::string_view::npos;
}

std::string trimControl(std::string_view text) {
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::string percentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string buildUpdateUrl(std::string_view endpoint, std::string_view hostName,
                           std::string_view address) {
    std::string url(endpoint);
    url += "?system=dyndns&hostname=";
    url += percentEncode(hostName);
    url += "&myip=";
    url += percentEncode(address);
    url += "&wildcard=OFF&mx=&backmx=NO&offline=NO";
    return url;
}

bool checkUpdateFields(Window& window) {
    if (window.hostName().empty()) {
        window.setStatusText(kNoHostName);
        return false;
    }
    if (window.userName().empty()) {
        window.setStatusText(kNoUserName);
        return false;
    }
    if (window.password().empty()) {
        window.setStatusText(kNoPassword);
        return false;
    }
    window.setUpdateEnabled(false);
    window.setStatusText(kStarting);
    return true;
}

void updateIP(Window& window, HttpClient& http, std::string_view endpoint) {
    std::string replyText;
    bool requestFailed = false;
    try {
        const std::string url =
            buildUpdateUrl(endpoint, window.hostName(), trimControl(window.addressValue()));
        http.setCredentials(window.userName(), window.password());
        replyText = http.get(url);
        http.close();
    } catch (const std::exception&) {
        requestFailed = true;
        replyText = http.lastStatusLine();
    }

    try {
        if (requestFailed && HasText(replyText, "401")) {
            window.setStatusText(kBadAuth);
        } else {
            window.setStatusText(outcomeMessage(replyText));
        }
    } catch (const std::exception&) {
        window.setStatusText(kError);
    }
    window.setUpdateEnabled(true);
}

}  // namespace client
