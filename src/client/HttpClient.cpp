#include "client/HttpClient.h"

#include <algorithm>
#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <string_view>
#include <vector>

#include "client/Base64.h"
#include "client/Connector.h"
#include "client/CookieJar.h"
#include "client/HttpError.h"
#include "client/ReplyParser.h"
#include "client/TlsSession.h"
#include "client/Url.h"
#include "text/Phrase.h"

namespace client {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

// The step of a request whose transport failures are TLS failures.
constexpr const char* kTlsHandshake = N_("TLS handshake");

// How long the I/O loop runs before it looks at the clock again.
constexpr auto kSlice = std::chrono::milliseconds(25);

// State of one asynchronous operation, shared with its completion handler so that an operation
// abandoned after a time-out completes harmlessly.
struct Pending {
    bool done = false;
    error_code error;
    std::size_t bytes = 0;
};

// The request line and header in exactly the order and form we promise the service.
// With hideCredentials the Authorization value is a placeholder, for showing the request.
std::string requestBytes(const HttpOptions& options, const Url& url, const std::string& user,
                         const std::string& password, const std::string& cookies,
                         bool hideCredentials = false) {
    std::string out = "GET " + url.target() + " HTTP/1.1\r\n";
    auto line = [&out](std::string_view name, std::string_view value) {
        out.append(name).append(": ").append(value).append("\r\n");
    };
    if (!options.contentType.empty()) line("Content-Type", options.contentType);
    line("Host", url.hostHeader());
    if (!options.accept.empty()) line("Accept", options.accept);
    if (!options.userAgent.empty()) line("User-Agent", options.userAgent);
    if (options.basicAuthentication)
        line("Authorization",
             hideCredentials ? "(hidden)" : "Basic " + base64Encode(user + ":" + password));
    if (!cookies.empty()) line("Cookie", cookies);
    out += "\r\n";
    return out;
}

// The completion handler of a read or write: it fills in the shared state of the operation.
auto transferred(std::shared_ptr<Pending> pending) {
    return [pending = std::move(pending)](error_code e, std::size_t n) {
        pending->error = e;
        pending->bytes = n;
        pending->done = true;
    };
}

// What one wait for the peer's bytes brought: their number, and whether the stream ended.
struct Received {
    std::size_t bytes = 0;
    bool end = false;
};

}  // namespace

struct HttpClient::Impl {
    explicit Impl(HttpOptions o)
        : options(std::move(o)),
          connector(io, {options.family, options.preferPublicSource, options.attemptLimit,
                         options.attemptDelay}) {}

    HttpOptions options;
    std::string user;
    std::string password;
    CookieJar cookies;

    asio::io_context io;
    // Keeps the addresses it resolved for the client's life.
    Connector connector;
    std::unique_ptr<tcp::socket> socket;
    // Present for an https request; its bytes travel over the socket above.
    std::unique_ptr<TlsSession> tls;
    std::vector<char> tlsInput;

    Clock::time_point requestDeadline;
    // Lives with the client, so no read can outlive its buffer. Left uninitialised: only the
    // bytes a read has just filled are ever looked at.
    std::array<char, 16 * 1024> readBuffer;

    void closeSocket() {
        error_code ignored;
        if (socket) socket->close(ignored);
        connector.cancel();
    }

    void release() {
        closeSocket();
        // Let the operations aborted by the close finish while their buffers still exist.
        io.restart();
        io.poll();
        socket.reset();
        tls.reset();
    }

    Clock::time_point waitDeadline() const {
        return std::min(Clock::now() + options.waitLimit, requestDeadline);
    }

    // Drives the io_context on this thread until the operation completes or the deadline passes.
    // On a time-out the operation is cancelled; socket operations are then run to their (aborted)
    // end so that no handler outlives its buffers.
    void await(const std::shared_ptr<Pending>& pending, Clock::time_point deadline,
               const char* what, HttpError::Kind kind) {
        bool timedOut = false;
        while (!pending->done) {
            auto now = Clock::now();
            if (!timedOut && now >= deadline) {
                timedOut = true;
                closeSocket();
            }
            auto slice = timedOut ? kSlice : std::min<Clock::duration>(kSlice, deadline - now);
            if (io.stopped()) io.restart();
            io.run_one_for(std::max<Clock::duration>(slice, std::chrono::milliseconds(1)));
        }
        if (timedOut) {
            throw HttpError(what, N_("timed out"), HttpError::Kind::Timeout);
        }
        if (pending->error) {
            throw HttpError(what, pending->error.message(), kind);
        }
    }

    // Writes all of data to the socket.
    void sendRaw(std::string_view data, Clock::time_point deadline, const char* what) {
        auto pending = std::make_shared<Pending>();
        asio::async_write(*socket, asio::buffer(data.data(), data.size()), transferred(pending));
        await(pending, deadline, what, kindOf(what));
    }

    // The handshake's transport failures are TLS failures; the request's are the network's.
    HttpError::Kind kindOf(const char* what) const {
        return tls && std::string_view(what) == kTlsHandshake ? HttpError::Kind::Tls
                                                              : HttpError::Kind::Network;
    }

    // Reads what the socket has, at least one byte unless the stream ends.
    Received receiveRaw(char* buffer, std::size_t size, Clock::time_point deadline,
                        const char* what) {
        auto pending = std::make_shared<Pending>();
        socket->async_read_some(asio::buffer(buffer, size), transferred(pending));
        try {
            await(pending, deadline, what, kindOf(what));
        } catch (const HttpError&) {
            if (pending->error != asio::error::eof) throw;
            return {pending->bytes, true};
        }
        return {pending->bytes, false};
    }

    // Sends whatever the TLS session has ready for the peer.
    void flushTls(Clock::time_point deadline, const char* what) {
        std::string out;
        tls->takeOutput(out);
        if (!out.empty()) sendRaw(out, deadline, what);
    }

    // A failed TLS step: the alert the session may have produced goes out if it can, then the
    // failure is reported.
    [[noreturn]] void tlsFailed(Clock::time_point deadline, const char* what) {
        const std::string reason = tls->message();
        try {
            flushTls(deadline, what);
        } catch (const HttpError&) {
        }
        throw HttpError(what, reason, HttpError::Kind::Tls);
    }

    // Feeds the TLS session from the socket. The stream may only end after the peer's
    // close_notify, which the session reports itself; an earlier end means a cut-off stream.
    void feedTls(Clock::time_point deadline, const char* what) {
        const Received got = receiveRaw(tlsInput.data(), tlsInput.size(), deadline, what);
        if (got.bytes > 0 && tls->feed(tlsInput.data(), got.bytes) == TlsSession::Step::Failed) {
            tlsFailed(deadline, what);
        }
        if (got.end) throw HttpError(what, N_("stream truncated"), HttpError::Kind::Tls);
    }

    void handshake() {
        const char* what = kTlsHandshake;
        const auto deadline = waitDeadline();
        for (;;) {
            const TlsSession::Step step = tls->handshake();
            if (step == TlsSession::Step::Failed) tlsFailed(deadline, what);
            flushTls(deadline, what);
            if (step == TlsSession::Step::Done) return;
            if (step == TlsSession::Step::Closed)
                throw HttpError(what, "End of file", HttpError::Kind::Tls);
            feedTls(deadline, what);
        }
    }

    void send(const std::string& request) {
        const auto deadline = waitDeadline();
        if (!tls) return sendRaw(request, deadline, N_("send"));
        if (tls->write(request) == TlsSession::Step::Failed) tlsFailed(deadline, N_("send"));
        flushTls(deadline, N_("send"));
    }

    // The next bytes of the reply in readBuffer.
    Received receive() {
        const auto deadline = waitDeadline();
        if (!tls) return receiveRaw(readBuffer.data(), readBuffer.size(), deadline, N_("receive"));
        for (;;) {
            std::size_t bytes = 0;
            const TlsSession::Step step = tls->read(readBuffer.data(), readBuffer.size(), bytes);
            if (step == TlsSession::Step::Failed) tlsFailed(deadline, N_("receive"));
            flushTls(deadline, N_("receive"));
            switch (step) {
                case TlsSession::Step::Done:
                    return {bytes, false};
                case TlsSession::Step::Closed:
                    return {0, true};
                default:
                    feedTls(deadline, N_("receive"));
            }
        }
    }

    std::string exchange(const Url& url, std::string& statusLine);

    std::string get(const std::string& text, std::string& statusLine);
};

std::string HttpClient::Impl::exchange(const Url& url, std::string& statusLine) {
    send(requestBytes(options, url, user, password, cookies.header(url.host)));

    // The header and interim-reply limits are the parser's own; the options may shorten lines
    // and bodies.
    ReplyParser::Limits limits;
    limits.line = options.lineLimit;
    limits.body = options.bodyLimit;
    ReplyParser reply(
        limits, [this, &url](std::string_view setCookie) { cookies.store(url.host, setCookie); });
    try {
        while (!reply.done()) {
            const Received got = receive();
            reply.feed(std::string_view(readBuffer.data(), got.bytes));
            if (got.end) {
                // A clean end of stream (after TLS close_notify, for TLS).
                reply.finish();
                break;
            }
        }
    } catch (...) {
        statusLine = reply.statusLine();
        throw;
    }
    return reply.takeBody();
}

std::string HttpClient::Impl::get(const std::string& text, std::string& statusLine) {
    auto url = parseUrl(text);
    if (!url) throw HttpError("not an absolute http or https URL", HttpError::Kind::Url);

    requestDeadline = Clock::now() + options.requestLimit;

    if (url->scheme == "https") {
        error_code notAddress;
        asio::ip::make_address(url->resolverHost(), notAddress);
        try {
            tls = std::make_unique<TlsSession>(url->resolverHost(), !notAddress);
        } catch (const HttpError& error) {
            throw HttpError(error.what(), HttpError::Kind::Tls);
        }
        tlsInput.resize(17 * 1024);
    }

    // The connector keeps the connect phase's deadline itself, and says which step ran out.
    auto connected = std::make_shared<Pending>();
    connector.start(url->resolverHost(), url->port, waitDeadline(),
                    [connected] { connected->done = true; });
    await(connected, Clock::time_point::max(), N_("connect"), HttpError::Kind::Connect);
    socket = std::make_unique<tcp::socket>(connector.take());

    if (tls) handshake();
    return exchange(*url, statusLine);
}

HttpClient::HttpClient(HttpOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

HttpClient::~HttpClient() = default;

void HttpClient::setCredentials(std::string user, std::string password) {
    impl_->user = std::move(user);
    impl_->password = std::move(password);
}

HttpResult HttpClient::fetch(const std::string& url) {
    impl_->release();
    std::string statusLine;
    HttpFailure failure;
    try {
        std::string body = impl_->get(url, statusLine);
        impl_->release();
        return HttpResult::success(std::move(body));
    } catch (const HttpError& error) {
        failure = {error.kind(), error.what(), {}, error.step(), error.detail()};
    } catch (const std::exception& error) {
        failure = {HttpFailure::Kind::Reply, error.what(), {}, {}, {}};
    }
    impl_->release();
    failure.statusLine = std::move(statusLine);
    return HttpResult::failed(std::move(failure));
}

std::optional<std::string> HttpClient::preview(const std::string& text) const {
    const auto url = parseUrl(text);
    if (!url) return std::nullopt;
    return requestBytes(impl_->options, *url, impl_->user, impl_->password,
                        impl_->cookies.header(url->host), true);
}

void HttpClient::close() { impl_->release(); }

const HttpOptions& HttpClient::options() const { return impl_->options; }

}  // namespace client
