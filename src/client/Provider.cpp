/*
 * Holds the fixed table of known update services and looks names up in it. providers() hands out
 * the whole table as a span. findProvider() scans the rows in order for a name that is equal under
 * ASCII case folding and returns a pointer into the static table, which stays valid for the life
 * of the program.
 */
#include "client/Provider.h"

#include <algorithm>
#include <array>

#include "text/Ascii.h"

namespace client {

namespace {

// One row per service; docs/providers.md gives the source of every value.
constexpr std::array kProviders{
    Provider{"dyndns", "https://members.dyndns.org/v3/update", "", "", Ipv6Style::List,
             QueryForm::Dyndns2},
    Provider{"noip", "https://dynupdate.no-ip.com/nic/update", "", "", Ipv6Style::MyIpv6,
             QueryForm::Dyndns2},
    Provider{"dynu", "https://api.dynu.com/nic/update", "", "", Ipv6Style::MyIpv6,
             QueryForm::Dyndns2},
    Provider{"desec", "https://update.dedyn.io/", "", "", Ipv6Style::MyIpv6, QueryForm::Dyndns2},
    Provider{"he", "https://dyn.dns.he.net/nic/update", "", "", Ipv6Style::Separate,
             QueryForm::Dyndns2},
    Provider{"nsupdate", "https://ipv4.nsupdate.info/nic/update", "https://ipv4.nsupdate.info/myip",
             "https://ipv6.nsupdate.info/myip", Ipv6Style::Separate, QueryForm::Dyndns2},
};

}  // namespace

std::span<const Provider> providers() { return kProviders; }

const Provider* findProvider(std::string_view name) {
    // No two rows share a name, so at most one row can match.
    const auto found = std::ranges::find_if(kProviders, [name](const Provider& p) {
        return text::equalsIgnoringAsciiCase(p.name, name);
    });
    // An unknown name gives nullptr, and so does an empty one, since no row's name is empty.
    return found == kProviders.end() ? nullptr : &*found;
}

}  // namespace client
