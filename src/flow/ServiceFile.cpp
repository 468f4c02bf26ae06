/*
 * Builds a service configuration from a settings file. The update and echo URLs come from the
 * settings loader; the same file is then read again as INI bytes for the Service keys that choose
 * address sources and the IPv6 style. Values are compared as trimmed lower-case keywords. An
 * unknown value is recorded as a problem with its key and leaves the default in place, instead of
 * failing the load.
 */
#include "flow/ServiceFile.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "settings/FileBytes.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

namespace flow {

namespace {

constexpr std::string_view kSection = "Service";

std::string trimmed(std::string text) {
    // Only spaces and tabs are trimmed, so " Echo\t" becomes "Echo"; other whitespace stays and
    // makes the keyword unknown.
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.back())) text.pop_back();
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
    return text;
}

std::string keyword(const std::string& value) {
    std::string text = trimmed(value);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

client::ServiceConfig loadServiceConfig(const std::string& path) {
    client::ServiceConfig config;
    const settings::ServiceSettings urls = settings::loadService(path);
    config.updateUrl = urls.updateUrl.value_or("");
    config.echoUrl = urls.echoUrl.value_or("");

    const settings::FileBytes file = settings::readFileBytes(path);
    // A file that cannot be read as bytes returns the URLs alone, with no problems recorded.
    if (file.status != settings::FileBytes::Status::Read) return config;
    const settings::IniFile ini(file.bytes);
    auto problem = [&config](const char* key, const std::string& value, const char* reason) {
        config.problems.push_back({key, value, reason});
    };

    config.echoUrl6 = ini.value(kSection, "EchoUrl6", "");
    if (const auto v4 = ini.value(kSection, "IPv4")) {
        const std::string word = keyword(*v4);
        // Only off changes anything. Echo, like an absent key, leaves the IPv4 source as
        // ServiceConfig sets it.
        if (word == "off") {
            config.ipv4 = client::Ipv4Source::Off;
        } else if (word != "echo") {
            problem("IPv4", *v4, "is neither echo nor off");
        }
    }
    if (const auto v6 = ini.value(kSection, "IPv6")) {
        const std::string word = keyword(*v6);
        if (word == "echo") {
            config.ipv6.kind = client::Ipv6Source::Kind::Echo;
        } else if (word == "interface" || word.starts_with("interface:")) {
            config.ipv6.kind = client::Ipv6Source::Kind::Interface;
            // The name is cut from the trimmed original, not from the lowered keyword, so its case
            // survives: "Interface:Eth0" gives "Eth0". A bare "interface" leaves the name empty.
            if (word.size() > 10) config.ipv6.interfaceName = trimmed(*v6).substr(10);
        } else if (word != "off") {
            problem("IPv6", *v6, "is none of off, echo, interface or interface:NAME");
        }
    }
    if (const auto style = ini.value(kSection, "IPv6Style")) {
        const std::string word = keyword(*style);
        if (word == "list") {
            config.ipv6Style = client::Ipv6Style::List;
        } else if (word == "myipv6") {
            config.ipv6Style = client::Ipv6Style::MyIpv6;
        } else if (word == "separate") {
            config.ipv6Style = client::Ipv6Style::Separate;
        } else {
            problem("IPv6Style", *style, "is none of list, myipv6 or separate");
        }
    }
    // This check runs after all keys are read. An invalid IPv6Style, already recorded, leaves the
    // style Unset, so with IPv6 on it adds this second problem as well.
    if (config.ipv6.kind != client::Ipv6Source::Kind::Off &&
        config.ipv6Style == client::Ipv6Style::Unset) {
        problem("IPv6Style", "", "must be set when IPv6 is on: list, myipv6 or separate");
    }
    return config;
}

}  // namespace flow
