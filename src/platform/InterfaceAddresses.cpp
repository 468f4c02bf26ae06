/*
 * Reads the host's IPv6 addresses and default routes from the kernel over an rtnetlink socket.
 * dumpMessages sends one dump request and collects every reply message as its own bytes, asking
 * again when the kernel marks the dump as interrupted. parseAddress and parseDefaultRoute each
 * turn one such message into an InterfaceAddress or a DefaultRoute, or drop it. The public
 * functions build on these: readIpv6Addresses names each address's interface, defaultIpv6Interface
 * picks the best default route, and readInterfaceIpv6 keeps only the addresses of one interface.
 * Each dump opens its own socket, so calls share no state.
 */
#include "platform/InterfaceAddresses.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>

#include "platform/Descriptor.h"
#include "text/Ascii.h"
#include "text/Phrase.h"

namespace platform {

namespace {

// The kernel fills dump replies up to 32 KiB; a larger buffer leaves room for a future kernel.
constexpr std::size_t kReceiveBuffer = 65536;
// A dump that a concurrent change interrupted is asked for again, a few times at most.
constexpr int kDumpAttempts = 5;
// The kernel answers at once; this only keeps a broken netlink from hanging the program.
constexpr int kReplyTimeoutSeconds = 5;

// pattern's last placeholder takes the system's text for error, after the values given.
Error systemError(const char* pattern, int error, std::vector<std::string> values = {}) {
    // The system's text is appended last so that it fills the highest placeholder; findInterface
    // passes one value, so its quoted name is {1} and this text is {2}.
    values.push_back(std::strerror(error));
    return Error(Error::Kind::System, text::Phrase(pattern, std::move(values)));
}

// A name as the messages show it: a name no interface can have may be of any length and hold
// any byte.
std::string quotedName(std::string_view name) {
    // At most kShown bytes are shown, and a longer name ends in "..." inside the quotes. Control
    // bytes and DEL are written as \x and their hex, so a message never carries raw control
    // characters.
    constexpr std::size_t kShown = 40;
    std::string quoted = "'";
    for (const char c : name.substr(0, kShown)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            quoted += "\\x";
            text::appendHex(quoted, byte);
        } else {
            quoted += c;
        }
    }
    return quoted + (name.size() > kShown ? "...'" : "'");
}

// Reads an attribute's payload of a fixed size; nullopt when the payload is shorter.
template <typename T>
std::optional<T> attributeValue(const rtattr* attribute) {
    // Copying rather than casting makes no assumption about how the payload is aligned. A longer
    // payload is accepted, and only its first sizeof(T) bytes are read.
    if (RTA_PAYLOAD(attribute) < sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, RTA_DATA(attribute), sizeof(T));
    return value;
}

// The messages of one complete dump, each as its own bytes (header included). The request's body
// is the family-specific header the kernel expects for the dump type.
template <typename Body>
Result<std::vector<std::string>> dumpMessages(std::uint16_t type, const Body& body) {
    // One socket serves every attempt. The receive timeout makes a silent kernel show up below as
    // EAGAIN.
    const Descriptor socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (socket.get() < 0) return systemError(N_("cannot open a netlink socket: {1}"), errno);
    const timeval timeout{kReplyTimeoutSeconds, 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // A zeroed nl_pid lets the kernel choose this socket's port id.
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) < 0) {
        return systemError(N_("cannot bind a netlink socket: {1}"), errno);
    }

    std::vector<char> buffer(kReceiveBuffer);
    // Each attempt uses its number as the sequence, so the nlmsg_seq check below skips any reply
    // left over from an earlier attempt.
    for (std::uint32_t attempt = 1; attempt <= kDumpAttempts; ++attempt) {
        struct {
            nlmsghdr header;
            Body body;
        } request{};
        // NLMSG_LENGTH adds the aligned header size to the body's, so the kernel reads exactly the
        // header and one Body.
        request.header.nlmsg_len = NLMSG_LENGTH(sizeof(Body));
        request.header.nlmsg_type = type;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.header.nlmsg_seq = attempt;
        request.body = body;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(socket.get(), &request, request.header.nlmsg_len, 0,
                     reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
            return systemError(N_("cannot send a netlink request: {1}"), errno);
        }

        // The list starts empty on each attempt, so an interrupted dump's messages never mix with
        // a later one's.
        std::vector<std::string> messages;
        bool interrupted = false;
        bool done = false;
        while (!done) {
            sockaddr_nl from{};
            iovec part{buffer.data(), buffer.size()};
            msghdr message{};
            message.msg_name = &from;
            message.msg_namelen = sizeof from;
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            // One recvmsg returns one datagram, which may hold several netlink messages.
            const ssize_t received = ::recvmsg(socket.get(), &message, 0);
            if (received < 0) {
                if (errno == EINTR) continue;
                // After SO_RCVTIMEO is set, EAGAIN means kReplyTimeoutSeconds passed with no data.
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    return Error(Error::Kind::System,
                                 text::Phrase(N_("the kernel did not answer over netlink")));
                }
                return systemError(N_("cannot read the kernel's netlink reply: {1}"), errno);
            }
            // MSG_TRUNC means the datagram was longer than buffer and its tail was lost. That
            // fails the call at once instead of retrying.
            if (message.msg_flags & MSG_TRUNC) {
                return Error(Error::Kind::System,
                             text::Phrase(N_("a netlink reply did not fit the buffer")));
            }
            // Only the kernel speaks from port 0; anything else is not our reply.
            if (from.nl_pid != 0) continue;
            // NLMSG_NEXT counts length down. NLMSG_OK stops the walk when the bytes left are fewer
            // than a whole message claims.
            auto length = static_cast<unsigned>(received);
            for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer.data());
                 NLMSG_OK(header, length); header = NLMSG_NEXT(header, length)) {
                if (header->nlmsg_seq != attempt) continue;
                // An interrupted dump is still read to its NLMSG_DONE, so the socket holds nothing
                // of it when the next attempt starts.
                if (header->nlmsg_flags & NLM_F_DUMP_INTR) interrupted = true;
                if (header->nlmsg_type == NLMSG_ERROR) {
                    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) {
                        return Error(Error::Kind::System,
                                     text::Phrase(N_("a netlink error reply is cut short")));
                    }
                    nlmsgerr error;
                    std::memcpy(&error, NLMSG_DATA(header), sizeof error);
                    // An error message with code 0 is an acknowledgement. The kernel gives the
                    // code as a negative errno, hence the negation.
                    if (error.error == 0) continue;
                    return systemError(N_("the kernel refused a netlink request: {1}"),
                                       -error.error);
                }
                if (header->nlmsg_type == NLMSG_DONE) {
                    // A dump that failed part way says so in the payload of its end.
                    if (header->nlmsg_len >= NLMSG_LENGTH(sizeof(int))) {
                        int status;
                        std::memcpy(&status, NLMSG_DATA(header), sizeof status);
                        if (status < 0) {
                            return systemError(N_("a netlink dump failed part way: {1}"), -status);
                        }
                    }
                    done = true;
                    break;
                }
                // Copies nlmsg_len bytes, the message's own length without alignment padding, so
                // each string holds exactly one message.
                messages.emplace_back(reinterpret_cast<const char*>(header), header->nlmsg_len);
            }
        }
        // An interrupted dump is thrown away and asked for again with the next sequence number.
        // After kDumpAttempts interrupted dumps the loop ends in the error below.
        if (!interrupted) return messages;
    }
    return Error(
        Error::Kind::System,
        text::Phrase(N_("the kernel's tables kept changing while they were read over netlink")));
}

// One RTM_NEWADDR message, or nullopt for one that is not a whole IPv6 address.
std::optional<InterfaceAddress> parseAddress(const std::string& bytes) {
    // dumpMessages kept only messages that NLMSG_OK accepted, so the header is whole. The length
    // check also makes sure the ifaddrmsg fits.
    const auto* header = reinterpret_cast<const nlmsghdr*>(bytes.data());
    if (header->nlmsg_type != RTM_NEWADDR || header->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) {
        return std::nullopt;
    }
    ifaddrmsg info;
    std::memcpy(&info, NLMSG_DATA(header), sizeof info);
    if (info.ifa_family != AF_INET6) return std::nullopt;

    // Both are kept because IFA_LOCAL, when present, is the address to report. See own below.
    std::optional<in6_addr> local, address;
    std::uint32_t flags = info.ifa_flags;
    InterfaceAddress result;
    // IFA_PAYLOAD is the room after the ifaddrmsg, where the attributes lie.
    unsigned length = IFA_PAYLOAD(header);
    for (const auto* attribute = IFA_RTA(reinterpret_cast<const ifaddrmsg*>(NLMSG_DATA(header)));
         RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        switch (attribute->rta_type) {
            // With a peer, IFA_ADDRESS is the peer's address and IFA_LOCAL our own.
            case IFA_LOCAL:
                local = attributeValue<in6_addr>(attribute);
                break;
            case IFA_ADDRESS:
                address = attributeValue<in6_addr>(attribute);
                break;
            // ifa_flags has room for the first eight flags only.
            case IFA_FLAGS:
                // flags starts from the 8-bit ifa_flags, and a 32-bit IFA_FLAGS attribute replaces
                // it wholly.
                if (auto wide = attributeValue<std::uint32_t>(attribute)) flags = *wide;
                break;
            case IFA_CACHEINFO:
                // ifa_prefered is the kernel's own spelling. Without this attribute both lifetimes
                // stay kForever.
                if (auto cache = attributeValue<ifa_cacheinfo>(attribute)) {
                    result.preferredLifetime = cache->ifa_prefered;
                    result.validLifetime = cache->ifa_valid;
                }
                break;
            default:
                break;
        }
    }
    // Without a peer only IFA_ADDRESS may come, and then it is our address. An attribute too short
    // to read counts as absent.
    const std::optional<in6_addr>& own = local ? local : address;
    if (!own) return std::nullopt;
    char text[INET6_ADDRSTRLEN];
    // inet_ntop writes the compressed canonical form, for example "2001:db8::1" rather than its
    // zero-padded groups.
    if (!::inet_ntop(AF_INET6, &*own, text, sizeof text)) return std::nullopt;
    result.address = text;
    result.prefixLength = info.ifa_prefixlen;
    result.interfaceIndex = static_cast<int>(info.ifa_index);
    // The kernel's scope byte is cast as it is, so a value the enum does not name is kept as a
    // plain number.
    result.scope = static_cast<AddressScope>(info.ifa_scope);
    result.temporary = flags & IFA_F_TEMPORARY;
    result.deprecated = flags & IFA_F_DEPRECATED;
    result.tentative = flags & IFA_F_TENTATIVE;
    result.dadFailed = flags & IFA_F_DADFAILED;
    result.permanent = flags & IFA_F_PERMANENT;
    return result;
}

// Asks only for AF_INET6, yet parseAddress checks the family again. Messages it rejects are
// dropped without error, and interfaceName is left empty for the caller to fill in.
Result<std::vector<InterfaceAddress>> readAddressesUnnamed() {
    ifaddrmsg body{};
    body.ifa_family = AF_INET6;
    auto messages = dumpMessages(RTM_GETADDR, body);
    if (!messages) return messages.error();
    std::vector<InterfaceAddress> addresses;
    for (const auto& message : messages.value()) {
        if (auto address = parseAddress(message)) addresses.push_back(std::move(*address));
    }
    return addresses;
}

std::string interfaceName(int index) {
    char name[IF_NAMESIZE];
    // An index that no longer names an interface gives an empty name.
    if (!::if_indextoname(static_cast<unsigned>(index), name)) return {};
    return name;
}

// What a default route offers: its metric and the interface it leaves by.
struct DefaultRoute {
    std::uint32_t metric = 0;
    int interfaceIndex = 0;
};

// A default route is one with no destination prefix (::/0) and no source prefix. Only unicast
// routes count, and cloned cache entries are skipped.
std::optional<DefaultRoute> parseDefaultRoute(const std::string& bytes) {
    const auto* header = reinterpret_cast<const nlmsghdr*>(bytes.data());
    if (header->nlmsg_type != RTM_NEWROUTE || header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) {
        return std::nullopt;
    }
    rtmsg info;
    std::memcpy(&info, NLMSG_DATA(header), sizeof info);
    if (info.rtm_family != AF_INET6 || info.rtm_dst_len != 0 || info.rtm_src_len != 0 ||
        info.rtm_type != RTN_UNICAST || (info.rtm_flags & RTM_F_CLONED)) {
        return std::nullopt;
    }
    // The table starts from the 8-bit rtm_table, and RTA_TABLE overrides it. The check against
    // RT_TABLE_MAIN comes after the loop, so the order of the attributes does not matter.
    std::uint32_t table = info.rtm_table;
    DefaultRoute route;
    unsigned length = RTM_PAYLOAD(header);
    for (const auto* attribute = RTM_RTA(reinterpret_cast<const rtmsg*>(NLMSG_DATA(header)));
         RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        switch (attribute->rta_type) {
            // rtm_table holds only tables below 256.
            case RTA_TABLE:
                if (auto wide = attributeValue<std::uint32_t>(attribute)) table = *wide;
                break;
            case RTA_PRIORITY:
                if (auto metric = attributeValue<std::uint32_t>(attribute)) route.metric = *metric;
                break;
            case RTA_OIF:
                if (auto index = attributeValue<int>(attribute)) route.interfaceIndex = *index;
                break;
            // A route over several next hops leaves by the first one's interface.
            case RTA_MULTIPATH:
                // RTA_OIF always wins: if it comes first, this is skipped, and if it comes later,
                // it overwrites the hop's index.
                if (route.interfaceIndex == 0 && RTA_PAYLOAD(attribute) >= sizeof(rtnexthop)) {
                    rtnexthop hop;
                    std::memcpy(&hop, RTA_DATA(attribute), sizeof hop);
                    route.interfaceIndex = hop.rtnh_ifindex;
                }
                break;
            default:
                break;
        }
    }
    // A route with no usable outgoing interface is dropped along with those of other tables.
    if (table != RT_TABLE_MAIN || route.interfaceIndex <= 0) return std::nullopt;
    return route;
}

}  // namespace

Result<std::vector<InterfaceAddress>> readIpv6Addresses() {
    auto addresses = readAddressesUnnamed();
    if (!addresses) return addresses;
    // Each index is looked up once however many addresses it has. A name that cannot be found
    // stays empty for all of that interface's addresses.
    std::map<int, std::string> names;
    for (auto& address : addresses.value()) {
        auto [name, added] = names.try_emplace(address.interfaceIndex);
        if (added) name->second = interfaceName(address.interfaceIndex);
        address.interfaceName = name->second;
    }
    return addresses;
}

Result<Interface> defaultIpv6Interface() {
    rtmsg body{};
    body.rtm_family = AF_INET6;
    auto messages = dumpMessages(RTM_GETROUTE, body);
    if (!messages) return messages.error();
    std::optional<DefaultRoute> best;
    for (const auto& message : messages.value()) {
        const auto route = parseDefaultRoute(message);
        if (!route) continue;
        // Equal metrics: the lower index, so that the answer does not depend on the dump's order.
        if (!best || std::tie(route->metric, route->interfaceIndex) <
                         std::tie(best->metric, best->interfaceIndex)) {
            // Lowest metric first, then lowest index: metric 50 at index 4 beats metric 100 at
            // index 2, and metric 100 at index 2 beats metric 100 at index 3.
            best = route;
        }
    }
    // The same error serves both when no route was found and when its interface has vanished.
    const Error none =
        Error(Error::Kind::NoDefaultRoute, text::Phrase(N_("there is no default IPv6 route")));
    if (!best) return none;
    std::string name = interfaceName(best->interfaceIndex);
    // The interface went away between the dump and this question: so did its route.
    if (name.empty()) return none;
    return Interface{best->interfaceIndex, std::move(name)};
}

Result<Interface> findInterface(std::string_view name) {
    const Error none =
        Error(Error::Kind::NoSuchInterface,
              text::Phrase{N_("there is no network interface named {1}"), {quotedName(name)}});
    // IF_NAMESIZE counts the terminating NUL, so a name may have at most IF_NAMESIZE - 1 bytes. An
    // embedded NUL would cut the name, and the kernel would then look up a different one.
    if (name.empty() || name.size() >= IF_NAMESIZE || name.find('\0') != std::string_view::npos) {
        return none;
    }
    const std::string terminated(name);
    const unsigned index = ::if_nametoindex(terminated.c_str());
    if (index == 0) {
        // ENODEV and ENXIO mean that no interface has the name. Any other errno is reported as a
        // system failure.
        if (errno == ENODEV || errno == ENXIO) return none;
        return systemError(N_("cannot look up the network interface {1}: {2}"), errno,
                           {quotedName(name)});
    }
    return Interface{static_cast<int>(index), terminated};
}

Result<InterfaceIpv6> readInterfaceIpv6(std::string_view interfaceName) {
    // The interface is settled first, so a bad name or a missing route fails before the addresses
    // are dumped.
    auto interface = interfaceName.empty() ? defaultIpv6Interface() : findInterface(interfaceName);
    if (!interface) return interface.error();
    auto addresses = readAddressesUnnamed();
    if (!addresses) return addresses.error();
    // Calling value() on the moved Result takes its rvalue overload, so the Interface is moved out
    // rather than copied.
    InterfaceIpv6 result{std::move(interface).value(), {}};
    for (auto& address : addresses.value()) {
        if (address.interfaceIndex != result.interface.index) continue;
        // Each kept address takes the interface's name directly instead of looking up its index
        // again.
        address.interfaceName = result.interface.name;
        result.addresses.push_back(std::move(address));
    }
    return result;
}

}  // namespace platform
