// The least a process can do for the default run: look the two names up (getaddrinfo on the
// calling thread), GET the echo page, GET the update, each on a connection of its own, and
// nothing else: no settings, no state, no output, no deadline. floor_http speaks plain http;
// floor_https, built with DALVANE_FLOOR_TLS, speaks TLS verified by GnuTLS (linked at start)
// against one CA file. It is the floor under the updaters' figures, not a program anyone could
// use.
//
//   floor_http PORT ECHO_HOST SERVICE_HOST
//   floor_https PORT ECHO_HOST SERVICE_HOST CA_FILE
#ifdef DALVANE_FLOOR_TLS
#include <gnutls/gnutls.h>
#endif
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

#ifdef DALVANE_FLOOR_TLS
gnutls_certificate_credentials_t credentials = nullptr;

bool exchange(int fd, const char* host, const std::string& request) {
    gnutls_session_t session;
    gnutls_init(&session, GNUTLS_CLIENT);
    gnutls_set_default_priority(session);
    gnutls_server_name_set(session, GNUTLS_NAME_DNS, host, std::strlen(host));
    gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials);
    gnutls_session_set_verify_cert(session, host, 0);
    gnutls_transport_set_int(session, fd);
    int status;
    do {
        status = gnutls_handshake(session);
    } while (status < 0 && !gnutls_error_is_fatal(status));
    const bool ok = status >= 0 && gnutls_record_send(session, request.data(), request.size()) > 0;
    char buffer[4096];
    while (ok && gnutls_record_recv(session, buffer, sizeof buffer) > 0) {
    }
    gnutls_deinit(session);
    return ok;
}
#else
bool exchange(int fd, const char*, const std::string& request) {
    const bool ok = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                    static_cast<ssize_t>(request.size());
    char buffer[4096];
    while (ok && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
    return ok;
}
#endif

bool get(const char* host, const char* port, const std::string& path) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, port, &hints, &found) != 0) return false;
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected = ::connect(fd, found->ai_addr, found->ai_addrlen) == 0;
    ::freeaddrinfo(found);
    const bool ok = connected && exchange(fd, host,
                                          "GET " + path + " HTTP/1.1\r\nHost: " + host +
                                              "\r\nAuthorization: Basic YmVuY2g6YmVuY2gtc2VjcmV0"
                                              "\r\nConnection: close\r\n\r\n");
    ::close(fd);
    return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
#ifdef DALVANE_FLOOR_TLS
    if (argc != 5) {
        std::fprintf(stderr, "usage: floor_https PORT ECHO_HOST SERVICE_HOST CA_FILE\n");
        return 2;
    }
    gnutls_certificate_allocate_credentials(&credentials);
    if (gnutls_certificate_set_x509_trust_file(credentials, argv[4], GNUTLS_X509_FMT_PEM) < 1) {
        return 2;
    }
#else
    if (argc != 4) {
        std::fprintf(stderr, "usage: floor_http PORT ECHO_HOST SERVICE_HOST\n");
        return 2;
    }
#endif
    const std::string update =
        "/dyndns/update?system=dyndns&hostname=bench.dalvane.example&myip=203.0.113.7";
    return get(argv[2], argv[1], "/dyndns/getip") && get(argv[3], argv[1], update) ? 0 : 1;
}
