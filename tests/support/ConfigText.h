#pragma once

#include <string>

namespace testsupport {

// Sections of a Config.ini as tests write it, with CRLF line ends as the program writes them.

// "[Service]" pointing the program at the given pages; an empty URL leaves its key out.
std::string serviceSection(const std::string& updateUrl, const std::string& echoUrl);

// "[DnsInfo]" with the three account keys, the password masked as the program stores it.
std::string accountSection(const std::string& hostName, const std::string& userName,
                           const std::string& password);

}  // namespace testsupport
