/*
 * Placeholder substitution shared by both fill overloads: one template walks the pattern byte by
 * byte and replaces each {n}, with n from 1 to 9, by the nth value.
 */
#include "text/Phrase.h"

namespace text {

namespace {

template <class Values>
std::string filled(std::string_view pattern, const Values& values) {
    std::string out;
    out.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Only single digits match, so "{10}" is copied as written. A placeholder past the value
        // count also stays literal, for example "{3}" with two values.
        if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' &&
            pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const std::size_t index = std::size_t(pattern[i + 1] - '1');
            if (index < values.size()) {
                // begin()[index] works for both initializer_list, which lacks operator[], and
                // vector.
                out += values.begin()[index];
                i += 2;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

}  // namespace

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
    return filled(pattern, values);
}

std::string fill(std::string_view pattern, const std::vector<std::string>& values) {
    return filled(pattern, values);
}

}  // namespace text
