#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace client {

// One client TLS session on the process's shared TLS context (see TlsContext), made on the first
// https request. The session only transforms bytes: the HTTP client carries them over its socket
// (feed() what arrived, send what takeOutput() hands out after every step).
class TlsSession {
public:
    enum class Step { Done, WantInput, Closed, Failed };

    // A session that verifies the peer's certificate chain against the trusted certificates and
    // accepts only a certificate valid for host. With hostIsAddress, host is an IP address
    // literal, matched against the certificate's addresses and not sent as Server Name
    // Indication; otherwise it is a DNS name, matched against the certificate's names and sent
    // as Server Name Indication. Throws HttpError when TLS cannot be loaded or the session cannot
    // be set up.
    TlsSession(const std::string& host, bool hostIsAddress);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    Step handshake();
    // Encrypts all of plaintext (after the handshake is Done).
    Step write(std::string_view plaintext);
    // On Done, received is the number of bytes decrypted into buffer (at least 1).
    Step read(char* buffer, std::size_t size, std::size_t& received);
    Step feed(const char* data, std::size_t size);
    // Appends the bytes waiting to be sent to the peer to out.
    void takeOutput(std::string& out);
    // Why the last step failed.
    std::string message() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace client
