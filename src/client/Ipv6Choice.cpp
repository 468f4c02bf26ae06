/*
 * Picks the IPv6 address to publish from one interface. isEligibleIpv6 filters the addresses,
 * preferred ranks the survivors, and the address published last time may then override the best
 * ranked one. findIpv6Address reads the interface through the platform layer and passes its name
 * and addresses to chooseIpv6Address. A read failure becomes the reason, without any choice.
 */
#include "client/Ipv6Choice.h"

#include "client/AddressRules.h"

namespace client {

namespace {

// Whether a comes before b in the order of preference, previous aside.
bool preferred(const platform::InterfaceAddress& a, const platform::InterfaceAddress& b) {
    // A permanent address ranks first. Then the longer remaining preferred lifetime wins, and then
    // the address that compares lower, so ties resolve the same whatever the listing order.
    if (a.permanent != b.permanent) return a.permanent;
    if (a.preferredLifetime != b.preferredLifetime) {
        return a.preferredLifetime > b.preferredLifetime;
    }
    return a.address < b.address;
}

}  // namespace

bool isEligibleIpv6(const platform::InterfaceAddress& address) {
    return isPublishable(address.address, Family::V6) && !address.temporary &&
           !address.deprecated && address.preferredLifetime != 0 && !address.tentative &&
           !address.dadFailed;
}

Ipv6Choice chooseIpv6Address(std::string_view interfaceName,
                             const std::vector<platform::InterfaceAddress>& addresses,
                             const std::optional<std::string>& previous) {
    const std::optional<std::string> last =
        previous ? canonicalAddress(*previous, Family::V6) : std::nullopt;
    const platform::InterfaceAddress* best = nullptr;
    const platform::InterfaceAddress* kept = nullptr;
    // anyGlobal only chooses the wording of the reason: it separates an interface with no
    // publishable address from one whose publishable addresses were all ruled out.
    bool anyGlobal = false;
    for (const auto& address : addresses) {
        anyGlobal = anyGlobal || isPublishable(address.address, Family::V6);
        if (!isEligibleIpv6(address)) continue;
        if (!best || preferred(address, *best)) best = &address;
        // Both sides are canonical text, so a differently written form of the previous address
        // still matches it.
        if (last && canonicalAddress(address.address, Family::V6) == last) kept = &address;
    }

    Ipv6Choice choice;
    choice.interfaceName = std::string(interfaceName);
    // kept is eligible, so best is set whenever kept is. A kept learnt address loses to any
    // permanent one, but it beats a learnt one with a longer lifetime.
    if (kept && kept->permanent == best->permanent) best = kept;
    if (best) {
        choice.address = canonicalAddress(best->address, Family::V6);
        return choice;
    }
    choice.why = {anyGlobal ? N_("{1} has no global IPv6 address that is not temporary, "
                                 "deprecated or tentative")
                            : N_("{1} has no global IPv6 address"),
                  {std::string(interfaceName)}};
    choice.reason = choice.why.english();
    return choice;
}

Ipv6Choice findIpv6Address(std::string_view interfaceName,
                           const std::optional<std::string>& previous) {
    const auto read = platform::readInterfaceIpv6(interfaceName);
    if (!read) {
        Ipv6Choice failed;
        failed.reason = read.error().message;
        // An error without a pattern is shown as the system worded it.
        failed.why =
            read.error().why.pattern[0] ? read.error().why : text::Phrase{"{1}", {failed.reason}};
        return failed;
    }
    return chooseIpv6Address(read.value().interface.name, read.value().addresses, previous);
}

}  // namespace client
