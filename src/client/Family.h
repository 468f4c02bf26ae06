#pragma once

namespace client {

// An address family. Any leaves the choice to the connection: IPv6 and IPv4 attempts race, and
// whichever connects first carries the request.
enum class Family { Any, V4, V6 };

// "IPv4" or "IPv6" (Any: "any").
inline const char* familyName(Family family) {
    switch (family) {
        case Family::V4:
            return "IPv4";
        case Family::V6:
            return "IPv6";
        case Family::Any:
            break;
    }
    return "any";
}

}  // namespace client
