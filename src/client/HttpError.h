#pragma once

#include <stdexcept>
#include <string>

#include "client/HttpFailure.h"

namespace client {

// How the parts of a request report a failure to the client, which hands it on as an HttpFailure.
class HttpError : public std::runtime_error {
public:
    using Kind = HttpFailure::Kind;
    explicit HttpError(const std::string& message, Kind kind = Kind::Reply)
        : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

}  // namespace client
