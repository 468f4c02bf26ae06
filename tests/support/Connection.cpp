/*
 * Drives one accepted socket of the fake server on the server's thread: reading a request header,
 * sending all or dripped bytes, sleeping, waiting for the peer to close, and closing by FIN or
 * RST. Every wait polls the socket together with the server's stop pipe and checks the shared
 * stopping flag, so setting that flag and writing to the pipe ends any script quickly. Bytes read
 * past a header's end stay in pending_ for the next readRequest, and each non-empty header goes to
 * the recorder the server passed in.
 */
#include "support/Connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace testsupport {

Connection::Connection(int fd, int stopFd, const std::atomic<bool>& stopping, Recorder record)
    : fd_(fd), stopFd_(stopFd), stopping_(stopping), record_(std::move(record)) {}

Connection::~Connection() { close(); }

// Returns true only when poll reports something on the socket itself, which can be data,
// writability, error or hangup. It returns false on timeout, on a poll error, or once the stop
// flag is set; EINTR restarts the wait with the full timeout.
bool Connection::waitFor(short events, int timeoutMs) {
    pollfd fds[2] = {{fd_, events, 0}, {stopFd_, POLLIN, 0}};
    for (;;) {
        if (stopping_) return false;
        int n = ::poll(fds, 2, timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || stopping_) return false;
        return fds[0].revents != 0;
    }
}

std::string Connection::readRequest() {
    static constexpr std::string_view kEnd = "\r\n\r\n";
    // Starts from the bytes left over by the previous call. pending_ is cleared explicitly because
    // a moved-from string is only valid, not guaranteed empty.
    std::string data = std::move(pending_);
    pending_.clear();
    while (fd_ >= 0 && data.find(kEnd) == std::string::npos) {
        if (!waitFor(POLLIN, -1)) break;
        char buffer[4096];
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    // Splits at the first blank line. For example, "GET / HTTP/1.1\r\n\r\nXYZ" returns everything
    // through "\r\n\r\n" and keeps "XYZ" for the next call. Without a blank line, as when the peer
    // closed first, everything read is returned.
    auto end = data.find(kEnd);
    if (end != std::string::npos) {
        pending_ = data.substr(end + kEnd.size());
        data.resize(end + kEnd.size());
    }
    request_ = data;
    // request_ is updated even for an empty result, but the recorder only sees non-empty headers.
    if (record_ && !data.empty()) record_(data);
    return data;
}

void Connection::send(std::string_view bytes) {
    while (fd_ >= 0 && !bytes.empty()) {
        if (!waitFor(POLLOUT, -1)) return;
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end
        // the test process. A partial send only advances the view, and the loop sends the rest.
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void Connection::drip(std::string_view bytes, std::chrono::milliseconds pause) {
    for (char c : bytes) {
        if (stopping_) return;
        send(std::string_view(&c, 1));
        sleepFor(pause);
    }
}

// Polls the stop pipe as an interruptible timer and recomputes the time left from the deadline
// each round, since poll can return early.
void Connection::sleepFor(std::chrono::milliseconds duration) {
    pollfd stop{stopFd_, POLLIN, 0};
    auto until = std::chrono::steady_clock::now() + duration;
    while (!stopping_) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        ::poll(&stop, 1, static_cast<int>(left.count()));
    }
}

// Reads and discards incoming data until recv returns 0 (FIN) or a hard error such as a reset,
// which both count as closed. It returns false when the limit expires or the server stops, and
// true at once if this side is already closed.
bool Connection::waitForPeerClose(std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (fd_ >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !waitFor(POLLIN, static_cast<int>(left.count()))) return false;
        char buffer[4096];
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
    }
    return true;
}

void Connection::close() {
    if (fd_ < 0) return;
    ::shutdown(fd_, SHUT_WR);
    ::close(fd_);
    fd_ = -1;
}

void Connection::reset() {
    if (fd_ < 0) return;
    // SO_LINGER on with a zero timeout makes close send an RST and drop any unsent data.
    linger abort{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd_);
    fd_ = -1;
}

int Connection::nativeHandle() const { return fd_; }

bool Connection::stopping() const { return stopping_; }

bool Connection::closed() const { return fd_ < 0; }

const std::string& Connection::request() const { return request_; }

}  // namespace testsupport
