#include "client/UpdateFlow.h"

#include <exception>

#include "client/ReplyWords.h"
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

const char* noHostNameText() { return kNoHostName; }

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
        http.close();
    } else {
        outcome.failure = result.failure();
        outcome.replyText = outcome.failure->statusLine;
    }
    outcome.kind = readReply(outcome.replyText, outcome.failure.has_value(), form).kind;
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

UpdateRequest updateRequest(const Window& window, std::string_view endpoint) {
    return {std::string(endpoint), window.hostName(), window.userName(), window.password(),
            window.addressValue()};
}

void showUpdateOutcome(Window& window, const UpdateOutcome& outcome) {
    try {
        window.setStatusText(statusMessage(outcome));
    } catch (const std::exception&) {
        window.setStatusText(kError);
    }
    window.setUpdateEnabled(true);
}

void updateIP(Window& window, HttpClient& http, std::string_view endpoint) {
    showUpdateOutcome(window, sendUpdate(http, updateRequest(window, endpoint)));
}

}  // namespace client
