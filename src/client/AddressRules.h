#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/Family.h"

namespace client {

// The canonical text of an address of the family (Any: of either family): an IPv4 dotted quad of
// four decimal parts, or an IPv6 address in its shortest form (RFC 5952, as inet_ntop writes it).
// nullopt for anything else, including a zone ("%eth0"), brackets, a prefix length or spaces.
std::optional<std::string> canonicalAddress(std::string_view text, Family family);

// Whether the address may be published as the host's public one: a global unicast address of the
// family (Any: of either). Private, loopback, link-local, shared (CGN), multicast and reserved
// ranges are refused; the documentation ranges are accepted. False for text that is not an
// address of the family.
bool isPublishable(std::string_view address, Family family);

}  // namespace client
