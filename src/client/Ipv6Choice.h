#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/InterfaceAddresses.h"
#include "text/Phrase.h"

namespace client {

// The IPv6 address to publish from an interface, or why there is none.
struct Ipv6Choice {
    std::optional<std::string> address;  // canonical text
    std::string interfaceName;           // the interface looked at; empty when none was found
    std::string reason;                  // with no address: why, in English
    text::Phrase why;                    // the same as a pattern and its values
};

// Whether an interface address may be published at all: a global unicast address (isPublishable)
// that is not temporary, deprecated (by flag or by a preferred lifetime of 0), tentative, or
// found in use by duplicate address detection. A privacy address changes by design and a
// deprecated one is on its way out; neither should be what the name points at.
bool isEligibleIpv6(const platform::InterfaceAddress& address);

// The address to publish out of one interface's addresses:
// - only eligible addresses count (isEligibleIpv6);
// - a permanent address (set by hand) comes before any address learnt from the network, since
//   it is the one the owner chose;
// - among addresses of the same kind, the longest remaining preferred lifetime wins: after a
//   provider renumbers, the old prefix is no longer refreshed and its lifetime runs down while
//   the new one's is renewed;
// - the address published last time (`previous`) is kept while it is eligible and no eligible
//   address is of a preferred kind (a permanent one, when it is not). Among addresses of the
//   same kind it is kept even when another has a longer lifetime, so that two prefixes that are
//   both announced do not take turns. An old prefix that has been deprecated is no longer
//   eligible and so is never kept;
// - remaining ties go to the address that sorts first, so the choice does not depend on the
//   order the kernel lists them in.
// interfaceName only words the reason when nothing is eligible.
Ipv6Choice chooseIpv6Address(std::string_view interfaceName,
                             const std::vector<platform::InterfaceAddress>& addresses,
                             const std::optional<std::string>& previous = std::nullopt);

// Reads the named interface's addresses (or, with an empty name, those of the interface the
// default IPv6 route uses) and chooses among them as chooseIpv6Address does. A failure to read
// them is the reason.
Ipv6Choice findIpv6Address(std::string_view interfaceName,
                           const std::optional<std::string>& previous = std::nullopt);

}  // namespace client
