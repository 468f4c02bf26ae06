#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client/CaStore.h"
#include "client/HttpClient.h"
#include "client/Service.h"
#include "client/TlsContext.h"
#include "support/FakeServer.h"
#include "support/Replies.h"

namespace {

using namespace std::chrono_literals;
using client::HttpClient;
using testing::HasSubstr;
using testsupport::Connection;
using testsupport::FakeServer;
namespace fs = std::filesystem;

// A throwaway CA and a server certificate for "localhost" made with the openssl tool, plus a
// second CA the client does not trust. The client trusts the first through SSL_CERT_FILE.
class Https : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        haveOpenssl_ = std::system("openssl version >/dev/null 2>&1") == 0;
        if (!haveOpenssl_) return;
        char pattern[] = "/tmp/dalvane-tls-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::create_directory(dir_ / "nocerts");
        std::string d = dir_.string();
        const std::string ecKey = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        auto makeCa = [&](const std::string& name) {
            return "openssl req -x509" + ecKey + " -keyout " + d + "/" + name + ".key -out " + d +
                   "/" + name + ".pem -days 2 -subj /CN=" + name +
                   " -addext basicConstraints=critical,CA:TRUE -addext "
                   "keyUsage=critical,keyCertSign";
        };
        auto makeServer = [&](const std::string& name, const std::string& ca,
                              const std::string& altName) {
            return "printf 'subjectAltName=" + altName + "\\nextendedKeyUsage=serverAuth\\n' > " +
                   name + ".cnf && openssl req" + ecKey + " -keyout " + d + "/" + name +
                   ".key -out " + d + "/" + name +
                   ".csr -subj /CN=localhost && openssl x509 -req -in " + d + "/" + name +
                   ".csr -CA " + d + "/" + ca + ".pem -CAkey " + d + "/" + ca +
                   ".key -set_serial " + std::to_string(name.size()) + " -days 2 -extfile " + d +
                   "/" + name + ".cnf -out " + d + "/" + name + ".pem";
        };
        auto der = [&](const std::string& name) {
            return "openssl x509 -in " + name + ".pem -outform DER -out " + name + ".der";
        };
        std::string script = "cd " + d + " && " + makeCa("trusted") + " && " + makeCa("stranger") +
                             " && " + makeServer("server", "trusted", "DNS:localhost") + " && " +
                             makeServer("numeric", "trusted", "IP:127.0.0.1") + " && " +
                             makeServer("impostor", "stranger", "DNS:localhost") + " && " +
                             der("trusted") + " && " + der("server");
        script = "(" + script + ") >/dev/null 2>&1";
        ASSERT_EQ(std::system(script.c_str()), 0) << "openssl tool failed";
        ::setenv("SSL_CERT_FILE", (dir_ / "trusted.pem").c_str(), 1);
        ::setenv("SSL_CERT_DIR", (dir_ / "nocerts").c_str(), 1);
    }

    void SetUp() override {
        if (!haveOpenssl_) GTEST_SKIP() << "the openssl tool is needed to make test certificates";
    }

    static void TearDownTestSuite() {
        ::unsetenv("SSL_CERT_FILE");
        ::unsetenv("SSL_CERT_DIR");
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }

    struct Served {
        std::vector<std::string> requests;
        std::string serverName;  // as the client sent it (SNI)
    };

    // A script that accepts TLS with the named certificate, records the request, sends the reply
    // and closes, with or without close_notify; groups, when given, limits the key exchange
    // groups the server takes (OpenSSL's list syntax).
    FakeServer::Action tlsReply(const std::string& certificate, std::string reply, bool closeNotify,
                                std::shared_ptr<Served> served, std::string groups = {}) {
        std::string cert = (dir_ / (certificate + ".pem")).string();
        std::string key = (dir_ / (certificate + ".key")).string();
        return [=](Connection& connection) {
            int fd = connection.nativeHandle();
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            timeval limit{2, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(
                SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
            SSL_CTX_use_certificate_chain_file(context.get(), cert.c_str());
            SSL_CTX_use_PrivateKey_file(context.get(), key.c_str(), SSL_FILETYPE_PEM);
            if (!groups.empty()) SSL_CTX_set1_groups_list(context.get(), groups.c_str());
            std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), SSL_free);
            SSL_set_fd(ssl.get(), fd);
            if (SSL_accept(ssl.get()) != 1) return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                int n = SSL_read(ssl.get(), buffer, sizeof buffer);
                if (n <= 0) return;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            served->requests.push_back(request);
            if (const char* name = SSL_get_servername(ssl.get(), TLSEXT_NAMETYPE_host_name)) {
                served->serverName = name;
            }
            SSL_write(ssl.get(), reply.data(), static_cast<int>(reply.size()));
            if (closeNotify) SSL_shutdown(ssl.get());
            connection.close();
        };
    }

    static std::string read(const std::string& name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static void write(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // What the request failed with, or "" when it did not fail.
    static std::string failure(HttpClient& http, const std::string& url) {
        const client::HttpResult result = http.fetch(url);
        return result.ok() ? "" : result.failure()->message;
    }

    static std::string localhost(const FakeServer& server, const std::string& path) {
        return "https://localhost:" + std::to_string(server.port()) + path;
    }

    static client::HttpOptions options() {
        return testsupport::quick(client::lookupClientOptions(), 1s,
                                  client::HttpOptions{}.requestLimit);
    }

    static inline bool haveOpenssl_ = false;
    static inline fs::path dir_;
};

TEST_F(Https, VerifiedServerGetsTheSameRequestBytes) {
    struct Case {
        const char* name;
        std::string certificate;
        std::string host;
        std::string serverName;  // only names go out as Server Name Indication
    };
    const std::vector<Case> cases = {
        {"DNS name", "server", "localhost", "localhost"},
        {"IP address literal", "numeric", "127.0.0.1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server;
        auto served = std::make_shared<Served>();
        server.script(tlsReply(c.certificate,
                               "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n203.0.113.7", false,
                               served));
        HttpClient http(options());
        const std::string authority = c.host + ":" + std::to_string(server.port());

        EXPECT_EQ(http.fetch("https://" + authority + "/dyndns/getip").body(), "203.0.113.7")
            << "a complete Content-Length body survives an unclean close";
        ASSERT_EQ(served->requests.size(), 1u);
        EXPECT_EQ(served->requests[0],
                  "GET /dyndns/getip HTTP/1.1\r\n"
                  "Content-Type: text/html\r\n"
                  "Host: " +
                      authority +
                      "\r\n"
                      "Accept: text/html, */*\r\n"
                      "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                      "\r\n");
        EXPECT_EQ(served->serverName, c.serverName);
    }
}

// A run makes several requests; the first finds the issuer in the trusted certificates, and the
// others reuse what it found.
TEST_F(Https, RequestsShareOneContextThatSearchesEachIssuerOnce) {
    auto served = std::make_shared<Served>();
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    std::vector<std::size_t> searches;
    for (int request = 0; request < 3; ++request) {
        SCOPED_TRACE("request " + std::to_string(request + 1));
        FakeServer tls;
        tls.script(tlsReply("server", reply, true, served));
        HttpClient http(options());
        EXPECT_EQ(failure(http, localhost(tls, "/")), "");
        searches.push_back(client::TlsContext::shared().searches());
    }
    EXPECT_GE(searches[0], 1u);
    EXPECT_EQ(searches[1], searches[0]);
    EXPECT_EQ(searches[2], searches[0]);
    EXPECT_EQ(served->requests.size(), 3u);
}

// The client offers a key share for one group only; a server that takes another one of the
// groups on offer asks for it (HelloRetryRequest), and the handshake goes on.
TEST_F(Https, ServerTakesAnyGroupOnOffer) {
    for (const std::string groups : {"X25519", "P-256", "P-384", "ffdhe2048"}) {
        SCOPED_TRACE(groups);
        FakeServer server;
        auto served = std::make_shared<Served>();
        server.script(tlsReply("server", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", true,
                               served, groups));
        HttpClient http(options());
        EXPECT_EQ(failure(http, localhost(server, "/")), "");
        EXPECT_EQ(served->requests.size(), 1u);
    }
}

// A chain met again is not verified again, but it still serves only the names it was issued
// for: a name or address it does not carry fails as it does the first time.
TEST_F(Https, ChainMetAgainServesOnlyItsOwnNames) {
    struct Case {
        const char* name;
        std::string certificate;
        std::string carried;
        std::string other;
    };
    const std::vector<Case> cases = {
        {"DNS name", "server", "localhost", "127.0.0.1"},
        {"IP address", "numeric", "127.0.0.1", "localhost"},
    };
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto served = std::make_shared<Served>();
        const auto fetch = [&](const std::string& host) {
            FakeServer server;
            server.script(tlsReply(c.certificate, reply, true, served));
            HttpClient http(options());
            return failure(http, "https://" + host + ":" + std::to_string(server.port()) + "/");
        };
        EXPECT_EQ(fetch(c.carried), "");
        const std::size_t verified = client::TlsContext::shared().chainVerifications();
        EXPECT_EQ(fetch(c.carried), "");
        EXPECT_EQ(client::TlsContext::shared().chainVerifications(), verified);
        EXPECT_THAT(fetch(c.other),
                    HasSubstr("The name in the certificate does not match the expected."));
        EXPECT_EQ(served->requests.size(), 2u) << "nothing is sent to an unverified peer";
    }
}

TEST_F(Https, CloseDelimitedBodyNeedsCloseNotify) {
    const std::string reply = "HTTP/1.0 200 OK\r\n\r\ngood";
    for (bool closeNotify : {true, false}) {
        SCOPED_TRACE(closeNotify ? "with close_notify" : "truncated");
        FakeServer server;
        server.script(tlsReply("server", reply, closeNotify, std::make_shared<Served>()));
        HttpClient http(options());
        if (closeNotify) {
            EXPECT_EQ(http.fetch(localhost(server, "/")).body(), "good");
        } else {
            const client::HttpResult result = http.fetch(localhost(server, "/"));
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.failure()->kind, client::HttpFailure::Kind::Tls);
            EXPECT_EQ(result.failure()->statusLine, "HTTP/1.0 200 OK");
        }
    }
}

TEST_F(Https, FailedVerificationOrHandshakeHasNoStatusLine) {
    struct Case {
        const char* name;
        std::string certificate;
        std::string host;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"certificate from an untrusted CA", "impostor", "localhost",
         "TLS handshake: certificate verification failed: The certificate is NOT trusted. The "
         "certificate issuer is unknown."},
        {"name does not match the certificate", "server", "127.0.0.1",
         "The name in the certificate does not match the expected."},
        {"address does not match the certificate", "numeric", "localhost",
         "The name in the certificate does not match the expected."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server;
        auto served = std::make_shared<Served>();
        server.script(tlsReply(c.certificate, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
                               true, served));
        HttpClient http(options());
        const client::HttpResult result =
            http.fetch("https://" + c.host + ":" + std::to_string(server.port()) + "/");
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.failure()->kind, client::HttpFailure::Kind::Tls);
        EXPECT_EQ(result.failure()->statusLine, "");
        EXPECT_THAT(result.failure()->message, HasSubstr(c.reason));
        EXPECT_TRUE(served->requests.empty()) << "nothing is sent to an unverified peer";
    }

    FakeServer plain;
    plain.script([](Connection& connection) {
        connection.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        connection.close();
    });
    HttpClient http(options());
    const client::HttpResult result = http.fetch(localhost(plain, "/"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure()->kind, client::HttpFailure::Kind::Tls);
    EXPECT_EQ(result.failure()->statusLine, "");
}

// The trusted certificates are searched by subject, in the bundle file and in the folder, and a
// broken block costs only itself.
TEST_F(Https, TrustedCertificatesAreFoundByTheIssuersName) {
    const std::string trusted = read("trusted.der");
    const std::string serverDer = read("server.der");
    const auto names = client::certificateNames(serverDer);
    ASSERT_TRUE(names);
    const auto caNames = client::certificateNames(trusted);
    ASSERT_TRUE(caNames);
    EXPECT_EQ(names->issuer, caNames->subject);
    EXPECT_EQ(caNames->issuer, caNames->subject) << "a root signs itself";
    EXPECT_NE(names->subject, names->issuer);
    EXPECT_FALSE(client::certificateNames(serverDer.substr(0, 40))) << "cut off before the names";
    EXPECT_FALSE(client::certificateNames("not a certificate"));

    const fs::path store = dir_ / "store";
    fs::create_directories(store / "folder");
    const std::string broken =
        "-----BEGIN CERTIFICATE-----\n!!not base64!!\n-----END CERTIFICATE-----\n"
        "-----BEGIN CERTIFICATE-----\nMIIBkjCCATeg\n-----END CERTIFICATE-----\n";
    write(store / "mixed.pem", read("stranger.pem") + broken + read("trusted.pem"));
    write(store / "stranger.pem", read("stranger.pem"));
    write(store / "folder" / "trusted.pem", read("trusted.pem"));
    write(store / "folder" / "notes.txt", "no certificate here");
    const std::string trustedPem = read("trusted.pem");
    write(store / "truncated.pem", trustedPem.substr(0, trustedPem.rfind("-----END")));

    struct Case {
        const char* name;
        fs::path bundle;
        fs::path folder;
        std::size_t found;
    };
    const std::vector<Case> cases = {
        {"bundle among others and broken blocks", store / "mixed.pem", "", 1},
        {"only in the folder", store / "stranger.pem", store / "folder", 1},
        {"in both", store / "mixed.pem", store / "folder", 2},
        {"not there", store / "stranger.pem", store / "nothing", 0},
        {"no such bundle", store / "missing.pem", "", 0},
        {"a block that never ends", store / "truncated.pem", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const client::CaStore caStore(c.bundle.string(), c.folder.string());
        const std::vector<std::string> found = caStore.find({std::string(names->issuer)});
        ASSERT_EQ(found.size(), c.found);
        for (const std::string& der : found) EXPECT_EQ(der, trusted);
    }
}

// A folder indexed by subject hash (OpenSSL's layout, the system's) is searched by name first:
// the bundle is read only when the folder has none of the issuers. A file under the right hash
// with another subject is no match.
TEST_F(Https, HashedFolderIsSearchedByTheIssuersHash) {
    const std::string serverDer = read("server.der");
    const std::string issuer(client::certificateNames(serverDer)->issuer);
    const auto sha1 = [](std::string_view bytes) {
        std::string digest(SHA_DIGEST_LENGTH, '\0');
        SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
             reinterpret_cast<unsigned char*>(digest.data()));
        return digest;
    };
    const std::optional<std::string> hash = client::subjectHashName(issuer, sha1);
    ASSERT_TRUE(hash);

    const fs::path store = dir_ / "hashed";
    fs::create_directories(store / "indexed");
    fs::create_directories(store / "collision");
    write(store / "indexed" / (*hash + ".0"),
          read("stranger.pem"));  // shares the hash, not the name
    write(store / "indexed" / (*hash + ".1"), read("trusted.pem"));
    write(store / "collision" / (*hash + ".0"), read("stranger.pem"));
    write(store / "bundle.pem", read("trusted.pem"));
    write(store / "strangers.pem", read("stranger.pem"));

    struct Case {
        const char* name;
        fs::path bundle;
        fs::path hashed;
        std::size_t found;
    };
    const std::vector<Case> cases = {
        {"in the folder, under its hash", store / "strangers.pem", store / "indexed", 1},
        {"only another subject under the hash: the bundle", store / "bundle.pem",
         store / "collision", 1},
        {"neither", store / "strangers.pem", store / "collision", 0},
        {"no such folder: the bundle", store / "bundle.pem", store / "missing", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const client::CaStore caStore(c.bundle.string(), "", c.hashed.string(), sha1);
        const std::vector<std::string> found = caStore.find({issuer});
        ASSERT_EQ(found.size(), c.found);
        for (const std::string& der : found) EXPECT_EQ(der, read("trusted.der"));
    }
}

}  // namespace
