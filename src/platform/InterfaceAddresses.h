#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"

namespace platform {

// How far an address reaches, as the kernel records it.
enum class AddressScope : std::uint8_t {
    Global = 0,
    Site = 200,
    Link = 253,
    Host = 254,
    Nowhere = 255,
};

// One IPv6 address of the host, as the kernel reports it for that address alone. The interface's
// own flags (up, running, ...) are not here: they say nothing about whether this address is
// temporary or about to expire.
struct InterfaceAddress {
    // A lifetime the kernel never counts down.
    static constexpr std::uint32_t kForever = 0xFFFFFFFF;

    std::string address;  // canonical text, without zone or prefix length
    unsigned prefixLength = 0;
    int interfaceIndex = 0;
    std::string interfaceName;
    AddressScope scope = AddressScope::Global;

    bool temporary = false;   // a privacy address made from a prefix (RFC 8981)
    bool deprecated = false;  // the kernel's flag; a preferred lifetime of 0 means the same
    bool tentative = false;   // duplicate address detection has not finished
    bool dadFailed = false;   // duplicate address detection found the address in use
    bool permanent = false;   // set by hand or by configuration, not learnt from the network

    // Seconds left, or kForever.
    std::uint32_t preferredLifetime = kForever;
    std::uint32_t validLifetime = kForever;
};

// A network interface by its index and its name.
struct Interface {
    int index = 0;
    std::string name;
};

// An interface and its IPv6 addresses.
struct InterfaceIpv6 {
    Interface interface;
    std::vector<InterfaceAddress> addresses;
};

// Every IPv6 address of every interface, read from the kernel over netlink.
Result<std::vector<InterfaceAddress>> readIpv6Addresses();

// The interface the default IPv6 route leaves by: the ::/0 unicast route of the main table with
// the lowest metric. A route that applies only to some source addresses does not count.
Result<Interface> defaultIpv6Interface();

// The interface with this name.
Result<Interface> findInterface(std::string_view name);

// The named interface, or with an empty name the default IPv6 route's, and its IPv6 addresses.
Result<InterfaceIpv6> readInterfaceIpv6(std::string_view interfaceName);

}  // namespace platform
