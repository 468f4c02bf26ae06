/*
 * Builds Config.ini section text for tests in the program's CRLF layout: a [Service] section with
 * its URL keys added only when non-empty, and a [DnsInfo] section whose password is stored through
 * settings::MaskText.
 */
#include "support/ConfigText.h"

#include "settings/MaskText.h"

namespace testsupport {

std::string serviceSection(const std::string& updateUrl, const std::string& echoUrl) {
    std::string text = "[Service]\r\n";
    if (!updateUrl.empty()) text += "UpdateUrl=" + updateUrl + "\r\n";
    if (!echoUrl.empty()) text += "EchoUrl=" + echoUrl + "\r\n";
    return text;
}

std::string accountSection(const std::string& hostName, const std::string& userName,
                           const std::string& password) {
    return "[DnsInfo]\r\nUsernameAll=" + hostName + "\r\nUsername=" + userName +
           "\r\nPassword=" + settings::MaskText(password) + "\r\n";
}

}  // namespace testsupport
