#include "client/CaStore.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "client/Base64.h"
#include "platform/Files.h"

namespace client {

namespace {

struct Element {
    unsigned char tag;
    std::size_t header;  // bytes of tag and length
    std::size_t length;  // bytes of content
};

// The DER tag and length at the start of bytes (single-byte tags, definite lengths only).
std::optional<Element> element(std::string_view bytes) {
    if (bytes.size() < 2) return std::nullopt;
    const auto tag = static_cast<unsigned char>(bytes[0]);
    if ((tag & 0x1f) == 0x1f) return std::nullopt;
    const auto first = static_cast<unsigned char>(bytes[1]);
    if (first < 0x80) return Element{tag, 2, first};
    const std::size_t count = first & 0x7f;
    if (count == 0 || count > 4 || bytes.size() < 2 + count) return std::nullopt;
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) {
        length = length << 8 | static_cast<unsigned char>(bytes[2 + i]);
    }
    return Element{tag, 2 + count, length};
}

// The whole element at the start of bytes, when bytes hold all of it.
std::optional<std::string_view> whole(std::string_view bytes, unsigned char tag) {
    const auto e = element(bytes);
    if (!e || e->tag != tag || bytes.size() - e->header < e->length) return std::nullopt;
    return bytes.substr(0, e->header + e->length);
}

constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kInteger = 0x02;
constexpr unsigned char kVersion = 0xa0;

// The text of the file at path, or nothing when it cannot be read or is one already read (seen
// holds each file's identity): a folder in the system's layout names every certificate twice, by
// name and by hash, and holds the bundle as well.
std::string readOnce(const std::string& path, std::set<platform::FileIdentity>& seen) {
    platform::FileBytes file = platform::readFileBytes(path);
    if (file.status != platform::FileBytes::Status::Read || !seen.insert(file.identity).second) {
        return {};
    }
    return std::move(file.bytes);
}

// Adds the certificates of the PEM text whose subject is one of subjects to found.
void search(std::string_view text, const std::vector<std::string>& subjects,
            std::vector<std::string>& found) {
    static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
    static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
    // Most subjects of CA certificates end within this many bytes; a longer one costs a second
    // decoding, not a miss.
    static constexpr std::size_t kStart = 512;
    for (std::size_t at = text.find(kBegin); at != std::string_view::npos;
         at = text.find(kBegin, at)) {
        at += kBegin.size();
        const std::size_t end = text.find(kEnd, at);
        if (end == std::string_view::npos) return;
        const std::string_view body = text.substr(at, end - at);
        at = end + kEnd.size();

        std::optional<std::string> der = base64Decode(body, kStart);
        if (!der) continue;
        std::optional<CertificateNames> names = certificateNames(*der);
        bool complete = der->size() < kStart;
        if (!names && !complete) {
            der = base64Decode(body);
            complete = true;
            if (der) names = certificateNames(*der);
        }
        if (!names ||
            std::find(subjects.begin(), subjects.end(), names->subject) == subjects.end()) {
            continue;
        }
        if (!complete) der = base64Decode(body);
        if (der) found.push_back(std::move(*der));
    }
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::optional<CertificateNames> certificateNames(std::string_view der) {
    // Certificate ::= SEQUENCE { tbsCertificate, ... }, and the certificate may be cut off, so
    // only the headers of the two outer sequences are read.
    const auto certificate = element(der);
    if (!certificate || certificate->tag != kSequence) return std::nullopt;
    std::string_view rest = der.substr(certificate->header);
    const auto tbs = element(rest);
    if (!tbs || tbs->tag != kSequence) return std::nullopt;
    rest = rest.substr(tbs->header);
    // TBSCertificate ::= SEQUENCE { [0] version OPTIONAL, serialNumber, signature, issuer,
    // validity, subject, ... }
    const auto skip = [&rest](unsigned char tag) {
        const auto field = whole(rest, tag);
        if (field) rest.remove_prefix(field->size());
        return field;
    };
    if (!rest.empty() && static_cast<unsigned char>(rest[0]) == kVersion && !skip(kVersion)) {
        return std::nullopt;
    }
    if (!skip(kInteger) || !skip(kSequence)) return std::nullopt;
    const auto issuer = skip(kSequence);
    if (!issuer || !skip(kSequence)) return std::nullopt;
    const auto subject = skip(kSequence);
    if (!subject) return std::nullopt;
    return CertificateNames{*issuer, *subject};
}

CaStore::CaStore(std::string bundle, std::string directory)
    : bundle_(std::move(bundle)), directory_(std::move(directory)) {}

CaStore CaStore::fromEnvironment() {
    std::string bundle = environment("SSL_CERT_FILE");
    return CaStore(bundle.empty() ? kSystemBundle : std::move(bundle), environment("SSL_CERT_DIR"));
}

std::vector<std::string> CaStore::find(const std::vector<std::string>& subjects) const {
    std::vector<std::string> found;
    if (subjects.empty()) return found;
    std::set<platform::FileIdentity> seen;
    search(readOnce(bundle_, seen), subjects, found);
    if (directory_.empty()) return found;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(directory_, error), end; !error && entry != end;
         entry.increment(error)) {
        search(readOnce(entry->path(), seen), subjects, found);
    }
    return found;
}

}  // namespace client
