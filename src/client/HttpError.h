#pragma once

#include <stdexcept>

namespace client {

// Every failure of a request: resolution, connection, TLS, time limit, malformed or non-2xx reply.
class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace client
