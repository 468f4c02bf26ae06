#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace testsupport {

// One accepted connection of the fake service, as a script sees it. Every wait also watches the
// server's stop signal, so a script never keeps the server's destructor waiting.
class Connection {
public:
    using Recorder = std::function<void(const std::string&)>;
    Connection(int fd, int stopFd, const std::atomic<bool>& stopping, Recorder record);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Reads up to and including the blank line that ends the request header and returns those
    // bytes (fewer when the peer closes first or the server stops). The server records them.
    std::string readRequest();
    // Sends all bytes, unless the peer has gone or the server stops.
    void send(std::string_view bytes);
    // Sends the bytes one at a time with a pause after each.
    void drip(std::string_view bytes, std::chrono::milliseconds pause);
    // Sleeps, waking early when the server stops.
    void sleepFor(std::chrono::milliseconds duration);
    // Waits until the peer closes its side (or the server stops, or the limit passes).
    bool waitForPeerClose(std::chrono::milliseconds limit);
    // Orderly close (FIN).
    void close();
    // Abortive close (RST).
    void reset();

    // The socket (non-blocking), for scripts that speak another protocol over it, such as TLS.
    int nativeHandle() const;
    bool stopping() const;
    bool closed() const;
    // The last request header readRequest() returned.
    const std::string& request() const;

private:
    // Waits for the events on the socket; false when the server stops or the limit passes.
    bool waitFor(short events, int timeoutMs);

    int fd_;
    int stopFd_;
    const std::atomic<bool>& stopping_;
    Recorder record_;
    std::string pending_;
    std::string request_;
};

}  // namespace testsupport
