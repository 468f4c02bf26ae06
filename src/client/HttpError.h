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
    // A failure of one step of the request ("connect", "receive"): "step: detail".
    HttpError(const char* step, const std::string& detail, Kind kind)
        : std::runtime_error(std::string(step) + ": " + detail),
          kind_(kind),
          step_(step),
          detail_(detail) {}
    Kind kind() const { return kind_; }
    const std::string& step() const { return step_; }
    const std::string& detail() const { return detail_; }

private:
    Kind kind_;
    std::string step_;
    std::string detail_;
};

}  // namespace client
