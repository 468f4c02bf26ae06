#pragma once

#include <optional>
#include <string>
#include <utility>

#include "client/HttpFailure.h"

namespace client {

// What one request gave: the body of a 2xx reply, or the failure.
class HttpResult {
public:
    static HttpResult success(std::string body) { return HttpResult(std::move(body), {}); }
    static HttpResult failed(HttpFailure failure) { return HttpResult({}, std::move(failure)); }

    bool ok() const { return !failure_; }
    // The body; empty after a failure.
    const std::string& body() const { return body_; }
    std::string takeBody() { return std::move(body_); }
    // Present exactly when the request failed.
    const std::optional<HttpFailure>& failure() const { return failure_; }

private:
    HttpResult(std::string body, std::optional<HttpFailure> failure)
        : body_(std::move(body)), failure_(std::move(failure)) {}

    std::string body_;
    std::optional<HttpFailure> failure_;
};

}  // namespace client
