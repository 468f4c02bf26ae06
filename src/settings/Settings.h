#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "settings/ConfigLocation.h"
#include "settings/MaskText.h"

namespace settings {

// The three remembered fields, as code page 936 bytes. The password is in the clear here;
// only the file holds it masked.
struct Fields {
    std::string hostName;
    std::string userName;
    std::string password;

    bool operator==(const Fields&) const = default;
};

// Optional [Service] section: where the service lives. Absent keys stay empty optionals;
// values are returned as written, unvalidated.
struct ServiceSettings {
    std::optional<std::string> updateUrl;
    std::optional<std::string> echoUrl;
    std::optional<std::string> echoUrl6;
    std::optional<std::string> ipv4;
    std::optional<std::string> ipv6;
    std::optional<std::string> ipv6Style;
    std::optional<std::string> provider;
};

// The settings file's name, beside the executable or in the user's settings folder.
inline constexpr const char* kConfigFileName = "Config.ini";

// The account's section and keys. Section and key names match in any letter case; a missing
// section is written with this spelling.
inline constexpr const char* kAccountSection = "DnsInfo";
inline constexpr const char* kHostNameKey = "UsernameAll";
inline constexpr const char* kUserNameKey = "Username";
inline constexpr const char* kPasswordKey = "Password";

// The section of the service's keys, and its keys.
inline constexpr const char* kServiceSection = "Service";
inline constexpr const char* kUpdateUrlKey = "UpdateUrl";
inline constexpr const char* kEchoUrlKey = "EchoUrl";
inline constexpr const char* kEchoUrl6Key = "EchoUrl6";
inline constexpr const char* kIpv4Key = "IPv4";
inline constexpr const char* kIpv6Key = "IPv6";
inline constexpr const char* kIpv6StyleKey = "IPv6Style";
inline constexpr const char* kProviderKey = "Provider";

// Default of the host-name field and of UsernameAll.
inline constexpr const char* kSampleHostName = "myhost.dalvane.example";

// dir must end with its path separator; the file name is appended.
std::string configPath(std::string_view executableDir);

// Reads the fields from the account section (any letter case), with the defaults for whatever is
// missing: kSampleHostName, "Username" and the plain text "Password"; a stored password is
// unmasked. Never throws: a missing, unreadable or garbled file gives the defaults or whatever
// can be read from it.
Fields loadSettings(const std::string& path);
ServiceSettings loadService(const std::string& path);

// The account keys as the file holds them, for a program that must not fall back to defaults:
// each is absent when the file lacks it; a stored password is unmasked.
struct StoredAccount {
    enum class File { Read, Missing, Unreadable };
    File file = File::Missing;
    std::optional<std::string> hostName;
    std::optional<std::string> userName;
    std::optional<std::string> password;
};
StoredAccount loadAccount(const std::string& path);

// [Service] keys for a save, each left as the file has it when absent. An empty value empties a
// key the section has (an empty key counts as absent) and adds none.
struct ServiceKeys {
    std::optional<std::string> provider;
    std::optional<std::string> updateUrl;
    std::optional<std::string> echoUrl;
};

// A failed save; what() is "Unable to write to <path>". The old file is left untouched.
class SaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes UsernameAll, Username and Password (masked) into section DnsInfo, or into an existing
// section of that name in any letter case, keeping every other byte of the file. All or nothing:
// the new file is written beside the old one and renamed over it. Throws SaveError and leaves the
// old file as it was on any failure, including a Config.ini without a write permission bit and
// an existing file that cannot be read; the file's permission bits are kept.
// A value with blanks or quotes at its ends is written quoted and reads back as it was. A file
// saved as UTF-16 stays UTF-16. Returns false when the masked password holds NUL, CR or LF, which
// no INI line can give back, or, in a UTF-16 file, does not come back unchanged from code page 936
// to UTF-16 and back: then the password is not written (any stored one stays), the other keys are
// saved, and the caller tells the user. A host or user name that cannot be carried is treated the
// same way. The service keys given go into section Service in the same save, so that account and
// service change together or not at all; one that cannot be carried is left out the same way.
bool saveSettings(const std::string& path, const Fields& fields, const ServiceKeys& service = {});
// The same at a location; the user's own settings folder is made (0700) when it is missing.
bool saveSettings(const ConfigLocation& location, const Fields& fields,
                  const ServiceKeys& service = {});

}  // namespace settings
