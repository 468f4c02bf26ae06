#include "client/Resolver.h"

#include <netdb.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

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

}  // namespace

std::shared_ptr<Resolver::Ticket> Resolver::lookUp(std::string host, Family family, Ready ready) {
    auto request = std::make_shared<Request>(std::move(host), family, std::move(ready));
    Pool::instance().add(request);
    return request;
}

}  // namespace client
