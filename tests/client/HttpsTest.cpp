#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/HttpClient.h"
#include "client/Service.h"
#include "support/FakeServer.h"
#include "support/Replies.h"

namespace {

using namespace std::chrono_literals;
using client::HttpClient;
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
        auto makeServer = [&](const std::string& name, const std::string& ca) {
            return "openssl req" + ecKey + " -keyout " + d + "/" + name + ".key -out " + d + "/" +
                   name + ".csr -subj /CN=localhost && openssl x509 -req -in " + d + "/" + name +
                   ".csr -CA " + d + "/" + ca + ".pem -CAkey " + d + "/" + ca +
                   ".key -set_serial " + std::to_string(name.size()) + " -days 2 -extfile " + d +
                   "/ext.cnf -out " + d + "/" + name + ".pem";
        };
        std::string script =
            "cd " + d +
            " && printf 'subjectAltName=DNS:localhost\\nextendedKeyUsage=serverAuth\\n'"
            " > ext.cnf && " +
            makeCa("trusted") + " && " + makeCa("stranger") + " && " +
            makeServer("server", "trusted") + " && " + makeServer("impostor", "stranger");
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
    // and closes, with or without close_notify.
    FakeServer::Action tlsReply(const std::string& certificate, std::string reply, bool closeNotify,
                                std::shared_ptr<Served> served) {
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
    FakeServer server;
    auto served = std::make_shared<Served>();
    server.script(tlsReply("server", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n203.0.113.7",
                           false, served));
    HttpClient http(options());

    EXPECT_EQ(http.fetch(localhost(server, "/dyndns/getip")).body(), "203.0.113.7")
        << "a complete Content-Length body survives an unclean close";
    ASSERT_EQ(served->requests.size(), 1u);
    EXPECT_EQ(served->requests[0],
              "GET /dyndns/getip HTTP/1.1\r\n"
              "Content-Type: text/html\r\n"
              "Host: localhost:" +
                  std::to_string(server.port()) +
                  "\r\n"
                  "Accept: text/html, */*\r\n"
                  "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                  "\r\n");
    EXPECT_EQ(served->serverName, "localhost");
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
    };
    const std::vector<Case> cases = {
        {"certificate from an untrusted CA", "impostor", "localhost"},
        {"name does not match the certificate", "server", "127.0.0.1"},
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

}  // namespace
