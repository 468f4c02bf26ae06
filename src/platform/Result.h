#pragma once

#include <string>
#include <utility>
#include <variant>

#include "text/Phrase.h"

namespace platform {

// Why the operating system could not give what was asked for.
struct Error {
    enum class Kind {
        NoSuchInterface,  // no network interface has the name given
        NoDefaultRoute,   // no default route for the address family
        Busy,             // someone else held it for longer than the wait allowed
        System,           // the kernel refused or answered something we cannot read
    };
    Error() = default;
    Error(Kind kind, std::string message) : kind(kind), message(std::move(message)) {}
    // An error whose message is why in English.
    Error(Kind kind, text::Phrase why) : kind(kind), message(why.english()), why(std::move(why)) {}

    Kind kind = Kind::System;
    std::string message;  // in English, ready to show
    text::Phrase why;     // where set, message as a pattern and its values, for another language
};

// A value or the Error that stopped it; asking a failed Result for its value is a bug.
template <typename T>
class Result {
public:
    Result(T value) : content_(std::move(value)) {}
    Result(Error error) : content_(std::move(error)) {}

    bool ok() const { return content_.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<0>(content_); }
    T& value() & { return std::get<0>(content_); }
    T&& value() && { return std::get<0>(std::move(content_)); }
    const Error& error() const { return std::get<1>(content_); }

private:
    std::variant<T, Error> content_;
};

}  // namespace platform
