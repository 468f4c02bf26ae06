#include "client/UpdateFlow.h"

#include <exception>

#include "text/Ascii.h"

namespace client {

namespace {

constexpr const char* kNoHostName = "对不起!好像您没有填写域名噢!请您填上吧!";
constexpr const char* kNoUserName = "对不起!请填写用户名!";
constexpr const char* kNoPassword = "对不起!请填写密码!";
constexpr const char* kStarting = "开始更新IP地址到域名...";
constexpr FixedText kSuccess = DALVANE_FIXED_TEXT("更新IP成功!请等待服务器上线!");
constexpr FixedText kBadAuth = DALVANE_FIXED_TEXT("更新IP失败!用户名或密码不正确!");
constexpr FixedText kFailed = DALVANE_FIXED_TEXT("更新IP失败!请检查输入信息是否正确!");
constexpr const char* kError = "更新IP错误!请检查网络!";

}  // namespace

bool HasText(std::string_view text, std::string_view sub) {
    return !sub.empty() && text.find(sub) != std::string_view::npos;
}

std::string trimControl(std::string_view text) { return std::string(text::trimControl(text)); }

std::string buildUpdateUrl(std::string_view endpoint, std::string_view hostName,
                           std::string_view address) {
    return windowUpdateUrl(endpoint, hostName, "&myip=" + text::percentEncode(address));
}

std::string windowUpdateUrl(std::string_view endpoint, std::string_view hostName,
                            std::string_view addressParameters) {
    std::string url(endpoint);
    url += "?system=dyndns&hostname=";
    url += text::percentEncode(hostName);
    url += addressParameters;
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

UpdateOutcome sendUpdate(HttpClient& http, const UpdateRequest& request) {
    using Kind = UpdateOutcome::Kind;
    UpdateOutcome outcome;
    try {
        const std::string url =
            buildUpdateUrl(request.endpoint, request.hostName, trimControl(request.address));
        http.setCredentials(request.userName, request.password);
        outcome.replyText = http.get(url);
        http.close();
    } catch (const std::exception& e) {
        outcome.requestFailed = true;
        outcome.cause = e.what();
        outcome.replyText = http.lastStatusLine();
    }

    const std::string& text = outcome.replyText;
    if (outcome.requestFailed && HasText(text, "401")) {
        outcome.kind = Kind::BadAuth;
    } else if (HasText(text, "good")) {
        outcome.kind = Kind::Good;
    } else if (HasText(text, "badauth")) {
        outcome.kind = Kind::BadAuth;
    } else if (!outcome.requestFailed && HasText(text, "nochg")) {
        outcome.kind = Kind::NoChange;
    } else if (outcome.requestFailed && text.empty()) {
        outcome.kind = Kind::NoReply;
    } else {
        outcome.kind = Kind::Reply;
    }
    return outcome;
}

FixedText outcomeText(const UpdateOutcome& outcome) {
    switch (outcome.kind) {
        case UpdateOutcome::Kind::Good:
            return kSuccess;
        case UpdateOutcome::Kind::BadAuth:
            return kBadAuth;
        case UpdateOutcome::Kind::NoChange:
        case UpdateOutcome::Kind::Reply:
        case UpdateOutcome::Kind::NoReply:
            break;
    }
    // The window has no message of its own for "nochg": it shows the reply like any other.
    return kFailed;
}

std::string statusMessage(const UpdateOutcome& outcome) {
    std::string message = outcomeText(outcome).gbk;
    // Only success and wrong credentials stand alone; every other outcome shows its reply text.
    if (outcome.kind != UpdateOutcome::Kind::Good && outcome.kind != UpdateOutcome::Kind::BadAuth) {
        message += outcome.replyText;
    }
    return message;
}

void updateIP(Window& window, HttpClient& http, std::string_view endpoint) {
    const UpdateOutcome outcome =
        sendUpdate(http, {std::string(endpoint), window.hostName(), window.userName(),
                          window.password(), window.addressValue()});
    try {
        window.setStatusText(statusMessage(outcome));
    } catch (const std::exception&) {
        window.setStatusText(kError);
    }
    window.setUpdateEnabled(true);
}

}  // namespace client
