/*
 * Fills a string with bytes from getrandom, asking again until all have arrived.
 */
#include "platform/Random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace platform {

Result<std::string> randomBytes(std::size_t count) {
    // A count of 0 returns an empty string without calling getrandom.
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        // Large requests may come back in parts.
        const ssize_t n = ::getrandom(bytes.data() + got, count - got, 0);
        // A call interrupted by a signal is retried. Any other failure stops with the system's
        // error text.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            return Error{Error::Kind::System,
                         std::string("cannot read random bytes: ") + std::strerror(errno)};
        }
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}

}  // namespace platform
