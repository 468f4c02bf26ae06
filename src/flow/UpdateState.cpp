#include "flow/UpdateState.h"

#include <crypt.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Random.h"
#include "platform/SharedLibrary.h"
#include "settings/ConfigLocation.h"
#include "text/Ascii.h"

namespace flow {

namespace {

constexpr const char* kHeader = "dalvane-ddns-update state 2";
// The first format: no family, no note of a hold having been said.
constexpr const char* kHeaderBefore = "dalvane-ddns-update state 1";
constexpr std::size_t kFieldsBefore = 10;
constexpr std::size_t kFields = 12;

std::string hex(const std::string& bytes) {
    std::string out;
    for (char ch : bytes) text::appendHex(out, static_cast<unsigned char>(ch), text::HexCase::Lower);
    return out;
}

std::optional<std::string> unhex(const std::string& text) {
    if (text.size() % 2) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

std::optional<std::int64_t> number(const std::string& text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find(separator, start);
        parts.push_back(line.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// One line of the file, or nothing when it is garbled.
std::optional<std::pair<TargetKey, TargetState>> parseLine(const std::string& line,
                                                           std::size_t fields) {
    const std::vector<std::string> f = split(line, '\t');
    if (f.size() != fields) return std::nullopt;
    const auto host = unhex(f[0]);
    const auto url = unhex(f[1]);
    const auto goodAddress = unhex(f[2]);
    const auto goodTime = number(f[3]);
    const auto wait = number(f[4]);
    const auto failTime = number(f[5]);
    const auto heldStatus = number(f[6]);
    const auto heldReply = unhex(f[7]);
    const auto heldTime = number(f[9]);
    if (!host || !url || !goodAddress || !goodTime || !wait || *wait > 2 || !failTime ||
        !heldStatus || *heldStatus > 2 || !heldReply || !heldTime ||
        f[8].find_first_of(" \r\n") != std::string::npos) {
        return std::nullopt;
    }
    TargetKey key{*host, *url, client::Family::V4};
    TargetState state;
    if (fields == kFields) {
        if (f[10] == "6") {
            key.family = client::Family::V6;
        } else if (f[10] != "4") {
            return std::nullopt;
        }
        if (f[11] != "0" && f[11] != "1") return std::nullopt;
        state.heldSaid = f[11] == "1";
    }
    state.goodAddress = *goodAddress;
    state.goodTime = *goodTime;
    state.wait = static_cast<TargetState::Wait>(*wait);
    state.failTime = *failTime;
    state.heldStatus = static_cast<int>(*heldStatus);
    state.heldReply = *heldReply;
    state.heldAccount = f[8];
    state.heldTime = *heldTime;
    return std::make_pair(std::move(key), state);
}

std::string saltChars(std::size_t count) {
    static constexpr char kAlphabet[] =
        "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // Without the system's randomness the salt is fixed: the hash still tells accounts apart and
    // hides the password, it only stops differing between two files holding the same account.
    const auto random = platform::randomBytes(count);
    const std::string bytes = random ? random.value() : std::string(count, '\0');
    std::string salt;
    for (const char c : bytes) salt += kAlphabet[static_cast<unsigned char>(c) % 64];
    return salt;
}

// crypt_r() from libcrypt, loaded the first time an account is hashed: most runs hash none, and
// every run would pay for loading the library at its start. Null when it cannot be loaded.
decltype(&::crypt_r) cryptFunction() {
    static const auto function = []() -> decltype(&::crypt_r) {
        const auto library = platform::SharedLibrary::open("libcrypt.so.1");
        if (!library) return nullptr;
        const auto symbol = library.value().symbol("crypt_r");
        return symbol ? reinterpret_cast<decltype(&::crypt_r)>(symbol.value()) : nullptr;
    }();
    return function;
}

std::string hashWith(const std::string& setting, const std::string& hostName,
                     const std::string& userName, const std::string& password) {
    const auto cryptR = cryptFunction();
    if (!cryptR) return {};
    // Line breaks cannot occur in a stored field, so the three stay apart.
    const std::string phrase = hostName + '\n' + userName + '\n' + password;
    crypt_data data{};
    const char* hash = cryptR(phrase.c_str(), setting.c_str(), &data);
    std::string result = hash && *hash != '*' ? hash : "";
    explicit_bzero(&data, sizeof data);
    return result;
}

}  // namespace

UpdateState::UpdateState(std::string path) : path_(std::move(path)) {}

std::string UpdateState::defaultPath() {
    const std::string base = platform::userStateHome();
    if (base.empty()) return {};
    return base + '/' + settings::kUserFolderName + "/state";
}

bool UpdateState::lock(int waitSeconds, std::string& error) {
    if (!platform::makePrivateFolderFor(path_)) {
        error = "cannot make the folder of " + path_ + ": " + std::strerror(errno);
        return false;
    }
    const std::string lockPath = path_ + ".lock";
    auto taken = platform::FileLock::acquire(lockPath, std::chrono::seconds(waitSeconds));
    if (!taken) {
        error = taken.error().message;
        return false;
    }
    lock_.emplace(std::move(taken).value());
    return true;
}

void UpdateState::load() {
    targets_.clear();
    onDisk_.reset();
    platform::FileBytes file = platform::readFileBytes(path_);
    if (file.status != platform::FileBytes::Status::Read) return;
    if ((file.permissions & 0777) == 0600) onDisk_ = file.bytes;
    std::string_view rest = file.bytes;
    std::string line;
    // The next line without its line end; false once nothing is left.
    auto nextLine = [&rest, &line] {
        if (rest.empty()) return false;
        const std::size_t end = rest.find('\n');
        line.assign(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        return true;
    };
    if (!nextLine() || (line != kHeader && line != kHeaderBefore)) return;
    const std::size_t fields = line == kHeader ? kFields : kFieldsBefore;
    while (nextLine()) {
        if (auto entry = parseLine(line, fields)) targets_.insert(std::move(*entry));
    }
}

TargetState UpdateState::get(const TargetKey& key) const {
    const auto found = targets_.find(key);
    return found == targets_.end() ? TargetState{} : found->second;
}

void UpdateState::put(const TargetKey& key, const TargetState& state) { targets_[key] = state; }

std::vector<std::pair<TargetKey, TargetState>> UpdateState::at(const std::string& updateUrl) const {
    std::vector<std::pair<TargetKey, TargetState>> found;
    for (const auto& entry : targets_) {
        if (entry.first.updateUrl == updateUrl) found.push_back(entry);
    }
    return found;
}

bool UpdateState::save(std::string& error) const {
    std::string text = std::string(kHeader) + '\n';
    for (const auto& [key, s] : targets_) {
        text += hex(key.hostName) + '\t' + hex(key.updateUrl) + '\t' + hex(s.goodAddress) + '\t' +
                std::to_string(s.goodTime) + '\t' + std::to_string(static_cast<int>(s.wait)) +
                '\t' + std::to_string(s.failTime) + '\t' + std::to_string(s.heldStatus) + '\t' +
                hex(s.heldReply) + '\t' + s.heldAccount + '\t' + std::to_string(s.heldTime) + '\t' +
                (key.family == client::Family::V6 ? "6" : "4") + '\t' + (s.heldSaid ? "1" : "0") +
                '\n';
    }
    if (onDisk_ == text) return true;
    // Waiting for the disk costs more than the whole update. Only a held reply must survive a
    // crash, or the next run would send what the service refused; any other lost news costs one
    // more update at most.
    const bool holding = std::any_of(targets_.begin(), targets_.end(), [](const auto& entry) {
        return entry.second.heldStatus != 0;
    });
    const auto flush = holding ? platform::Flush::ToDisk : platform::Flush::Later;
    if (!platform::makePrivateFolderFor(path_)) {
        error = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
    }
    if (!holding && lock_) {
        // A rename that replaces a file makes file systems such as ext4 write the new file's
        // data out at once, for programs that never flush; the wait is longer than the rest of
        // the run. With no file left to replace there is none. Only a run holding the lock
        // reads the state, so the moment without a file goes unseen.
        platform::removeFile(path_);
    }
    if (!platform::replaceFile(path_, text, 0600, flush)) {
        error = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
    }
    onDisk_ = std::move(text);
    return true;
}

std::optional<std::string> lastPublished(const UpdateState& state, const TargetKey& key) {
    std::string address = state.get(key).goodAddress;
    if (address.empty()) return std::nullopt;
    return address;
}

std::string accountHash(const std::string& hostName, const std::string& userName,
                        const std::string& password) {
    return hashWith("$6$" + saltChars(16) + "$", hostName, userName, password);
}

bool sameAccount(const std::string& hash, const std::string& hostName, const std::string& userName,
                 const std::string& password) {
    return !hash.empty() && hashWith(hash, hostName, userName, password) == hash;
}

}  // namespace flow
