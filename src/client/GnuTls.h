#pragma once

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <optional>
#include <string>

namespace client {

// The functions this program uses from the system's GnuTLS. The library is loaded with dlopen()
// by its soname when a request first needs TLS, so neither program names it as needed at start,
// a plain-http run never maps it, and a program copied anywhere finds it where the system keeps
// its libraries. Only the declarations come from GnuTLS's headers.
#define DALVANE_GNUTLS_FUNCTIONS(X)                 \
    X(gnutls_alert_get)                             \
    X(gnutls_alert_get_name)                        \
    X(gnutls_alert_send_appropriate)                \
    X(gnutls_certificate_allocate_credentials)      \
    X(gnutls_certificate_get_peers)                 \
    X(gnutls_certificate_set_verify_function)       \
    X(gnutls_certificate_set_x509_trust_mem)        \
    X(gnutls_certificate_verification_status_print) \
    X(gnutls_certificate_verify_peers)              \
    X(gnutls_credentials_set)                       \
    X(gnutls_deinit)                                \
    X(gnutls_error_is_fatal)                        \
    X(gnutls_handshake)                             \
    X(gnutls_hash_fast)                             \
    X(gnutls_handshake_set_timeout)                 \
    X(gnutls_init)                                  \
    X(gnutls_priority_init)                         \
    X(gnutls_priority_set)                          \
    X(gnutls_record_recv)                           \
    X(gnutls_record_send)                           \
    X(gnutls_server_name_set)                       \
    X(gnutls_session_get_ptr)                       \
    X(gnutls_session_set_ptr)                       \
    X(gnutls_strerror)                              \
    X(gnutls_transport_set_errno)                   \
    X(gnutls_transport_set_pull_function)           \
    X(gnutls_transport_set_pull_timeout_function)   \
    X(gnutls_transport_set_ptr)                     \
    X(gnutls_transport_set_push_function)           \
    X(gnutls_x509_crt_check_hostname2)              \
    X(gnutls_x509_crt_check_ip)                     \
    X(gnutls_x509_crt_deinit)                       \
    X(gnutls_x509_crt_import)                       \
    X(gnutls_x509_crt_init)

struct GnuTls {
    // The library as Debian's libgnutls30 installs it.
    static constexpr const char* kSoname = "libgnutls.so.30";

#define DALVANE_GNUTLS_POINTER(name) decltype(&::name) name = nullptr;
    DALVANE_GNUTLS_FUNCTIONS(DALVANE_GNUTLS_POINTER)
#undef DALVANE_GNUTLS_POINTER
    // GnuTLS exports its deallocator as a variable, not a function.
    gnutls_free_function* free = nullptr;

    // The library named soname, loaded and kept for the life of the process; nothing when it
    // cannot be loaded or lacks a function, with what is missing and where it was looked for in
    // problem.
    static std::optional<GnuTls> load(const std::string& soname, std::string& problem);
};

}  // namespace client
