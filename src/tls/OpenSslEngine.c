/* The TLS module: OpenSSL driven through memory buffers (see client/TlsModule.h). */
#include <limits.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "client/TlsModule.h"

/* A session owns `context` and `ssl`. `SSL_set_bio` hands both memory buffers to `ssl`, so freeing
   `ssl` frees them too. `message` holds the text of the last failure, which `message()` returns. */
struct dalvane_tls_session {
    SSL_CTX* context;
    SSL* ssl;
    BIO* input;  /* bytes from the peer, owned by ssl */
    BIO* output; /* bytes for the peer, owned by ssl */
    char message[256];
};

/* The reason OpenSSL gives for an error code, as the user sees it. */
static void describe(char* out, size_t size, unsigned long code, const char* otherwise) {
    /* A code of 0 means OpenSSL queued no error. `ERR_reason_error_string` also gives NULL for a
       code it has no text for. In both cases the caller's `otherwise` text is used. */
    const char* reason = code ? ERR_reason_error_string(code) : NULL;
    snprintf(out, size, "%s", reason ? reason : otherwise);
}

static void free_session(dalvane_tls_session* s) {
    /* `calloc` left both pointers NULL, so a session that failed halfway can come here. OpenSSL's
       free functions do nothing when given NULL. */
    if (!s) return;
    SSL_free(s->ssl); /* and both buffers */
    SSL_CTX_free(s->context);
    free(s);
}

static dalvane_tls_session* open_session(const char* host, int is_address, char* error,
                                         size_t error_size) {
    /* Drops errors left in this thread's queue by earlier calls, so a failure below reports its
       own reason. */
    ERR_clear_error();
    dalvane_tls_session* s = calloc(1, sizeof *s);
    if (!s) {
        snprintf(error, error_size, "out of memory");
        return NULL;
    }
    const char* failed = NULL;
    s->context = SSL_CTX_new(TLS_client_method());
    if (!s->context) {
        failed = "cannot make a TLS context";
        goto fail;
    }
    SSL_CTX_set_min_proto_version(s->context, TLS1_VERSION);
    SSL_CTX_set_options(s->context, SSL_OP_NO_COMPRESSION);
    /* The system's store, or SSL_CERT_FILE and SSL_CERT_DIR where they are set. */
    if (SSL_CTX_set_default_verify_paths(s->context) != 1) {
        failed = "cannot read the trusted certificates";
        goto fail;
    }
    /* With no callback, the handshake fails whenever the peer's chain does not verify against the
       default paths loaded above. */
    SSL_CTX_set_verify(s->context, SSL_VERIFY_PEER, NULL);

    /* `SSL_new` takes its own reference on the context, which is why `free_session` frees both. */
    s->ssl = SSL_new(s->context);
    if (!s->ssl) {
        failed = "cannot start a TLS session";
        goto fail;
    }
    s->input = BIO_new(BIO_s_mem());
    s->output = BIO_new(BIO_s_mem());
    /* The buffers are not yet attached to `ssl`, so a half-made pair is freed here. `BIO_free`
       ignores NULL. */
    if (!s->input || !s->output) {
        BIO_free(s->input);
        BIO_free(s->output);
        failed = "out of memory";
        goto fail;
    }
    /* An empty input buffer means "wait for more", not the end of the stream. */
    BIO_set_mem_eof_return(s->input, -1);
    /* From here `ssl` owns both buffers, and the caller moves bytes with `feed` and `take`. */
    SSL_set_bio(s->ssl, s->input, s->output);
    /* Sets the client role without a socket. `SSL_connect` drives the handshake from
       `handshake()`. */
    SSL_set_connect_state(s->ssl);

    if (is_address) {
        /* Server Name Indication carries names only, never address literals. */
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s->ssl), host) != 1) {
            failed = "cannot check the certificate for this address";
            goto fail;
        }
    } else {
        /* Makes certificate verification also require that the certificate matches this name. */
        if (SSL_set1_host(s->ssl, host) != 1) {
            failed = "cannot check the certificate for this name";
            goto fail;
        }
        if (!SSL_set_tlsext_host_name(s->ssl, host)) {
            failed = "cannot set the server name";
            goto fail;
        }
    }
    return s;

/* The error text is the fixed step name, not an OpenSSL reason. The queue is cleared so the next
   call starts empty. */
fail:
    snprintf(error, error_size, "%s", failed);
    free_session(s);
    ERR_clear_error();
    return NULL;
}

/* Turns the result of an SSL_* call into a step, keeping the reason of a failure. */
static int outcome(dalvane_tls_session* s, int result) {
    /* `SSL_get_error` reads the error queue, so it runs before `ERR_get_error` pops the earliest
       code from it. */
    const int kind = SSL_get_error(s->ssl, result);
    const unsigned long code = ERR_get_error();
    switch (kind) {
        case SSL_ERROR_NONE:
            return DALVANE_TLS_DONE;
        case SSL_ERROR_WANT_READ:
            return DALVANE_TLS_WANT_INPUT;
        case SSL_ERROR_ZERO_RETURN:
            return DALVANE_TLS_CLOSED;
        case SSL_ERROR_SSL:
            describe(s->message, sizeof s->message, code, "TLS error");
            break;
        case SSL_ERROR_SYSCALL:
            describe(s->message, sizeof s->message, code, "unspecified system error");
            break;
        default:
            /* SSL_ERROR_WANT_WRITE cannot happen: the output buffer takes everything. */
            describe(s->message, sizeof s->message, code, "unexpected result");
            break;
    }
    ERR_clear_error();
    return DALVANE_TLS_FAILED;
}

static int handshake(dalvane_tls_session* s) {
    ERR_clear_error();
    /* A result of `WANT_INPUT` means the caller sends what `take()` yields, feeds the reply to
       `feed()` and calls again until `DONE`. */
    return outcome(s, SSL_connect(s->ssl));
}

static int write_all(dalvane_tls_session* s, const void* data, size_t size) {
    const unsigned char* bytes = data;
    while (size > 0) {
        /* `SSL_write` takes an int, so larger buffers go out in chunks of at most `INT_MAX` bytes. */
        const int chunk = size > INT_MAX ? INT_MAX : (int)size;
        ERR_clear_error();
        const int written = SSL_write(s->ssl, bytes, chunk);
        if (written <= 0) {
            const int step = outcome(s, written);
            /* Any other non-positive result, `WANT_INPUT` or `CLOSED` included, is turned into a
               failure. */
            if (step == DALVANE_TLS_FAILED) return step;
            /* The output buffer never refuses bytes, and the handshake is over. */
            snprintf(s->message, sizeof s->message, "unexpected result");
            return DALVANE_TLS_FAILED;
        }
        bytes += written;
        size -= (size_t)written;
    }
    return DALVANE_TLS_DONE;
}

static int read_some(dalvane_tls_session* s, void* data, size_t size, size_t* received) {
    *received = 0;
    ERR_clear_error();
    const int got = SSL_read(s->ssl, data, size > INT_MAX ? INT_MAX : (int)size);
    if (got > 0) {
        *received = (size_t)got;
        return DALVANE_TLS_DONE;
    }
    const int step = outcome(s, got);
    /* A result of 0 or less with no error would look like success with no data, so it is reported
       as a failure instead. */
    if (step == DALVANE_TLS_DONE) {
        snprintf(s->message, sizeof s->message, "unexpected result");
        return DALVANE_TLS_FAILED;
    }
    /* `WANT_INPUT` or `CLOSED` pass through, with `*received` left at 0. */
    return step;
}

static int feed(dalvane_tls_session* s, const void* data, size_t size) {
    const unsigned char* bytes = data;
    while (size > 0) {
        const int chunk = size > INT_MAX ? INT_MAX : (int)size;
        const int taken = BIO_write(s->input, bytes, chunk);
        /* A memory buffer refuses a write only when it cannot grow. */
        if (taken <= 0) {
            snprintf(s->message, sizeof s->message, "out of memory");
            return DALVANE_TLS_FAILED;
        }
        bytes += taken;
        size -= (size_t)taken;
    }
    return DALVANE_TLS_DONE;
}

static size_t take(dalvane_tls_session* s, void* buffer, size_t size) {
    /* Returns 0 for a zero size or an empty buffer. Callers loop until 0 to collect all pending
       output. */
    if (size == 0 || BIO_ctrl_pending(s->output) == 0) return 0;
    const int got = BIO_read(s->output, buffer, size > INT_MAX ? INT_MAX : (int)size);
    return got > 0 ? (size_t)got : 0;
}

static const char* message(const dalvane_tls_session* s) { return s->message; }

__attribute__((visibility("default"))) const dalvane_tls_functions* dalvane_tls_interface(void) {
    /* One static table, filled in the field order of `dalvane_tls_functions` with the interface
       version first. Every call returns the same pointer. */
    static const dalvane_tls_functions functions = {
        DALVANE_TLS_INTERFACE_VERSION,
        open_session,
        free_session,
        handshake,
        write_all,
        read_some,
        feed,
        take,
        message,
    };
    return &functions;
}
