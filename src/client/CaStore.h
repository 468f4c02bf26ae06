#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace client {

// The issuer and the subject of a certificate, each the whole DER encoding of the Name (tag and
// length included), pointing into the certificate.
struct CertificateNames {
    std::string_view issuer;
    std::string_view subject;
};

// The names in the DER certificate der, which may be cut off after the subject. Nothing when der
// does not hold them.
std::optional<CertificateNames> certificateNames(std::string_view der);

// The trusted certificates of the machine, searched by subject on demand. A run meets one or two
// issuers among more than a hundred certificates, so a search decodes only the start of each PEM
// block, where the subject is, and hands out only the certificates asked for.
class CaStore {
public:
    // Where update-ca-certificates collects every certificate the machine trusts.
    static constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

    // The certificates in the PEM file bundle, plus those in the PEM files of the folder
    // directory unless it is empty. A source that cannot be read holds none.
    CaStore(std::string bundle, std::string directory);

    // SSL_CERT_FILE in place of the system's bundle, and the folder SSL_CERT_DIR when set; an
    // empty variable counts as unset.
    static CaStore fromEnvironment();

    // The DER encodings of the certificates whose subject is one of subjects (DER Names).
    std::vector<std::string> find(const std::vector<std::string>& subjects) const;

private:
    std::string bundle_;
    std::string directory_;
};

}  // namespace client
