#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/NameHash.h"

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
// issuers among more than a hundred certificates. Where a folder indexes its certificates by
// subject hash, as the system's does, a search opens only the files named after the subjects
// sought. Otherwise, and whenever that finds none of them, it reads every source but decodes only
// the start of each PEM block, where the subject is, and hands out only the certificates asked
// for.
class CaStore {
public:
    // Where update-ca-certificates collects every certificate the machine trusts: one bundle,
    // and a folder of one file per certificate, linked under OpenSSL's subject hashes.
    static constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";
    static constexpr const char* kSystemFolder = "/etc/ssl/certs";

    // The certificates in the PEM file bundle, plus those in the PEM files of the folder
    // directory unless it is empty. With sha1, subjects are first looked up by hash in
    // hashedFolder (unless empty). A source that cannot be read holds none.
    CaStore(std::string bundle, std::string directory, std::string hashedFolder = {},
            Sha1 sha1 = {});

    // SSL_CERT_FILE in place of the system's bundle, and the folder SSL_CERT_DIR when set; an
    // empty variable counts as unset. The folder looked up by hash is SSL_CERT_DIR, or the
    // system's folder when neither variable is set.
    static CaStore fromEnvironment(Sha1 sha1);

    // The DER encodings of the certificates whose subject is one of subjects (DER Names).
    std::vector<std::string> find(const std::vector<std::string>& subjects) const;

private:
    std::string bundle_;
    std::string directory_;
    std::string hashedFolder_;
    Sha1 sha1_;
};

}  // namespace client
