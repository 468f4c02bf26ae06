#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A real nginx on loopback, serving the two dyndns pages over http and https:
//  - /dyndns/update behind basic authentication with the given accounts, answering
//    "good <myip>" to valid credentials and nginx's own 401 otherwise;
//  - /dyndns/getip answering the client's address.
// The https server's certificate names "localhost" and 127.0.0.1 and is signed by a CA made for
// this instance (trustedCaFile()). A second https port serves the same pages with a certificate
// from another CA that nobody is told about, for the untrusted case.
//
// Everything (configuration, keys, htpasswd, logs, pid, temporary files) lives in a fresh
// directory under the given base directory, removed again by the destructor. nginx runs in the
// foreground as a child of this process, dies with it, and is stopped by the destructor.
class Nginx {
public:
    // User name and password as the bytes that go on the wire.
    struct Account {
        std::string user;
        std::string password;
    };

    static constexpr const char* kBinary = "/usr/sbin/nginx";

    // Why nginx cannot run here (no binary, no openssl command), or nothing when it can.
    static std::optional<std::string> unavailableReason();

    // Starts nginx and returns once it accepts connections on every port; throws
    // std::runtime_error with nginx's error log when it does not come up.
    Nginx(const std::filesystem::path& baseDir, const std::vector<Account>& accounts);
    ~Nginx();
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    // "http://127.0.0.1:<port>" followed by the path.
    std::string httpUrl(const std::string& path) const;
    // "https://localhost:<port>" followed by the path; the certificate is signed by the CA in
    // trustedCaFile().
    std::string httpsUrl(const std::string& path) const;
    // "https://localhost:<port>" followed by the path; the certificate is signed by a CA that is
    // not in trustedCaFile().
    std::string untrustedHttpsUrl(const std::string& path) const;

    // PEM file holding only the CA that signed the certificate of httpsUrl().
    std::filesystem::path trustedCaFile() const;
    // An empty directory, for SSL_CERT_DIR, so the system's own CAs stay out of the tests.
    std::filesystem::path emptyCaDir() const;

private:
    void writeCertificates();
    void writePasswords(const std::vector<Account>& accounts);
    void writeConfiguration();
    void start();
    void waitUntilListening();
    void stop();
    std::string errorLog() const;

    std::filesystem::path dir_;
    unsigned short httpPort_ = 0;
    unsigned short httpsPort_ = 0;
    unsigned short untrustedPort_ = 0;
    pid_t pid_ = -1;
};

}  // namespace testsupport
