#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/Family.h"

namespace client {

// Name resolution for the whole process. Where the system's rules are the plain ones (the hosts
// file, then DNS servers named in resolv.conf, nothing else; see ResolverConfig.h) and the hosts
// file does not name the host, a built-in stub sends the DNS queries itself on the caller's
// io_context, with no thread at all. Every other lookup, and every one the stub cannot settle
// (no address in the reply, a truncated or failed answer), goes to getaddrinfo(), which follows
// all of the system's rules.
//
// getaddrinfo() cannot be interrupted, so it runs on resolver threads of the process's own, and a
// caller with a deadline stops waiting when it must. One thread serves the queue; a second (up
// to a few) starts only while every one is stuck in a lookup, so a silent DNS server delays
// nobody else for longer than their own wait.
class Resolver {
public:
    struct Answer {
        std::vector<boost::asio::ip::address> addresses;  // in the order getaddrinfo() gave them
        std::string error;                                // set when there are none
    };
    using Ready = std::function<void(Answer)>;

    // A queued lookup. Dropping or cancelling it means the answer is never delivered.
    class Ticket {
    public:
        virtual ~Ticket() = default;
        virtual void cancel() = 0;
    };

    // Asks for the addresses of host in family (Any: both, one query each for A and AAAA). ready
    // runs once the answer is in, unless the ticket was cancelled first, either on io's thread
    // or on a resolver thread; it must not block. Cancel the ticket on io's thread.
    static std::shared_ptr<Ticket> lookUp(boost::asio::io_context& io, std::string host,
                                          Family family, Ready ready);
};

}  // namespace client
