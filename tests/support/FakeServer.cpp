/*
 * Runs the loopback HTTP test server. The constructor opens the listening sockets and starts a
 * thread running serve(), which polls the listeners and a stop pipe and plays each accepted
 * connection to its end before accepting the next. Tests queue actions and read the recorded
 * requests and families from their own thread. mutex_ guards actions_, nextAction_ and the
 * records, while stopping_ and connections_ are atomics. The destructor sets stopping_, writes one
 * byte to the pipe to wake every poll, then joins the thread.
 */
#include "support/FakeServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace testsupport {

namespace {

// A listening loopback socket of family on port (0: any free one), or -1 with errno set.
int listenOn(client::Family family, unsigned short port) {
    const bool v6 = family == client::Family::V6;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (v6) {
        // IPV6_V6ONLY keeps the ::1 socket to IPv6 alone, so each listener's family tag matches
        // the traffic it accepts.
        const int only = 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
        address->sin6_family = AF_INET6;
        address->sin6_addr = in6addr_loopback;
        address->sin6_port = htons(port);
        length = sizeof *address;
    } else {
        auto* address = reinterpret_cast<sockaddr_in*>(&storage);
        address->sin_family = AF_INET;
        address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address->sin_port = htons(port);
        length = sizeof *address;
    }
    // Both bind and listen are checked, with a backlog of 16. errno is saved across close so the
    // caller can still test it for EADDRINUSE.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, 16) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Reads back the port the kernel chose when binding to port 0.
unsigned short localPort(int fd) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
    return ntohs(storage.ss_family == AF_INET6
                     ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

}  // namespace

FakeServer::FakeServer(client::Family family) {
    using client::Family;
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("fake server: pipe failed");
    // The first listener is on ::1 only when V6 was asked for; Any and V4 both start on 127.0.0.1.
    const Family first = family == Family::V6 ? Family::V6 : Family::V4;
    // The port is free on 127.0.0.1 but may be taken on ::1; another free port is tried then.
    for (int tries = 0; tries < 20 && listeners_.empty(); ++tries) {
        const int fd = listenOn(first, 0);
        if (fd < 0) break;
        listeners_.emplace_back(fd, first);
        if (family != Family::Any) break;
        const int v6 = listenOn(Family::V6, localPort(fd));
        if (v6 >= 0) {
            listeners_.emplace_back(v6, Family::V6);
        } else if (errno == EADDRINUSE) {
            ::close(fd);
            listeners_.clear();
        }
    }
    // The pipe is closed here because a constructor that throws never runs the destructor.
    if (listeners_.empty()) {
        ::close(stopPipe_[0]);
        ::close(stopPipe_[1]);
        throw std::runtime_error(std::string("fake server: cannot listen on ") +
                                 (first == Family::V6 ? "::1" : "127.0.0.1"));
    }
    // Any listeners share one port, so reading the first is enough.
    port_ = localPort(listeners_.front().first);
    // The thread starts last, so serve() sees listeners_ and the pipe complete.
    thread_ = std::thread([this] { serve(); });
}

FakeServer::~FakeServer() {
    stopping_ = true;
    // The pipe byte is never read, so the stop end stays readable and every later poll in serve()
    // or a Connection returns at once.
    char wake = 1;
    [[maybe_unused]] auto written = ::write(stopPipe_[1], &wake, 1);
    thread_.join();
    for (const auto& listener : listeners_) ::close(listener.first);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

unsigned short FakeServer::port() const { return port_; }

std::string FakeServer::url(const std::string& pathAndQuery) const {
    const bool v6Only = listeners_.size() == 1 && listeners_.front().second == client::Family::V6;
    return url(pathAndQuery, v6Only ? client::Family::V6 : client::Family::V4);
}

std::string FakeServer::url(const std::string& pathAndQuery, client::Family family) const {
    const char* host = family == client::Family::V4   ? "127.0.0.1"
                       : family == client::Family::V6 ? "[::1]"
                                                      : "localhost";
    return std::string("http://") + host + ":" + std::to_string(port_) + pathAndQuery;
}

FakeServer::Action FakeServer::replying(std::string raw) {
    return [raw = std::move(raw)](Connection& connection) {
        connection.readRequest();
        connection.send(raw);
        connection.close();
    };
}

void FakeServer::reply(std::string raw) { script(replying(std::move(raw))); }

void FakeServer::replyFromNowOn(std::string raw) { scriptFromNowOn(replying(std::move(raw))); }

// Example: with actions_ = [A, B, C] and nextAction_ = 1 (A taken), the queue becomes [A, D] with
// nextAction_ = 1, so the next connection gets D and, by the clamping in nextAction, every one
// after it.
void FakeServer::scriptFromNowOn(Action action) {
    std::lock_guard lock(mutex_);
    actions_.resize(std::min(nextAction_, actions_.size()));
    nextAction_ = actions_.size();
    actions_.push_back(std::move(action));
}

void FakeServer::script(Action action) {
    std::lock_guard lock(mutex_);
    actions_.push_back(std::move(action));
}

std::vector<std::string> FakeServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<client::Family> FakeServer::requestFamilies() const {
    std::lock_guard lock(mutex_);
    return requestFamilies_;
}

int FakeServer::connections() const { return connections_; }

// nextAction_ keeps counting past the end while the index is clamped to the last action, so the
// last one repeats. The default reply does not close: the connection is closed when serve()
// destroys it.
FakeServer::Action FakeServer::nextAction() {
    std::lock_guard lock(mutex_);
    if (actions_.empty()) {
        return [](Connection& connection) {
            connection.readRequest();
            connection.send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        };
    }
    std::size_t index = std::min(nextAction_, actions_.size() - 1);
    ++nextAction_;
    return actions_[index];
}

// Listeners come first in fds and the stop pipe last, so fds[i] matches listeners_[i].
void FakeServer::serve() {
    std::vector<pollfd> fds;
    for (const auto& listener : listeners_) fds.push_back({listener.first, POLLIN, 0});
    fds.push_back({stopPipe_[0], POLLIN, 0});
    while (!stopping_) {
        int n = ::poll(fds.data(), fds.size(), -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || stopping_) break;
        for (std::size_t i = 0; i < listeners_.size() && !stopping_; ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            // Accepted sockets are non-blocking; Connection polls before each recv and send.
            int fd = ::accept4(listeners_[i].first, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) continue;
            ++connections_;
            const client::Family family = listeners_[i].second;
            // The connection lives only for this iteration and is closed by its destructor once
            // the action returns. Because actions run on this thread, a slow script delays every
            // later accept.
            Connection connection(fd, stopPipe_[0], stopping_,
                                  [this, family](const std::string& request) {
                                      std::lock_guard lock(mutex_);
                                      requests_.push_back(request);
                                      requestFamilies_.push_back(family);
                                  });
            Action action = nextAction();
            action(connection);
        }
    }
}

}  // namespace testsupport
