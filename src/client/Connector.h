#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/Family.h"

namespace client {

// Opens the TCP connection of a request: resolves the host (once per connector and family),
// keeps to the family asked for, and races the addresses the way RFC 8305 does: IPv6 first,
// the families interleaved, each next attempt started when the one before fails or after the
// attempt delay, whichever comes first; the first connection wins and the others are closed.
// Everything runs as asynchronous operations on the caller's io_context.
class Connector {
public:
    using Clock = std::chrono::steady_clock;

    // The values come from HttpOptions, which owns their defaults.
    struct Options {
        Family family;
        // Asks the kernel for a public rather than a temporary IPv6 source address (RFC 5014).
        bool preferPublicSource;
        // The longest one address may take to answer before it counts as failed.
        std::chrono::milliseconds attemptLimit;
        // RFC 8305's Connection Attempt Delay.
        std::chrono::milliseconds attemptDelay;
    };

    Connector(boost::asio::io_context& io, Options options);
    // Ends the connection under way, if any.
    ~Connector();
    Connector(const Connector&) = delete;
    Connector& operator=(const Connector&) = delete;

    // Begins to connect to host (a name, or an address literal without brackets) on port,
    // giving up at deadline. Ends any earlier connection under way. done runs on the
    // io_context's thread (or at once, for an answer known without waiting) when the outcome
    // is known.
    void start(const std::string& host, unsigned short port, Clock::time_point deadline,
               std::function<void()> done);
    // After done: the connected socket. Throws HttpError with the reason when none connected.
    boost::asio::ip::tcp::socket take();
    // Ends every attempt; done runs with a failure unless it has already run.
    void cancel();

    // The addresses of family in the order they are tried: IPv6 first, then alternating with
    // IPv4, each family in the order given.
    static std::vector<boost::asio::ip::address> attemptOrder(
        const std::vector<boost::asio::ip::address>& addresses, Family family);

private:
    struct Run;
    using Cache = std::map<std::pair<std::string, Family>, std::vector<boost::asio::ip::address>>;

    boost::asio::io_context& io_;
    Options options_;
    std::shared_ptr<Cache> cache_;
    std::shared_ptr<Run> run_;
};

}  // namespace client
