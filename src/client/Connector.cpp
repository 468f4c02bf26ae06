/*
 * Connects to a host by racing its addresses on an io_context. Each start() builds a fresh Run,
 * which its completion handlers share. The Run takes an address literal as written, or else a
 * cached or freshly resolved address list, orders it with attemptOrder and starts one socket
 * attempt after another. A failed attempt starts the next at once, while the stagger timer starts
 * it after the attempt delay. finish() keeps the first connected socket or the failure in the Run,
 * closes everything else and calls done at most once; take() then hands out the socket or throws.
 */
#include "client/Connector.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <optional>

#include "client/HttpError.h"
#include "client/Resolver.h"
#include "text/Phrase.h"

namespace client {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// From <linux/in6.h>, which cannot be included beside <netinet/in.h>.
constexpr int kIpv6AddrPreferences = 72;
constexpr int kIpv6PreferSrcPublic = 0x0002;

// Family::Any admits both families by breaking out to the return after the switch.
bool inFamily(const asio::ip::address& address, Family family) {
    switch (family) {
        case Family::V4:
            return address.is_v4();
        case Family::V6:
            return address.is_v6();
        case Family::Any:
            break;
    }
    return true;
}

// A lookup limited to one family says so in its step, so that a failure cannot be read as the
// name having no address at all.
const char* resolveStep(Family family) {
    switch (family) {
        case Family::V4:
            return N_("resolve over IPv4 only");
        case Family::V6:
            return N_("resolve over IPv6 only");
        case Family::Any:
            break;
    }
    return N_("resolve");
}

}  // namespace

// One call of start(), shared with its completion handlers: they may still run after the
// connector has moved on, and then find the run over.
struct Connector::Run : std::enable_shared_from_this<Run> {
    // One attempt: a socket, and a timer that closes it when the attempt's limit passes; timedOut
    // lets the connect handler report "timed out" rather than the abort error that closing
    // produces.
    struct Attempt {
        explicit Attempt(asio::io_context& io) : socket(io), timer(io) {}
        tcp::socket socket;
        asio::steady_timer timer;
        bool timedOut = false;
    };

    Run(asio::io_context& io, const Options& options, std::shared_ptr<Cache> cache,
        std::string host, unsigned short port, Clock::time_point deadline,
        std::function<void()> done)
        : io(io),
          options(options),
          cache(std::move(cache)),
          host(std::move(host)),
          port(port),
          deadline(deadline),
          limit(io),
          stagger(io),
          done(std::move(done)) {}

    asio::io_context& io;
    const Options options;
    const std::shared_ptr<Cache> cache;
    const std::string host;
    const unsigned short port;
    const Clock::time_point deadline;
    asio::steady_timer limit;
    asio::steady_timer stagger;
    std::function<void()> done;

    // Set only while a lookup is pending and cleared by resolved(), so the overall timeout names
    // the resolve step while it is set and the connect step after.
    std::shared_ptr<Resolver::Ticket> ticket;
    std::vector<asio::ip::address> order;
    // next is the index in order of the address the next attempt will use; running counts attempts
    // whose connect handler has not yet run.
    std::size_t next = 0;
    std::vector<std::shared_ptr<Attempt>> attempts;
    int running = 0;
    // The reason of the latest failed attempt, reported once no address is left and nothing is
    // running.
    std::string lastError;
    bool lastTimedOut = false;

    // Set once by finish(); any handler that runs after it returns without acting, and winner or
    // failure then holds the outcome for take().
    bool finished = false;
    std::optional<tcp::socket> winner;
    std::optional<HttpError> failure;

    // The deadline handler holds self, so the Run lives until that wait completes or finish()
    // cancels it; arming it first puts every path below under the deadline.
    void begin() {
        auto self = shared_from_this();
        limit.expires_at(deadline);
        limit.async_wait([self](error_code e) {
            if (e || self->finished) return;
            self->fail(HttpError(self->ticket ? N_("resolve") : N_("connect"), N_("timed out"),
                                 HttpError::Kind::Timeout));
        });

        error_code notAddress;
        const auto address = asio::ip::make_address(host, notAddress);
        if (!notAddress) {
            // A literal is used as written or not at all, never swapped for the other family.
            if (!inFamily(address, options.family)) {
                return fail(HttpError(
                    host + " is an " + familyName(address.is_v4() ? Family::V4 : Family::V6) +
                        " address, but this connection may only use " + familyName(options.family),
                    HttpError::Kind::Resolve));
            }
            // A literal or cached address connects without waiting, so done can run before start()
            // returns.
            return connect({address});
        }
        const auto known = cache->find({host, options.family});
        if (known != cache->end()) return connect(known->second);

        // The resolver callback holds only a weak pointer, so a pending lookup does not keep the
        // Run alive; the answer is posted so resolved() runs on the io_context's thread.
        std::weak_ptr<Run> weak = self;
        ticket = Resolver::lookUp(io, host, options.family, [weak, &io = io](Resolver::Answer answer) {
            asio::post(io, [weak, answer = std::move(answer)]() mutable {
                if (auto run = weak.lock()) run->resolved(std::move(answer));
            });
        });
    }

    void resolved(Resolver::Answer answer) {
        if (finished) return;
        ticket.reset();
        if (!answer.error.empty()) {
            return fail(
                HttpError(resolveStep(options.family), answer.error, HttpError::Kind::Resolve));
        }
        (*cache)[{host, options.family}] = answer.addresses;
        connect(answer.addresses);
    }

    void connect(const std::vector<asio::ip::address>& addresses) {
        order = attemptOrder(addresses, options.family);
        if (order.empty()) {
            return fail(HttpError(resolveStep(options.family),
                                  N_("the name has no address of that family"),
                                  HttpError::Kind::Resolve));
        }
        startNext();
    }

    // Returns when the run is over or every address has been tried, so the stagger handler and
    // failed() can call it without checking.
    void startNext() {
        if (finished || next >= order.size()) return;
        auto self = shared_from_this();
        const tcp::endpoint endpoint(order[next++], port);
        auto attempt = std::make_shared<Attempt>(io);

        error_code error;
        attempt->socket.open(endpoint.protocol(), error);
        if (!error && endpoint.address().is_v6() && options.preferPublicSource) {
            // Only a preference: a kernel without it picks the source address as it always did.
            const int prefer = kIpv6PreferSrcPublic;
            ::setsockopt(attempt->socket.native_handle(), IPPROTO_IPV6, kIpv6AddrPreferences,
                         &prefer, sizeof prefer);
        }
        // A socket that cannot even open counts as a failed attempt, but it is not added to
        // attempts and running is unchanged.
        if (error) return failed(error.message(), false);

        attempts.push_back(attempt);
        ++running;
        // Each attempt gets attemptLimit but never past the overall deadline; e.g. with 250 ms
        // left and a 2 s limit, it is cut at 250 ms.
        attempt->timer.expires_at(std::min(Clock::now() + options.attemptLimit, deadline));
        // On expiry the timer closes the socket, which completes the pending connect with an
        // error; a completed connect cancels the timer, so this handler then sees e set.
        attempt->timer.async_wait([attempt](error_code e) {
            if (e) return;
            attempt->timedOut = true;
            error_code ignored;
            attempt->socket.close(ignored);
        });
        attempt->socket.async_connect(endpoint, [self, attempt](error_code e) {
            attempt->timer.cancel();
            // running drops before the finished check, so the count stays right for late
            // completions too.
            --self->running;
            if (self->finished) return;
            if (!e) {
                self->winner.emplace(std::move(attempt->socket));
                return self->finish();
            }
            self->failed(attempt->timedOut ? std::string("timed out") : e.message(),
                         attempt->timedOut);
        });

        // There is one stagger timer, and expires_after cancels any wait still pending on it, so
        // only the newest attempt schedules the next.
        if (next < order.size()) {
            stagger.expires_after(options.attemptDelay);
            stagger.async_wait([self](error_code e) {
                if (!e) self->startNext();
            });
        }
    }

    // One attempt failed: the next starts at once, without waiting for the attempt delay.
    void failed(std::string reason, bool timedOut) {
        lastError = std::move(reason);
        lastTimedOut = timedOut;
        // Addresses remain: the pending stagger wait is dropped, and startNext arms it again for
        // the address after.
        if (next < order.size()) {
            stagger.cancel();
            return startNext();
        }
        // No addresses remain: the run fails only once nothing is running, since a running attempt
        // may still connect; the last attempt's own failure comes back here with running at zero.
        if (running == 0) {
            fail(HttpError(N_("connect"), lastError,
                           lastTimedOut ? HttpError::Kind::Timeout : HttpError::Kind::Connect));
        }
    }

    void fail(HttpError error) {
        failure.emplace(std::move(error));
        finish();
    }

    // Repeated calls do nothing. Cancelling the ticket, timers and sockets makes the pending
    // handlers run with errors or find finished set, and done is swapped out before the call, so
    // it runs once even if it re-enters.
    void finish() {
        if (finished) return;
        finished = true;
        if (ticket) ticket->cancel();
        error_code ignored;
        limit.cancel();
        stagger.cancel();
        for (const auto& attempt : attempts) {
            attempt->timer.cancel();
            if (attempt->socket.is_open()) attempt->socket.close(ignored);
        }
        if (done) std::exchange(done, nullptr)();
    }
};

Connector::Connector(asio::io_context& io, Options options)
    : io_(io), options_(options), cache_(std::make_shared<Cache>()) {}

// done is cleared first, so the owner's callback never runs from the destructor; the Run itself
// may outlive the connector while handlers still hold it.
Connector::~Connector() {
    if (run_) {
        run_->done = nullptr;
        run_->finish();
    }
}

void Connector::start(const std::string& host, unsigned short port, Clock::time_point deadline,
                      std::function<void()> done) {
    // An earlier run is ended without calling its callback.
    if (run_) {
        run_->done = nullptr;
        run_->finish();
    }
    run_ = std::make_shared<Run>(io_, options_, cache_, host, port, deadline, std::move(done));
    run_->begin();
}

// The socket moves out once; a second take() finds no winner and, with no failure stored, throws
// "cancelled".
tcp::socket Connector::take() {
    if (!run_ || !run_->finished)
        throw HttpError(N_("connect"), N_("not finished"), HttpError::Kind::Connect);
    if (run_->winner) {
        tcp::socket socket = std::move(*run_->winner);
        run_->winner.reset();
        return socket;
    }
    if (run_->failure) throw *run_->failure;
    throw HttpError(N_("connect"), N_("cancelled"), HttpError::Kind::Connect);
}

void Connector::cancel() {
    if (run_ && !run_->finished) {
        // Goes through fail(), so done runs with this failure.
        run_->fail(HttpError("connect: cancelled", HttpError::Kind::Connect));
    }
}

// Addresses outside family are dropped and the two lists are interleaved by index; e.g. v6 [a, b,
// c] and v4 [x] give a, x, b, c, and family V4 gives only x.
std::vector<asio::ip::address> Connector::attemptOrder(
    const std::vector<asio::ip::address>& addresses, Family family) {
    std::vector<asio::ip::address> v6;
    std::vector<asio::ip::address> v4;
    for (const auto& address : addresses) {
        if (!inFamily(address, family)) continue;
        (address.is_v6() ? v6 : v4).push_back(address);
    }
    std::vector<asio::ip::address> order;
    for (std::size_t i = 0; i < std::max(v6.size(), v4.size()); ++i) {
        if (i < v6.size()) order.push_back(v6[i]);
        if (i < v4.size()) order.push_back(v4[i]);
    }
    return order;
}

}  // namespace client
