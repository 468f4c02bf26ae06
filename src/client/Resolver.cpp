#include "client/Resolver.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "client/DnsMessage.h"
#include "client/ResolverConfig.h"
#include "platform/Random.h"

namespace client {

namespace {

// Enough for lookups abandoned on a silent DNS server to pile up without stopping new ones, few
// enough that such a pile-up costs little.
constexpr int kMaxThreads = 4;

class Request : public Resolver::Ticket {
public:
    Request(std::string host, Family family, Resolver::Ready ready)
        : host(std::move(host)), family(family), ready_(std::move(ready)) {}

    void cancel() override {
        std::lock_guard lock(mutex_);
        ready_ = nullptr;
    }

    // Holding the lock while ready runs is what makes cancel() final: once it returns, the
    // requester's state is never touched again.
    void deliver(Resolver::Answer answer) {
        std::lock_guard lock(mutex_);
        if (ready_) ready_(std::move(answer));
        ready_ = nullptr;
    }

    bool cancelled() {
        std::lock_guard lock(mutex_);
        return !ready_;
    }

    const std::string host;
    const Family family;

private:
    std::mutex mutex_;
    Resolver::Ready ready_;
};

Resolver::Answer resolve(const std::string& host, Family family) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    switch (family) {
        case Family::V4:
            hints.ai_family = AF_INET;
            break;
        case Family::V6:
            hints.ai_family = AF_INET6;
            break;
        case Family::Any:
            hints.ai_family = AF_UNSPEC;
            // Without an address of a family there is no use asking for its records.
            hints.ai_flags = AI_ADDRCONFIG;
            break;
    }
    addrinfo* list = nullptr;
    Resolver::Answer answer;
    const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
    if (status != 0) {
        answer.error = status == EAI_SYSTEM ? std::string("system error") : ::gai_strerror(status);
        return answer;
    }
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
        boost::asio::ip::address address;
        if (entry->ai_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            boost::asio::ip::address_v4::bytes_type bytes;
            std::memcpy(bytes.data(), &in->sin_addr, bytes.size());
            address = boost::asio::ip::address_v4(bytes);
        } else if (entry->ai_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
            boost::asio::ip::address_v6::bytes_type bytes;
            std::memcpy(bytes.data(), &in6->sin6_addr, bytes.size());
            address = boost::asio::ip::address_v6(bytes, in6->sin6_scope_id);
        } else {
            continue;
        }
        bool seen = false;
        for (const auto& known : answer.addresses) seen = seen || known == address;
        if (!seen) answer.addresses.push_back(address);
    }
    ::freeaddrinfo(list);
    if (answer.addresses.empty()) answer.error = "no address";
    return answer;
}

// The queue and its threads. Never destroyed: a thread may still be inside getaddrinfo() when
// the program ends, and must find its queue alive.
class Pool {
public:
    static Pool& instance() {
        static Pool* pool = new Pool;
        return *pool;
    }

    void add(std::shared_ptr<Request> request) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(request));
        if (idle_ == 0 && threads_ < kMaxThreads) {
            // A starting thread counts as idle, so the next request does not start another.
            ++threads_;
            ++idle_;
            std::thread([this] { serve(); }).detach();
        } else {
            wake_.notify_one();
        }
    }

private:
    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !queue_.empty(); });
            --idle_;
            std::shared_ptr<Request> request = std::move(queue_.front());
            queue_.pop_front();
            if (request->cancelled()) {
                ++idle_;
                continue;
            }
            lock.unlock();
            request->deliver(resolve(request->host, request->family));
            request.reset();
            lock.lock();
            ++idle_;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Request>> queue_;
    int threads_ = 0;
    int idle_ = 0;
};

std::shared_ptr<Resolver::Ticket> onResolverThread(std::string host, Family family,
                                                   Resolver::Ready ready) {
    auto request = std::make_shared<Request>(std::move(host), family, std::move(ready));
    Pool::instance().add(request);
    return request;
}

namespace asio = boost::asio;
using boost::system::error_code;

// A name with this many dots is asked for as it stands before any search domain, by glibc too,
// so an answer to that first query is the answer glibc would give.
bool askedAsItStands(std::string_view host, int ndots) {
    if (!host.empty() && host.back() == '.') return true;
    return std::count(host.begin(), host.end(), '.') >= ndots;
}

// One lookup by the stub: the queries of the family (A, AAAA, or both at once) go to each server
// in turn, for the configured rounds, each server waited for the configured time, as glibc does.
// A reply settles a query; a datagram that is not the reply to one is ignored.
class StubLookup : public Resolver::Ticket, public std::enable_shared_from_this<StubLookup> {
public:
    StubLookup(asio::io_context& io, std::string host, Family family, dns::ServerSettings settings,
               Resolver::Ready ready)
        : host_(std::move(host)),
          family_(family),
          settings_(std::move(settings)),
          ready_(std::move(ready)),
          socket_(io),
          timer_(io),
          resolutionDelay_(io) {}

    void start() {
        std::vector<dns::RecordType> types;
        if (family_ != Family::V6) types.push_back(dns::RecordType::A);
        if (family_ != Family::V4) types.push_back(dns::RecordType::AAAA);
        const auto ids = platform::randomBytes(2 * types.size());
        if (!ids) return handOver();
        for (std::size_t i = 0; i < types.size(); ++i) {
            std::uint16_t id;
            std::memcpy(&id, ids.value().data() + 2 * i, sizeof id);
            auto bytes = dns::encodeQuery(id, host_, types[i]);
            if (!bytes) return handOver();
            queries_.push_back({types[i], id, std::move(*bytes), std::nullopt});
        }
        sendRound();
    }

    void cancel() override {
        ready_ = nullptr;
        stop();
        if (handedOver_) handedOver_->cancel();
    }

private:
    struct Query {
        dns::RecordType type;
        std::uint16_t id;
        std::string bytes;
        std::optional<dns::Reply> reply;
    };

    // Sends the unsettled queries to the next server, from a new port.
    void sendRound() {
        const std::size_t count = settings_.servers.size();
        if (round_ >= count * static_cast<std::size_t>(settings_.attempts)) {
            // The rounds are over. Addresses one family gave are the answer; with none, a server
            // that said it could not answer leaves the verdict to glibc, and silence gets what
            // glibc reports for it.
            if (anyAddress()) return settle();
            if (serverFailed_) return handOver();
            return deliver({{}, ::gai_strerror(EAI_AGAIN)});
        }
        const auto& server = settings_.servers[round_ % count];
        ++round_;
        error_code error;
        socket_.close(error);
        socket_.open(server.protocol(), error);
        if (!error) socket_.connect(server, error);
        for (const Query& query : queries_) {
            if (!error && !query.reply) socket_.send(asio::buffer(query.bytes), 0, error);
        }
        if (error) return sendRound();  // this server cannot be reached: the next one
        auto self = shared_from_this();
        timer_.expires_after(settings_.timeout);
        timer_.async_wait([self, round = round_](error_code e) {
            if (!e && self->round_ == round) self->sendRound();
        });
        receive();
    }

    void receive() {
        auto self = shared_from_this();
        socket_.async_receive(
            asio::buffer(buffer_), [self, round = round_](error_code e, std::size_t size) {
                if (e == asio::error::operation_aborted || self->round_ != round || !self->ready_) {
                    return;
                }
                // An error here is the server's port refusing (ICMP): on to the next one.
                if (e) return self->sendRound();
                self->received(std::string_view(self->buffer_.data(), size));
            });
    }

    void received(std::string_view datagram) {
        for (Query& query : queries_) {
            if (query.reply) continue;
            auto reply = dns::parseReply(datagram, query.id, host_, query.type);
            if (!reply) continue;
            switch (reply->status) {
                case dns::Reply::Status::Truncated:
                    return handOver();
                case dns::Reply::Status::ServerFailure:
                    serverFailed_ = true;
                    return sendRound();
                case dns::Reply::Status::Answer:
                case dns::Reply::Status::NoAddress:
                    query.reply = std::move(reply);
                    break;
            }
        }
        const bool settled = std::all_of(queries_.begin(), queries_.end(), [](const Query& query) {
            return query.reply.has_value();
        });
        if (settled) return settle();
        if (anyAddress() && !waitingForTheOther_) {
            // One family has answered: the other gets RFC 8305's resolution delay and no more,
            // so a server that never answers AAAA queries (as some home routers do) costs 50 ms,
            // not its timeouts.
            waitingForTheOther_ = true;
            auto self = shared_from_this();
            resolutionDelay_.expires_after(std::chrono::milliseconds(50));
            resolutionDelay_.async_wait([self](error_code e) {
                if (!e && self->ready_) self->settle();
            });
        }
        receive();
    }

    bool anyAddress() const {
        return std::any_of(queries_.begin(), queries_.end(),
                           [](const Query& q) { return q.reply && !q.reply->addresses.empty(); });
    }

    // Ends the lookup with the addresses the replies so far gave.
    void settle() {
        Resolver::Answer answer;
        for (const Query& query : queries_) {
            if (!query.reply) continue;
            for (const auto& address : query.reply->addresses) answer.addresses.push_back(address);
        }
        // No address: the search list, the other rules of a negative answer and their error
        // texts are glibc's to apply.
        if (answer.addresses.empty()) return handOver();
        deliver(std::move(answer));
    }

    void deliver(Resolver::Answer answer) {
        stop();
        if (auto ready = std::move(ready_)) {
            ready_ = nullptr;
            ready(std::move(answer));
        }
    }

    void handOver() {
        stop();
        if (ready_) handedOver_ = onResolverThread(host_, family_, std::move(ready_));
        ready_ = nullptr;
    }

    void stop() {
        error_code ignored;
        ++round_;  // whatever is still under way belongs to an earlier round
        timer_.cancel();
        resolutionDelay_.cancel();
        socket_.close(ignored);
    }

    const std::string host_;
    const Family family_;
    const dns::ServerSettings settings_;
    Resolver::Ready ready_;
    asio::ip::udp::socket socket_;
    asio::steady_timer timer_;
    asio::steady_timer resolutionDelay_;
    bool waitingForTheOther_ = false;
    std::vector<Query> queries_;
    std::size_t round_ = 0;
    bool serverFailed_ = false;
    // Big enough for any reply a server sends without EDNS (512 bytes) and for what a
    // misbehaving one sends beyond that, which then fails to parse.
    std::array<char, 4096> buffer_{};
    std::shared_ptr<Resolver::Ticket> handedOver_;
};

}  // namespace

std::shared_ptr<Resolver::Ticket> Resolver::lookUp(boost::asio::io_context& io, std::string host,
                                                   Family family, Ready ready) {
    auto settings = dns::plainSystemSettings(host);
    if (!settings || !askedAsItStands(host, settings->ndots)) {
        return onResolverThread(std::move(host), family, std::move(ready));
    }
    auto lookup = std::make_shared<StubLookup>(io, std::move(host), family, std::move(*settings),
                                               std::move(ready));
    lookup->start();
    return lookup;
}

}  // namespace client
