#pragma once

#include <boost/asio/ip/address.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The two DNS messages a stub resolver needs (RFC 1035): a query for one name's A or AAAA records,
// and the reply to it, read strictly. Everything else DNS can say is left to the C library.
namespace client::dns {

enum class RecordType : std::uint16_t { A = 1, AAAA = 28 };

// A standard query with recursion desired, for name written as a host name (letters, digits,
// '-' and '_' in labels of 1 to 63 bytes, at most 253 in all, an optional final dot). Empty for
// any other name.
std::optional<std::string> encodeQuery(std::uint16_t id, std::string_view name, RecordType type);

struct Reply {
    enum class Status {
        Answer,         // the name has addresses of the type asked for (in the reply's order)
        NoAddress,      // the name exists without such addresses, or does not exist
        ServerFailure,  // the server could not answer (SERVFAIL, REFUSED, NOTIMP, ...)
        Truncated,      // the answer did not fit: only a TCP query would get it
    };
    Status status = Status::NoAddress;
    std::vector<boost::asio::ip::address> addresses;
};

// Reads bytes as the reply to the query (id, name, type). Empty when they are not that reply:
// another id, not a response, another question, or a message that breaks the format (a name
// pointing forward or past the end, a record longer than the message, ...); such a datagram
// is ignored and the wait for the real reply goes on. Addresses count only when they belong to
// the name asked for or to a name it is an alias of (CNAME), followed from the question.
std::optional<Reply> parseReply(std::string_view bytes, std::uint16_t id, std::string_view name,
                                RecordType type);

}  // namespace client::dns
