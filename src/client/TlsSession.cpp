#include "client/TlsSession.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "client/HttpError.h"
#include "client/TlsContext.h"

namespace client {

struct TlsSession::State {
    const TlsContext& context;
    const GnuTls& gnutls;
    gnutls_session_t session = nullptr;
    TlsPeer peer;
    std::string input;  // from the peer, not yet taken by GnuTLS from inputTaken on
    std::size_t inputTaken = 0;
    std::string output;  // for the peer
    std::string message;

    explicit State(const TlsContext& shared) : context(shared), gnutls(shared.gnutls()) {}

    // The step a GnuTLS call came to; a failure keeps its reason and leaves the alert it deserves
    // in the output.
    Step failed(int code) {
        if (code == GNUTLS_E_CERTIFICATE_ERROR && !peer.problem.empty()) {
            message = "certificate verification failed: " + peer.problem;
        } else {
            message = gnutls.gnutls_strerror(code);
            if (code == GNUTLS_E_FATAL_ALERT_RECEIVED) {
                if (const char* alert =
                        gnutls.gnutls_alert_get_name(gnutls.gnutls_alert_get(session))) {
                    message += std::string(" (") + alert + ")";
                }
            }
        }
        if (code != GNUTLS_E_FATAL_ALERT_RECEIVED)
            gnutls.gnutls_alert_send_appropriate(session, code);
        return Step::Failed;
    }
};

TlsSession::TlsSession(const std::string& host, bool hostIsAddress)
    : state_(std::make_unique<State>(TlsContext::shared())) {
    State& s = *state_;
    const GnuTls& gnutls = s.gnutls;
    s.peer.host = host;
    s.peer.isAddress = hostIsAddress;
    // One key share instead of GnuTLS's default two: a run makes a key pair it never uses for
    // each group the server does not pick, while a server that wants another group asks for it.
    if (int code =
            gnutls.gnutls_init(&s.session, GNUTLS_CLIENT | GNUTLS_NONBLOCK | GNUTLS_KEY_SHARE_TOP);
        code < 0) {
        throw HttpError(std::string("TLS: cannot start a session: ") +
                        gnutls.gnutls_strerror(code));
    }
    const auto check = [&](int code, const char* what) {
        if (code >= 0) return;
        const std::string reason = gnutls.gnutls_strerror(code);
        gnutls.gnutls_deinit(s.session);
        throw HttpError(std::string("TLS: ") + what + ": " + reason);
    };
    check(gnutls.gnutls_priority_set(s.session, s.context.priorities()),
          "cannot set the priorities");
    check(gnutls.gnutls_credentials_set(s.session, GNUTLS_CRD_CERTIFICATE, s.context.credentials()),
          "cannot set the credentials");
    // Server Name Indication carries names only, never address literals.
    if (!hostIsAddress) {
        check(gnutls.gnutls_server_name_set(s.session, GNUTLS_NAME_DNS, host.data(), host.size()),
              "cannot set the server name");
    }
    // The HTTP client keeps the time limits.
    gnutls.gnutls_handshake_set_timeout(s.session, GNUTLS_INDEFINITE_TIMEOUT);
    gnutls.gnutls_session_set_ptr(s.session, &s.peer);
    gnutls.gnutls_transport_set_ptr(s.session, &s);
    gnutls.gnutls_transport_set_push_function(
        s.session, [](gnutls_transport_ptr_t pointer, const void* data, std::size_t size) {
            static_cast<State*>(pointer)->output.append(static_cast<const char*>(data), size);
            return static_cast<ssize_t>(size);
        });
    gnutls.gnutls_transport_set_pull_function(
        s.session, [](gnutls_transport_ptr_t pointer, void* data, std::size_t size) -> ssize_t {
            auto* state = static_cast<State*>(pointer);
            const std::size_t left = state->input.size() - state->inputTaken;
            if (left == 0) {
                state->gnutls.gnutls_transport_set_errno(state->session, EAGAIN);
                return -1;
            }
            const std::size_t n = std::min(size, left);
            std::memcpy(data, state->input.data() + state->inputTaken, n);
            state->inputTaken += n;
            return static_cast<ssize_t>(n);
        });
    gnutls.gnutls_transport_set_pull_timeout_function(
        s.session, [](gnutls_transport_ptr_t pointer, unsigned) {
            auto* state = static_cast<State*>(pointer);
            if (state->inputTaken < state->input.size()) return 1;
            state->gnutls.gnutls_transport_set_errno(state->session, EAGAIN);
            return -1;
        });
}

TlsSession::~TlsSession() { state_->gnutls.gnutls_deinit(state_->session); }

TlsSession::Step TlsSession::handshake() {
    State& s = *state_;
    for (;;) {
        const std::size_t taken = s.inputTaken;
        const int code = s.gnutls.gnutls_handshake(s.session);
        if (code == 0) return Step::Done;
        if (code == GNUTLS_E_AGAIN) {
            if (s.inputTaken != taken) continue;
            return Step::WantInput;
        }
        if (s.gnutls.gnutls_error_is_fatal(code)) return s.failed(code);
    }
}

TlsSession::Step TlsSession::write(std::string_view plaintext) {
    State& s = *state_;
    while (!plaintext.empty()) {
        const ssize_t sent =
            s.gnutls.gnutls_record_send(s.session, plaintext.data(), plaintext.size());
        if (sent > 0) {
            plaintext.remove_prefix(static_cast<std::size_t>(sent));
        } else if (sent == 0 || s.gnutls.gnutls_error_is_fatal(static_cast<int>(sent))) {
            // The output never refuses bytes, so nothing short of a failure stops a write.
            return s.failed(sent == 0 ? GNUTLS_E_INTERNAL_ERROR : static_cast<int>(sent));
        }
    }
    return Step::Done;
}

TlsSession::Step TlsSession::read(char* buffer, std::size_t size, std::size_t& received) {
    State& s = *state_;
    received = 0;
    for (;;) {
        const std::size_t taken = s.inputTaken;
        const ssize_t got = s.gnutls.gnutls_record_recv(s.session, buffer, size);
        if (got > 0) {
            received = static_cast<std::size_t>(got);
            return Step::Done;
        }
        if (got == 0) return Step::Closed;
        if (got == GNUTLS_E_AGAIN) {
            // GnuTLS also answers so after a message of its own (a session ticket) although more
            // records may wait in what it took: only a call that takes nothing needs the peer.
            if (s.inputTaken != taken) continue;
            return Step::WantInput;
        }
        // Warnings, a renegotiation request and tickets after the handshake: read on.
        if (s.gnutls.gnutls_error_is_fatal(static_cast<int>(got))) {
            return s.failed(static_cast<int>(got));
        }
    }
}

TlsSession::Step TlsSession::feed(const char* data, std::size_t size) {
    State& s = *state_;
    s.input.erase(0, s.inputTaken);
    s.inputTaken = 0;
    s.input.append(data, size);
    return Step::Done;
}

void TlsSession::takeOutput(std::string& out) {
    out += state_->output;
    state_->output.clear();
}

std::string TlsSession::message() const { return state_->message; }

}  // namespace client
