/*
 * Loads GnuTLS once per process and builds one shared context holding the certificate credentials
 * and the priorities, and it checks each session's peer through a callback registered on those
 * credentials. verifyCallback finds the shared context and the TlsPeer stored as the session
 * pointer, then verify() runs under the mutex. It first reuses a chain that passed before, if the
 * leaf's name or address matches. Otherwise it adds the chain's issuers from the CA store to the
 * credentials and runs full verification against the expected name and the server key purpose.
 * Reasons for a refusal are written into the TlsPeer.
 */
#include "client/TlsContext.h"

#include <arpa/inet.h>
#include <gnutls/x509.h>

#include <array>
#include <vector>

#include "client/HttpError.h"

namespace client {

namespace {

// Result of the single attempt to build the shared context: context is set on success, otherwise
// problem holds the reason, which shared() throws again on every call.
struct Made {
    TlsContext* context = nullptr;
    std::string problem;
};

// The soname that loadLibraryNamed replaces; it is read only when shared() runs its initializer
// the first time.
std::string& librarySoname() {
    static std::string soname = GnuTls::kSoname;
    return soname;
}

}  // namespace

void TlsContext::loadLibraryNamed(std::string soname) { librarySoname() = std::move(soname); }

TlsContext& TlsContext::shared() {
    // Made once and kept to the exit, even when making it failed: the library stays loaded.
    static const Made made = [] {
        Made result;
        // On failure load returns an empty optional and leaves the reason in result.problem.
        std::optional<GnuTls> library = GnuTls::load(librarySoname(), result.problem);
        if (!library) return result;
        try {
            const GnuTls gnutls = *library;
            result.context =
                new TlsContext(gnutls, CaStore::fromEnvironment([gnutls](std::string_view bytes) {
                                   std::string digest(20, '\0');
                                   if (gnutls.gnutls_hash_fast(GNUTLS_DIG_SHA1, bytes.data(),
                                                               bytes.size(), digest.data()) < 0) {
                                       return std::string();
                                   }
                                   return digest;
                               }));
        } catch (const HttpError& e) {
            // An HttpError from the constructor or the store leaves result.context null and keeps
            // the reason.
            result.problem = e.what();
        }
        return result;
    }();
    if (!made.context) throw HttpError("TLS: " + made.problem);
    return *made.context;
}

TlsContext::TlsContext(GnuTls library, CaStore store) : gnutls_(library), store_(std::move(store)) {
    // The credentials must exist before the verify function can be attached to them.
    if (int code = gnutls_.gnutls_certificate_allocate_credentials(&credentials_); code < 0) {
        throw HttpError(std::string("cannot make TLS credentials: ") +
                        gnutls_.gnutls_strerror(code));
    }
    gnutls_.gnutls_certificate_set_verify_function(credentials_, &TlsContext::verifyCallback);
    // If the system policy string is refused, the built-in NORMAL string is tried; only the second
    // failure's code is reported.
    if (gnutls_.gnutls_priority_init(&priorities_, kPriorities, nullptr) < 0) {
        if (int code = gnutls_.gnutls_priority_init(&priorities_, kFallbackPriorities, nullptr);
            code < 0) {
            throw HttpError(std::string("cannot set the TLS priorities: ") +
                            gnutls_.gnutls_strerror(code));
        }
    }
}

std::size_t TlsContext::searches() const {
    std::lock_guard lock(mutex_);
    return searches_;
}

std::size_t TlsContext::chainVerifications() const {
    std::lock_guard lock(mutex_);
    return chainVerifications_;
}

int TlsContext::verifyCallback(gnutls_session_t session) {
    // The callback has no user data of its own, so it reaches the context through shared() and the
    // peer through the session pointer that TlsSession sets to its TlsPeer; 0 lets the handshake
    // go on.
    TlsContext& context = shared();
    auto* peer = static_cast<TlsPeer*>(context.gnutls_.gnutls_session_get_ptr(session));
    return context.verify(session, *peer) ? 0 : GNUTLS_E_CERTIFICATE_ERROR;
}

void TlsContext::trustIssuersOf(gnutls_session_t session) {
    // Runs with mutex_ held by verify(). Each issuer is recorded in searched_ before the store is
    // asked, so it is requested at most once per process, found or not. Example: leaf issued by B
    // and B issued by C gives wanted = {B, C}; the same chain again finds both recorded and
    // returns without a search.
    unsigned count = 0;
    const gnutls_datum_t* chain = gnutls_.gnutls_certificate_get_peers(session, &count);
    // Every issuer in the chain, not just the last one's: a server may send a chain that runs
    // past the anchor the store holds (to a cross-signing root the store has dropped).
    std::vector<std::string> wanted;
    for (unsigned i = 0; i < count; ++i) {
        const std::string_view der(reinterpret_cast<const char*>(chain[i].data), chain[i].size);
        const std::optional<CertificateNames> names = certificateNames(der);
        // A certificate whose names cannot be read is skipped.
        if (!names || searched_.contains(names->issuer)) continue;
        searched_.emplace(names->issuer);
        wanted.emplace_back(names->issuer);
    }
    if (wanted.empty()) return;
    ++searches_;
    for (const std::string& der : store_.find(wanted)) {
        gnutls_datum_t datum{reinterpret_cast<unsigned char*>(const_cast<char*>(der.data())),
                             static_cast<unsigned>(der.size())};
        // A certificate GnuTLS cannot take is one it cannot trust either.
        gnutls_.gnutls_certificate_set_x509_trust_mem(credentials_, &datum, GNUTLS_X509_FMT_DER);
    }
}

// The peer's certificates as one string, each preceded by its length.
std::string TlsContext::peerChain(gnutls_session_t session) const {
    // Example: certificates of 1200 and 900 bytes give sizeof(unsigned) + 1200 + sizeof(unsigned)
    // + 900 bytes; the length prefixes keep two different splits of the same bytes from yielding
    // the same key.
    unsigned count = 0;
    const gnutls_datum_t* certificates = gnutls_.gnutls_certificate_get_peers(session, &count);
    std::string chain;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned size = certificates[i].size;
        chain.append(reinterpret_cast<const char*>(&size), sizeof size);
        chain.append(reinterpret_cast<const char*>(certificates[i].data), size);
    }
    return chain;
}

bool TlsContext::leafNames(gnutls_session_t session, const TlsPeer& peer,
                           const unsigned char* address, unsigned addressSize) const {
    unsigned count = 0;
    const gnutls_datum_t* certificates = gnutls_.gnutls_certificate_get_peers(session, &count);
    gnutls_x509_crt_t leaf = nullptr;
    // With no certificates or no leaf object, the result is false, and verify() goes on to full
    // verification.
    if (count == 0 || gnutls_.gnutls_x509_crt_init(&leaf) < 0) return false;
    // The same checks, with the same flags (none), as gnutls_certificate_verify_peers() makes of
    // the name it is given.
    const bool names =
        gnutls_.gnutls_x509_crt_import(leaf, &certificates[0], GNUTLS_X509_FMT_DER) >= 0 &&
        (peer.isAddress ? gnutls_.gnutls_x509_crt_check_ip(leaf, address, addressSize, 0) != 0
                        : gnutls_.gnutls_x509_crt_check_hostname2(leaf, peer.host.c_str(), 0) != 0);
    // Released whether or not the import succeeded.
    gnutls_.gnutls_x509_crt_deinit(leaf);
    return names;
}

bool TlsContext::verify(gnutls_session_t session, TlsPeer& peer) {
    // The mutex covers searched_, verifiedChains_, both counters and the trust added to the shared
    // credentials.
    std::lock_guard lock(mutex_);

    std::array<unsigned char, 16> address{};
    unsigned addressSize = 0;
    if (peer.isAddress) {
        if (::inet_pton(AF_INET, peer.host.c_str(), address.data()) == 1) {
            addressSize = 4;
        } else if (::inet_pton(AF_INET6, peer.host.c_str(), address.data()) == 1) {
            addressSize = 16;
        } else {
            peer.problem = "not an IP address: " + peer.host;
            return false;
        }
    }
    // A run's requests (the lookup, the update, each family) mostly meet one server's chain, and
    // checking its signatures again is most of a handshake's work. A name the chain does not
    // carry goes on to the full verification, which says why it fails.
    std::string chain = peerChain(session);
    // A cached chain skips verification only when its leaf also names this peer.
    if (verifiedChains_.contains(chain) && leafNames(session, peer, address.data(), addressSize)) {
        return true;
    }
    // The issuers are added before verification so that the anchors this chain needs are in the
    // credentials when the path is built.
    trustIssuersOf(session);

    std::vector<gnutls_typed_vdata_st> expected;
    if (peer.isAddress) {
        expected.push_back({GNUTLS_DT_IP_ADDRESS, address.data(), addressSize});
    } else {
        // The host name is passed as a NUL-terminated string with size 0.
        expected.push_back({GNUTLS_DT_DNS_HOSTNAME,
                            reinterpret_cast<unsigned char*>(const_cast<char*>(peer.host.c_str())),
                            0});
    }
    // Requires that the leaf may be used to authenticate a TLS server.
    expected.push_back(
        {GNUTLS_DT_KEY_PURPOSE_OID,
         reinterpret_cast<unsigned char*>(const_cast<char*>(GNUTLS_KP_TLS_WWW_SERVER)), 0});

    // Counted even when verification then cannot run.
    ++chainVerifications_;
    unsigned status = 0;
    // A negative code means verification could not run at all; otherwise status holds the reasons
    // as bits, 0 when none.
    if (int code = gnutls_.gnutls_certificate_verify_peers(
            session, expected.data(), static_cast<unsigned>(expected.size()), &status);
        code < 0) {
        peer.problem =
            std::string("cannot verify the certificate: ") + gnutls_.gnutls_strerror(code);
        return false;
    }
    if (status == 0) {
        // Only chains that passed in full are cached, keyed by peerChain's bytes.
        verifiedChains_.insert(std::move(chain));
        return true;
    }
    gnutls_datum_t text{};
    // Turns the status bits into text; if that fails, a generic message names the host.
    if (gnutls_.gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) <
        0) {
        peer.problem = "the certificate is not valid for " + peer.host;
        return false;
    }
    peer.problem.assign(reinterpret_cast<const char*>(text.data), text.size);
    (*gnutls_.free)(text.data);
    // Trailing spaces and NUL bytes are cut so that the text ends cleanly after "certificate
    // verification failed: ".
    while (!peer.problem.empty() && (peer.problem.back() == ' ' || peer.problem.back() == '\0')) {
        peer.problem.pop_back();
    }
    return false;
}

}  // namespace client
