#pragma once

#include <boost/asio/ip/address.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/Family.h"

namespace client {

// Name resolution for the whole process, on resolver threads of its own: getaddrinfo() cannot be
// interrupted, so a caller with a deadline hands the lookup over and stops waiting when it must.
// One thread serves the queue; a second (up to a few) starts only while every one is stuck in a
// lookup, so a silent DNS server delays nobody else for longer than their own wait.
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
    // runs on a resolver thread once the answer is in, unless the ticket was cancelled first;
    // it must not block.
    static std::shared_ptr<Ticket> lookUp(std::string host, Family family, Ready ready);
};

}  // namespace client
