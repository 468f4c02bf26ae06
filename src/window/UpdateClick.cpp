/*
 * Turns the window's update click into field checks, a request and status text, all through the
 * abstract Window. A click runs checkUpdateFields first, which disables the button once the fields
 * are filled. updateRequest then reads the fields, client::sendUpdate sends them, and
 * showUpdateOutcome shows the result and enables the button again, so the two calls must come as a
 * pair. windowStatusText folds the results of a click that covers several names into one text,
 * reusing outcomeText's choice of message and the hold texts. Plain literals go only to the
 * window, as code page 936 bytes; FixedText ones also carry a UTF-8 form.
 */
#include "window/UpdateClick.h"

#include <exception>

#include "client/Family.h"
#include "flow/Plan.h"

namespace window {

namespace {

using client::UpdateOutcome;
using flow::Request;
using flow::WindowRequest;

constexpr const char* kNoHostName = "对不起!好像您没有填写域名噢!请您填上吧!";
constexpr const char* kNoUserName = "对不起!请填写用户名!";
constexpr const char* kNoPassword = "对不起!请填写密码!";
constexpr const char* kStarting = "开始更新IP地址到域名...";
constexpr FixedText kSuccess = DALVANE_FIXED_TEXT("更新IP成功!请等待服务器上线!");
constexpr FixedText kBadAuth = DALVANE_FIXED_TEXT("更新IP失败!用户名或密码不正确!");
constexpr FixedText kFailed = DALVANE_FIXED_TEXT("更新IP失败!请检查输入信息是否正确!");
constexpr const char* kError = "更新IP错误!请检查网络!";

constexpr const char* kNamesFailed = "失败的域名:";
constexpr const char* kNoReply = "无回应";
// holdText puts the missing family's name between this text and kPartnerMissingEnd.
constexpr const char* kPartnerMissing =
    "未发送!该服务须在同一请求中同时更新IPv4和IPv6地址,但启动时没有找到";
constexpr const char* kPartnerMissingEnd = "地址!";
constexpr const char* kStyleMissing = "未发送!启用IPv6时须在Config.ini的[Service]中设置IPv6Style!";
constexpr const char* kNoAddress = "未发送!所选地址为空!";

// Says why a request went unsent. PartnerMissing names the missing family. NoAddress and None both
// fall through to the empty-address text.
std::string holdText(const WindowRequest& request) {
    switch (request.hold) {
        case Request::Hold::PartnerMissing:
            return kPartnerMissing + std::string(client::familyName(request.missing)) +
                   kPartnerMissingEnd;
        case Request::Hold::StyleMissing:
            return kStyleMissing;
        case Request::Hold::NoAddress:
        case Request::Hold::None:
            break;
    }
    return kNoAddress;
}

// Takes the text up to the first line break, or all of it when there is none, because substr with
// find's npos keeps the rest. trimControl then drops the blanks and control characters around it.
// For example, badauth followed by a carriage return and more lines becomes just badauth.
std::string firstLine(const std::string& text) {
    return client::trimControl(std::string_view(text).substr(0, text.find('\n')));
}

}  // namespace

// The checks run in the order host, user, password, so only the first empty field is reported. On
// a false return the button stays enabled.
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

// Only Good and BadAuth have messages of their own. Every other kind maps to the general failure
// message.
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
        // The reply text follows the message directly, with no separator between them.
        message += outcome.replyText;
    }
    return message;
}

// Braced in UpdateRequest's member order: endpoint, host name, user name, password, then the
// address list's value.
client::UpdateRequest updateRequest(const Window& window, std::string_view endpoint) {
    return {std::string(endpoint), window.hostName(), window.userName(), window.password(),
            window.addressValue()};
}

void showUpdateOutcome(Window& window, const UpdateOutcome& outcome) {
    try {
        window.setStatusText(statusMessage(outcome));
    } catch (const std::exception&) {
        window.setStatusText(kError);
    }
    // This sits after the try, so the button comes back even when building the text threw and the
    // error text was shown instead.
    window.setUpdateEnabled(true);
}

// Does not run checkUpdateFields. The caller is expected to have done so, since that is what
// disabled the button.
void updateIP(Window& window, client::HttpClient& http, std::string_view endpoint) {
    showUpdateOutcome(window, client::sendUpdate(http, updateRequest(window, endpoint)));
}

// An empty list means no name was sent, and it is reported as the missing-host-name message. Holds
// are checked before any outcome is read, which keeps every dereference below valid.
std::string windowStatusText(const std::vector<WindowResult>& results) {
    if (results.empty()) return kNoHostName;
    for (const WindowResult& result : results) {
        // A hold comes from the addresses, which every name shares: nothing went.
        if (!result.outcome) return holdText(result.request);
    }
    if (results.size() == 1) return statusMessage(*results.front().outcome);

    // allCredentials is only narrowed by failures. For example, with one good reply and one
    // badauth, it stays true, and failed is the second name followed by (badauth).
    bool allCredentials = true;
    std::string failed;
    for (const WindowResult& result : results) {
        const UpdateOutcome& outcome = *result.outcome;
        if (outcome.kind == UpdateOutcome::Kind::Good) continue;
        allCredentials = allCredentials && outcome.kind == UpdateOutcome::Kind::BadAuth;
        const std::string reply = firstLine(outcome.replyText);
        // A space goes between entries, but none before the first.
        failed += failed.empty() ? "" : " ";
        failed += result.request.hostName + "(" + (reply.empty() ? kNoReply : reply) + ")";
    }
    // A blank outcome with only kind set lets outcomeText's mapping be reused. Reply stands for
    // any failure other than credentials. NoChange counts as a failure here, just as it does
    // alone.
    UpdateOutcome head;
    if (failed.empty()) {
        head.kind = UpdateOutcome::Kind::Good;
        return outcomeText(head).gbk;
    }
    head.kind = allCredentials ? UpdateOutcome::Kind::BadAuth : UpdateOutcome::Kind::Reply;
    return outcomeText(head).gbk + std::string(kNamesFailed) + failed;
}

}  // namespace window
