#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct dalvane_tls_functions;
struct dalvane_tls_session;

namespace client {

// One client TLS session in the TLS module, which is loaded on first use. The session only
// transforms bytes: the HTTP client carries them over its socket (feed() what arrived, send what
// takeOutput() hands out after every step).
class TlsSession {
public:
    enum class Step { Done, WantInput, Closed, Failed };

    // A session that accepts only a certificate valid for host (see TlsModule.h). Throws HttpError
    // when the module cannot be loaded or the session cannot be set up.
    TlsSession(const std::string& host, bool hostIsAddress);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    Step handshake();
    Step write(std::string_view plaintext);
    // On Done, received is the number of bytes decrypted into buffer (at least 1).
    Step read(char* buffer, std::size_t size, std::size_t& received);
    Step feed(const char* data, std::size_t size);
    // Appends the bytes waiting to be sent to the peer to out.
    void takeOutput(std::string& out);
    // Why the last step failed.
    std::string message() const;

    // Where the module is loaded from: beside the build when the program runs inside its build
    // tree, otherwise where the build installs it.
    static std::string modulePath();

    // Loads the module at path and keeps it loaded. Its functions, or null with the reason in
    // problem when it cannot be loaded or is not this program's TLS module.
    static const dalvane_tls_functions* load(const std::string& path, std::string& problem);

private:
    const dalvane_tls_functions* functions_;
    dalvane_tls_session* session_;
};

}  // namespace client
