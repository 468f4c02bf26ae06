/* The interface of the TLS module (libdalvane-tls.so). The HTTP client loads the module when a
 * request first needs TLS, so a program that only ever speaks plain http never maps the TLS
 * library at all.
 *
 * The module owns no socket and does no I/O: the client feeds it the bytes that arrived from the
 * peer, and sends the bytes that the module has ready. Only C types cross the boundary, and the
 * module is written in C, so it needs no C++ runtime of its own. */
#ifndef DALVANE_CLIENT_TLSMODULE_H
#define DALVANE_CLIENT_TLSMODULE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raised whenever a function below changes its meaning or signature. */
#define DALVANE_TLS_INTERFACE_VERSION 1

/* The one symbol the module exports: a function without arguments that returns its table. */
#define DALVANE_TLS_ENTRY "dalvane_tls_interface"

/* What one step of a session came to. */
enum {
    DALVANE_TLS_DONE = 0,       /* finished */
    DALVANE_TLS_WANT_INPUT = 1, /* needs more bytes from the peer: feed them, then repeat */
    DALVANE_TLS_CLOSED = 2,     /* the peer closed the session properly (close_notify) */
    DALVANE_TLS_FAILED = 3      /* failed; message() says why */
};
/* After every step, and before waiting for the peer, the caller sends what take() hands out
 * (after a failure, an alert may wait there). */

typedef struct dalvane_tls_session dalvane_tls_session;

typedef struct dalvane_tls_functions {
    int version; /* DALVANE_TLS_INTERFACE_VERSION */

    /* A client session that trusts the system's certificate store (SSL_CERT_FILE and SSL_CERT_DIR
     * replace it) and accepts only a certificate valid for host. With is_address, host is an IP
     * address literal, matched against the certificate's addresses and not sent as Server Name
     * Indication; otherwise it is a DNS name, matched against the certificate's names and sent
     * as Server Name Indication. Returns NULL on failure, with the reason in error (at most
     * error_size bytes, terminated). */
    dalvane_tls_session* (*open)(const char* host, int is_address, char* error,
                                 size_t error_size);
    void (*close)(dalvane_tls_session* session);

    int (*handshake)(dalvane_tls_session* session);
    /* Encrypts all size bytes of data (after the handshake is DONE). */
    int (*write)(dalvane_tls_session* session, const void* data, size_t size);
    /* Decrypts up to size bytes into data; on DONE *received is their number (at least 1). */
    int (*read)(dalvane_tls_session* session, void* data, size_t size, size_t* received);

    /* Hands the module size bytes received from the peer. DONE, or FAILED when out of memory. */
    int (*feed)(dalvane_tls_session* session, const void* data, size_t size);
    /* Moves up to size bytes that are ready to be sent into buffer; returns their number, 0 when
     * nothing waits. */
    size_t (*take)(dalvane_tls_session* session, void* buffer, size_t size);

    /* Why the last step FAILED. */
    const char* (*message)(const dalvane_tls_session* session);
} dalvane_tls_functions;

typedef const dalvane_tls_functions* (*dalvane_tls_entry)(void);

#ifdef __cplusplus
}
#endif

#endif
