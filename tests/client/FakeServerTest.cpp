/*
 * Checks the test helpers FakeServer and RefusingPort through RawClient, a blocking IPv4 socket
 * client that shares no code with the client they serve. FakeServer takes queued replies and gives
 * one per connection, repeating the last once the queue runs out. It also records every request
 * and connection, and can instead run a script against each Connection. The tests check that
 * replay, a scripted reset, a destructor that interrupts a script sleeping for a minute, and a
 * refusal from RefusingPort.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "support/FakeServer.h"
#include "support/RefusingPort.h"

namespace {

using namespace std::chrono_literals;

// A deliberately dumb blocking client, so the fake service is checked without the code it tests.
struct RawClient {
    int fd = -1;
    explicit RawClient(unsigned short port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        // The result and errno are kept instead of asserted, so the RefusingPort test can inspect
        // a refused connect.
        connectResult = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (connectResult != 0) connectError = errno;
    }
    ~RawClient() { ::close(fd); }
    void send(const std::string& bytes) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE. The
        // ASSERT returns only from send, not from the calling test.
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Everything until the peer closes; errno of a failed read in lastError.
    std::string readAll() {
        std::string data;
        char buffer[1024];
        for (;;) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // A failed read records errno, and a zero-byte read means the peer closed; both end
            // the loop.
            if (n < 0) lastError = errno;
            if (n <= 0) return data;
            data.append(buffer, static_cast<std::size_t>(n));
        }
    }
    int connectResult = -1;
    int connectError = 0;
    int lastError = 0;
};

TEST(FakeServer, RecordsRequestsAndRepeatsTheLastReply) {
    testsupport::FakeServer server;
    server.reply("first");
    server.reply("second");
    const std::string request = "GET /a HTTP/1.1\r\nHost: x\r\n\r\n";
    // Only two replies are queued, so the third connection gets "second" again.
    for (const char* expected : {"first", "second", "second"}) {
        RawClient client(server.port());
        ASSERT_EQ(client.connectResult, 0);
        client.send(request);
        EXPECT_EQ(client.readAll(), expected);
    }
    EXPECT_EQ(server.connections(), 3);
    ASSERT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(server.requests()[0], request);
    EXPECT_EQ(server.url("/p?q=1"), "http://127.0.0.1:" + std::to_string(server.port()) + "/p?q=1");
}

TEST(FakeServer, ScriptCanResetTheConnection) {
    testsupport::FakeServer server;
    server.script([](testsupport::Connection& connection) {
        connection.readRequest();
        connection.send("HTTP/1.1 200 OK\r\n");
        // After the partial status line, the reset makes the client's next read fail with
        // ECONNRESET.
        connection.reset();
    });
    RawClient client(server.port());
    client.send("GET / HTTP/1.1\r\n\r\n");
    client.readAll();
    EXPECT_EQ(client.lastError, ECONNRESET);
}

TEST(FakeServer, DestructorWakesASleepingScript) {
    auto start = std::chrono::steady_clock::now();
    {
        testsupport::FakeServer server;
        server.script([](testsupport::Connection& connection) {
            connection.readRequest();
            connection.sleepFor(60s);
        });
        RawClient client(server.port());
        client.send("GET / HTTP/1.1\r\n\r\n");
        while (server.requests().empty()) std::this_thread::sleep_for(5ms);
    }
    // Far below the script's 60 s sleep, so the destructor must have woken it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(RefusingPort, RefusesConnections) {
    testsupport::RefusingPort port;
    RawClient client(port.port());
    EXPECT_NE(client.connectResult, 0);
    // A refused connect sets errno to ECONNREFUSED, not a timeout or another error.
    EXPECT_EQ(client.connectError, ECONNREFUSED);
}

}  // namespace
