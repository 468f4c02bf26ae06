/*
 * Reads and writes Config.ini's account and service keys through IniFile. Loading reads the file's
 * bytes, looks up each key, and unmasks a stored password. loadSettings and loadService fall back
 * to defaults on any exception. saveSettings reads the old bytes and edits only the keys it is
 * given, in memory. It then replaces the whole file, keeping the old permission bits, or using
 * 0600 for a new file. It throws SaveError before writing anything when the old file cannot be
 * read or lacks write permission.
 */
#include "settings/Settings.h"

#include <exception>
#include <new>
#include <utility>

#include "platform/Files.h"
#include "settings/IniFile.h"

namespace settings {

using platform::FileBytes;
using platform::readFileBytes;

namespace {

// Whatever stands at the path, as an INI text; anything unreadable reads as an empty file.
IniFile readIni(const std::string& path) {
    FileBytes file = readFileBytes(path);
    // A missing file and an unreadable one both give an empty text, so every lookup falls back to
    // its default.
    if (file.status != FileBytes::Status::Read) return IniFile();
    return IniFile(std::move(file.bytes));
}

}  // namespace

std::string configPath(std::string_view executableDir) {
    std::string path(executableDir);
    path += kConfigFileName;
    return path;
}

Fields loadSettings(const std::string& path) {
    Fields fields{kSampleHostName, "Username", "Password"};
    try {
        // The default password is the plain text: only a stored password was masked.
        const StoredAccount stored = loadAccount(path);
        if (stored.hostName) fields.hostName = *stored.hostName;
        if (stored.userName) fields.userName = *stored.userName;
        if (stored.password) fields.password = *stored.password;
    } catch (const std::exception&) {
        // Out of memory on a monstrous file: the defaults and whatever was read by then.
    }
    return fields;
}

StoredAccount loadAccount(const std::string& path) {
    StoredAccount account;
    FileBytes file = readFileBytes(path);
    if (file.status != FileBytes::Status::Read) {
        // Missing and Unreadable are told apart so that a caller can report which one happened; no
        // key is looked up in either case.
        account.file = file.status == FileBytes::Status::Missing ? StoredAccount::File::Missing
                                                                 : StoredAccount::File::Unreadable;
        return account;
    }
    account.file = StoredAccount::File::Read;
    const IniFile ini(std::move(file.bytes));
    account.hostName = ini.value(kAccountSection, kHostNameKey);
    account.userName = ini.value(kAccountSection, kUserNameKey);
    if (auto stored = ini.value(kAccountSection, kPasswordKey))
        account.password = MaskText(*stored);
    return account;
}

ServiceSettings loadService(const std::string& path) {
    ServiceSettings service;
    try {
        const IniFile ini = readIni(path);
        service.updateUrl = ini.value(kServiceSection, kUpdateUrlKey);
        service.echoUrl = ini.value(kServiceSection, kEchoUrlKey);
        service.echoUrl6 = ini.value(kServiceSection, kEchoUrl6Key);
        service.ipv4 = ini.value(kServiceSection, kIpv4Key);
        service.ipv6 = ini.value(kServiceSection, kIpv6Key);
        service.ipv6Style = ini.value(kServiceSection, kIpv6StyleKey);
        service.provider = ini.value(kServiceSection, kProviderKey);
    } catch (const std::exception&) {
        // As in loadSettings: an unreadable file leaves the service at its defaults.
    }
    return service;
}

bool saveSettings(const std::string& path, const Fields& fields, const ServiceKeys& service) {
    // Built up front, so every failure below throws the same message.
    const SaveError failure("Unable to write to " + path);

    FileBytes old = readFileBytes(path);
    // A missing file is allowed: the save starts from an empty text and creates the file. A failed
    // read, or a file that was read but is not writable, stops the save before anything changes.
    if (old.status == FileBytes::Status::Failed ||
        (old.status == FileBytes::Status::Read && !old.writable)) {
        throw failure;
    }

    bool allStored = true;
    IniFile ini(std::move(old.bytes));
    try {
        const std::string maskedPassword = MaskText(fields.password);
        const std::pair<std::string_view, std::string_view> entries[] = {
            {kHostNameKey, fields.hostName},
            {kUserNameKey, fields.userName},
            {kPasswordKey, maskedPassword},
        };
        for (const auto& [key, value] : entries) {
            // Checking canCarry first keeps setValue from throwing. A value that cannot be carried
            // is skipped, any stored one stays, and the save returns false.
            if (ini.canCarry(value)) {
                ini.setValue(kAccountSection, key, value);
            } else {
                allStored = false;
            }
        }
        const std::pair<std::string_view, const std::optional<std::string>*> serviceEntries[] = {
            {kProviderKey, &service.provider},
            {kUpdateUrlKey, &service.updateUrl},
            {kEchoUrlKey, &service.echoUrl},
        };
        for (const auto& [key, value] : serviceEntries) {
            // An unset optional leaves the key as the file has it. An empty value is written only
            // over a key the section already has, so no empty key is added. For example, an empty
            // provider with no Provider key in [Service] is skipped.
            if (!*value || ((*value)->empty() && !ini.value(kServiceSection, key))) continue;
            if (ini.canCarry(**value)) {
                ini.setValue(kServiceSection, key, **value);
            } else {
                allStored = false;
            }
        }
    } catch (const std::exception&) {
        throw failure;  // out of memory for the new content
    }
    // A new file is readable and writable only by its owner (0600); an existing file keeps its own
    // bits.
    const unsigned permissions = old.status == FileBytes::Status::Read ? old.permissions : 0600;
    if (!platform::replaceFile(path, ini.bytes(), permissions)) throw failure;
    return allStored;
}

bool saveSettings(const ConfigLocation& location, const Fields& fields,
                  const ServiceKeys& service) {
    // The folder is made only for the user's own settings folder; a path beside the executable is
    // written where it stands.
    if (location.inUserFolder && !platform::makePrivateFolderFor(location.path)) {
        throw SaveError("Unable to write to " + location.path);
    }
    return saveSettings(location.path, fields, service);
}

}  // namespace settings
