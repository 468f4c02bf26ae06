#pragma once

#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

// The system's rules for looking up host names, read only as far as the built-in stub resolver
// follows them. Wherever they ask for more, the answer is "not plain", and the C library
// resolves the name instead.
namespace client::dns {

struct ServerSettings {
    std::vector<boost::asio::ip::udp::endpoint> servers;  // in the order they are asked, at most 3
    int ndots = 1;                                        // fewer dots than this: search first
    std::chrono::seconds timeout{5};                      // per query sent to one server
    int attempts = 2;                                     // rounds over all servers
    bool searchList = false;                              // a search or domain line is present
};

// /etc/resolv.conf, read as glibc reads it. Empty unless every line is one the stub follows:
// nameserver (an IPv4 or IPv6 address without a zone), search, domain, and options among ndots,
// timeout, attempts, and those that change nothing for it (edns0, trust-ad, single-request,
// single-request-reopen, no-reload). No nameserver line is not plain either.
std::optional<ServerSettings> parseResolvConf(std::string_view text);

// Whether /etc/nsswitch.conf has hosts looked up in the hosts file and then DNS, and nothing
// else ("hosts: files dns", the Debian default for servers).
bool plainHostSources(std::string_view nsswitch);

// Whether /etc/host.conf leaves the hosts file as glibc's default reads it: no lines but
// "multi on" (Debian's) and comments.
bool plainHostConf(std::string_view hostConf);

// Whether the hosts file names host, in any family (case does not count).
bool hostsFileNames(std::string_view hosts, std::string_view host);

// The settings the stub may use now for host: the files above from /etc, and no environment
// variable that changes them (RES_OPTIONS, LOCALDOMAIN, HOSTALIASES). The files are read again
// when the last reading is more than two seconds old, so a changed resolv.conf counts soon, as
// glibc notices it.
std::optional<ServerSettings> plainSystemSettings(std::string_view host);

}  // namespace client::dns
