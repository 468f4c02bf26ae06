#include "client/CaStore.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "client/Base64.h"
#include "client/Der.h"
#include "platform/Files.h"

namespace client {

namespace {

// The text of the file at path, or nothing when it cannot be read or is one already read (seen
// holds each file's identity): a folder in the system's layout names every certificate twice, by
// name and by hash, and holds the bundle as well. missing, when given, tells whether nothing at
// all stands at path.
std::string readOnce(const std::string& path, std::set<platform::FileIdentity>& seen,
                     bool* missing = nullptr) {
    platform::FileBytes file = platform::readFileBytes(path);
    if (missing) *missing = file.status == platform::FileBytes::Status::Missing;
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

std::optional<CertificateNames> certificateNames(std::string_view bytes) {
    // Certificate ::= SEQUENCE { tbsCertificate, ... }, and the certificate may be cut off, so
    // only the headers of the two outer sequences are read.
    using der::kInteger;
    using der::kSequence;
    constexpr unsigned char kVersion = 0xa0;  // [0], explicit
    const auto certificate = der::element(bytes);
    if (!certificate || certificate->tag != kSequence) return std::nullopt;
    std::string_view rest = bytes.substr(certificate->header);
    const auto tbs = der::element(rest);
    if (!tbs || tbs->tag != kSequence) return std::nullopt;
    rest = rest.substr(tbs->header);
    // TBSCertificate ::= SEQUENCE { [0] version OPTIONAL, serialNumber, signature, issuer,
    // validity, subject, ... }
    const auto skip = [&rest](unsigned char tag) {
        const auto field = der::whole(rest, tag);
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

CaStore::CaStore(std::string bundle, std::string directory, std::string hashedFolder, Sha1 sha1)
    : bundle_(std::move(bundle)),
      directory_(std::move(directory)),
      hashedFolder_(std::move(hashedFolder)),
      sha1_(std::move(sha1)) {}

CaStore CaStore::fromEnvironment(Sha1 sha1) {
    std::string bundle = environment("SSL_CERT_FILE");
    std::string directory = environment("SSL_CERT_DIR");
    std::string hashed = !directory.empty() ? directory : bundle.empty() ? kSystemFolder : "";
    return CaStore(bundle.empty() ? kSystemBundle : std::move(bundle), std::move(directory),
                   std::move(hashed), std::move(sha1));
}

std::vector<std::string> CaStore::find(const std::vector<std::string>& subjects) const {
    std::vector<std::string> found;
    if (subjects.empty()) return found;
    std::set<platform::FileIdentity> seen;
    if (!hashedFolder_.empty() && sha1_) {
        // OpenSSL numbers the certificates whose subjects share a hash .0, .1, ...
        constexpr int kMostSharingAHash = 16;
        for (const std::string& subject : subjects) {
            const std::optional<std::string> stem = subjectHashName(subject, sha1_);
            const std::vector<std::string> sought{subject};
            for (int n = 0; stem && n < kMostSharingAHash; ++n) {
                const std::string path = hashedFolder_ + "/" + *stem + "." + std::to_string(n);
                bool missing = false;
                search(readOnce(path, seen, &missing), sought, found);
                if (missing) break;
            }
        }
        if (!found.empty()) return found;
    }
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
