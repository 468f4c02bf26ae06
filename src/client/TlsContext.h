#pragma once

#include <cstddef>
#include <mutex>
#include <set>
#include <string>

#include "client/CaStore.h"
#include "client/GnuTls.h"

namespace client {

// Who a session expects at the other end, and why it was refused.
struct TlsPeer {
    std::string host;  // a DNS name, or an IP address literal when isAddress
    bool isAddress = false;
    std::string problem;  // set when verification refuses the peer
};

// The TLS state that every session of the process shares: the loaded library, the credentials
// with the trusted certificates found so far, and the priorities. Made by the first https request;
// a run makes several requests (names, address families, lookup and update), and only the first
// pays for loading the library and finding the issuers it meets.
class TlsContext {
public:
    // The context of this process. Throws HttpError when it cannot be made (the library or one
    // of its functions missing), naming what is missing, at every request that needs it.
    static TlsContext& shared();

    // For tests of a machine without the library: the soname that the context loads instead of
    // GnuTls::kSoname. Has an effect only before the process's first https request.
    static void loadLibraryNamed(std::string soname);

    const GnuTls& gnutls() const { return gnutls_; }
    gnutls_certificate_credentials_t credentials() const { return credentials_; }
    gnutls_priority_t priorities() const { return priorities_; }

    // How many times the trusted certificates have been searched so far: once per handshake
    // that meets an issuer no earlier handshake asked for.
    std::size_t searches() const;
    // How many chains have been verified in full so far: a chain met again, byte for byte, is
    // trusted as it was the first time, and only the peer's name is checked against it.
    std::size_t chainVerifications() const;

    // The priorities: the machine's TLS policy, or GnuTLS's defaults where it has none, and never
    // below TLS 1.2. Our defaults put X25519 first: a session offers a key share for its first
    // group only (see TlsSession), and X25519 is both the cheapest to make and to agree on and
    // the one servers take most; the others stay on offer, reached by a HelloRetryRequest.
    static constexpr const char* kPriorities = "@SYSTEM:-VERS-TLS1.0:-VERS-TLS1.1";
    static constexpr const char* kFallbackPriorities =
        "NORMAL:-VERS-TLS1.0:-VERS-TLS1.1:-GROUP-ALL:+GROUP-X25519:+GROUP-ALL";

private:
    TlsContext(GnuTls library, CaStore store);
    static int verifyCallback(gnutls_session_t session);
    bool verify(gnutls_session_t session, TlsPeer& peer);
    void trustIssuersOf(gnutls_session_t session);
    std::string peerChain(gnutls_session_t session) const;
    // Whether the first certificate the peer sent is for the name or address expected.
    bool leafNames(gnutls_session_t session, const TlsPeer& peer, const unsigned char* address,
                   unsigned addressSize) const;

    GnuTls gnutls_;
    CaStore store_;
    gnutls_certificate_credentials_t credentials_ = nullptr;
    gnutls_priority_t priorities_ = nullptr;

    // Sessions of the window's threads verify at the same time, and verifying adds certificates.
    mutable std::mutex mutex_;
    std::set<std::string, std::less<>> searched_;  // issuer Names asked for already
    std::size_t searches_ = 0;
    // Each chain that passed, its certificates' DER one after the other. Nothing a verification
    // depends on changes within a run but the name expected: the trusted certificates only grow,
    // and the chain's expiry is hours or years away, not milliseconds.
    std::set<std::string, std::less<>> verifiedChains_;
    std::size_t chainVerifications_ = 0;
};

}  // namespace client
