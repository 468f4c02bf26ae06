#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Marks a fixed English text of the core that the updater shows in the user's language: xgettext
// extracts it into the updater's catalogue, and the updater looks it up where it shows it. The
// core itself keeps and uses the English.
#define N_(text) (text)

namespace text {

// pattern with {1}, {2}, ... replaced by the values in that order. Translations may move the
// placeholders, so a sentence is never put together from translated pieces.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values);
std::string fill(std::string_view pattern, const std::vector<std::string>& values);

// A message as its fixed pattern (marked with N_) and the values that go into it (names, the
// system's own text): English as english() gives it, or worded in another language from the
// pattern's translation and the same values.
struct Phrase {
    Phrase() = default;
    Phrase(const char* pattern, std::vector<std::string> values = {})
        : pattern(pattern), values(std::move(values)) {}

    const char* pattern = "";
    std::vector<std::string> values;

    std::string english() const { return fill(pattern, values); }
};

}  // namespace text
