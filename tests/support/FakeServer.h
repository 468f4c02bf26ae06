#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/Family.h"
#include "support/Connection.h"

namespace testsupport {

// A loopback HTTP service for tests: records each raw request header and the address family it
// came over, and plays scripted replies. Connections are served one after another on the
// server's own thread.
class FakeServer {
public:
    using Action = std::function<void(Connection&)>;

    // Listens on a free port: Any on 127.0.0.1 and on ::1 with the same port (on 127.0.0.1 alone
    // when the system has no IPv6), V4 on 127.0.0.1 only, V6 on ::1 only.
    explicit FakeServer(client::Family family = client::Family::Any);
    // Stops (waking any sleeping script) and joins; never hangs on a well-behaved script.
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    unsigned short port() const;
    // "http://127.0.0.1:<port>" followed by the path and query ("http://[::1]:<port>" for a
    // server on ::1 only).
    std::string url(const std::string& pathAndQuery) const;
    // The URL with the loopback address of family (Any: "localhost").
    std::string url(const std::string& pathAndQuery, client::Family family) const;

    // Each accepted connection takes the next queued action; once the queue is used up the last
    // one is repeated. Until anything is queued, a connection gets an empty 200 reply.
    //
    // reply(): read the request header, send the raw bytes, close.
    void reply(std::string raw);
    // The FromNowOn forms drop what is queued and not yet taken, so the very next connection
    // gets this action, and every one after it.
    void replyFromNowOn(std::string raw);
    void scriptFromNowOn(Action action);
    // script(): full control of one connection.
    void script(Action action);

    // Raw bytes of each request header received, in order.
    std::vector<std::string> requests() const;
    // The family each of those requests came over.
    std::vector<client::Family> requestFamilies() const;
    // Connections accepted so far.
    int connections() const;

private:
    // Reads the request header, sends the raw bytes, closes.
    static Action replying(std::string raw);
    void serve();
    Action nextAction();

    // Listening sockets, each with the family it accepts.
    std::vector<std::pair<int, client::Family>> listeners_;
    int stopPipe_[2] = {-1, -1};
    unsigned short port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<Action> actions_;
    std::size_t nextAction_ = 0;
    std::vector<std::string> requests_;
    std::vector<client::Family> requestFamilies_;
    std::thread thread_;
};

}  // namespace testsupport
