#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace settings {

// The three remembered fields, as code page 936 bytes. The password is in the clear here;
// only the file holds it masked.
struct Fields {
    std::string hostName;
    std::string userName;
    std::string password;
};

// Optional [Service] section: where the service lives. Absent keys stay empty optionals;
// values are returned as written, unvalidated.
struct ServiceSettings {
    std::optional<std::string> updateUrl;
    std::optional<std::string> echoUrl;
};

// Default of the host-name field and of UsernameAll.
inline constexpr const char* kSampleHostName = "myhost.dalvane.example";

// Each byte XOR the mask; its own inverse.
std::string MaskText(std::string_view text);

// dir must end with its path separator; the file name is appended.
std::string configPath(std::string_view executableDir);

// Reads the fields, with the defaults for whatever is missing. Never throws on a bad file.
Fields loadSettings(const std::string& path);
ServiceSettings loadService(const std::string& path);

// A failed save; what() is "Unable to write to <path>". The old file is left untouched.
class SaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the three keys into section DnsInfo, keeping every other line. All or nothing:
// throws SaveError and leaves the old file as it was on any failure.
// Returns false when the masked password holds bytes an INI line cannot give back as written;
// then the password is not written (any stored one stays) and the caller tells the user.
bool saveSettings(const std::string& path, const Fields& fields);

}  // namespace settings
