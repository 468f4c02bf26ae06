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

FakeServer::FakeServer() {
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("fake server: pipe failed");
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listenFd_ < 0 ||
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 16) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listenFd_ >= 0) ::close(listenFd_);
        ::close(stopPipe_[0]);
        ::close(stopPipe_[1]);
        throw std::runtime_error("fake server: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

FakeServer::~FakeServer() {
    stopping_ = true;
    char wake = 1;
    [[maybe_unused]] auto written = ::write(stopPipe_[1], &wake, 1);
    thread_.join();
    ::close(listenFd_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

unsigned short FakeServer::port() const { return port_; }

std::string FakeServer::url(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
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

int FakeServer::connections() const { return connections_; }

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

void FakeServer::serve() {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    while (!stopping_) {
        int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || stopping_) break;
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) continue;
        ++connections_;
        Connection connection(fd, stopPipe_[0], stopping_, [this](const std::string& request) {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        });
        Action action = nextAction();
        action(connection);
    }
}

}  // namespace testsupport
