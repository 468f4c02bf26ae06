/*
 * Parses Set-Cookie values into a per-host list of name and value pairs and builds the Cookie
 * header from that list. store() splits off the name=value pair and reads only Max-Age and
 * Expires, through parseMaxAge and parseCookieDate, to decide on deletion. It then replaces,
 * deletes or appends the cookie under the lower-cased host. header() joins that host's pairs in
 * the order they were first stored.
 */
#include "client/CookieJar.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "text/Ascii.h"

namespace client {

namespace {

using Clock = std::chrono::system_clock;

// Bytes below 0x20 and DEL count; bytes of 0x80 and above pass.
bool hasControlByte(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// Accepts an optional leading '-' and then digits only, so a '+', a blank or an empty text gives
// nothing and the attribute is ignored.
std::optional<long long> parseMaxAge(std::string_view text) {
    bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // Only the sign matters to us, so an age too long to hold is simply a long one.
    long long value = 0;
    // At most 18 digits are read, which always fits in long long; e.g. "-0" gives 0, which still
    // deletes.
    for (char c : text.substr(0, 18)) value = value * 10 + (c - '0');
    return negative ? -value : value;
}

// The cookie date format of RFC 6265, section 5.1.1: tokens in any order, of which we need the
// time, the day of the month, the month name and the year.
// In whole seconds: a date centuries away (the year may go up to 9999) overflows the clock's own
// nanosecond ticks.
std::optional<std::chrono::sys_seconds> parseCookieDate(std::string_view text) {
    static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                   "jul", "aug", "sep", "oct", "nov", "dec"};
    std::optional<int> hour, minute, second, day, month, year;
    // Any byte that is neither alphanumeric nor ':' splits tokens, so "Wed, 21-Oct-2015 07:28:00
    // GMT" gives Wed, 21, Oct, 2015, 07:28:00 and GMT.
    auto isDelimiter = [](char c) {
        return !std::isalnum(static_cast<unsigned char>(c)) && c != ':';
    };
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isDelimiter(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !isDelimiter(text[i])) ++i;
        std::string_view token = text.substr(start, i - start);
        if (token.empty()) continue;
        std::size_t digits = 0;
        while (digits < token.size() && std::isdigit(static_cast<unsigned char>(token[digits]))) {
            ++digits;
        }
        int h = 0, m = 0, s = 0;
        // Each field comes from the first token that fits, tested in this order, so a token taken
        // as the time is never the day; in the example 21 is the day, Oct is month 10 and 2015 is
        // the year, while Wed and GMT match nothing.
        if (!hour && std::sscanf(std::string(token).c_str(), "%2d:%2d:%2d", &h, &m, &s) == 3) {
            hour = h, minute = m, second = s;
            continue;
        }
        // Only the leading digits count, so "21st" gives day 21.
        if (!day && (digits == 1 || digits == 2)) {
            day = std::stoi(std::string(token.substr(0, digits)));
            continue;
        }
        if (!month && token.size() >= 3) {
            std::string prefix = text::asciiLower(token.substr(0, 3));
            auto found = std::find(std::begin(kMonths), std::end(kMonths), prefix);
            if (found != std::end(kMonths)) {
                month = static_cast<int>(found - std::begin(kMonths)) + 1;
                continue;
            }
        }
        if (!year && digits >= 2 && digits <= 4) {
            year = std::stoi(std::string(token.substr(0, digits)));
        }
    }
    if (!hour || !day || !month || !year) return std::nullopt;
    // Two-digit years 70 to 99 mean 1970 to 1999, and 0 to 69 mean 2000 to 2069.
    if (*year < 70)
        *year += 2000;
    else if (*year < 100)
        *year += 1900;
    if (*day < 1 || *day > 31 || *year < 1601 || *hour < 0 || *hour > 23 || *minute < 0 ||
        *minute > 59 || *second < 0 || *second > 59) {
        return std::nullopt;
    }
    std::chrono::year_month_day date{std::chrono::year(*year),
                                     std::chrono::month(static_cast<unsigned>(*month)),
                                     std::chrono::day(static_cast<unsigned>(*day))};
    // Rejects days the month lacks, such as 31 April or 29 February 2023.
    if (!date.ok()) return std::nullopt;
    return std::chrono::sys_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
           std::chrono::seconds(*second);
}

}  // namespace

void CookieJar::store(std::string_view host, std::string_view setCookie, Clock::time_point now) {
    // Everything after the first ';' is attributes; a pair without '=' drops the whole header.
    auto semicolon = setCookie.find(';');
    std::string_view pair = setCookie.substr(0, semicolon);
    auto equals = pair.find('=');
    if (equals == std::string_view::npos) return;
    std::string_view name = text::trimBlanks(pair.substr(0, equals));
    std::string_view value = text::trimBlanks(pair.substr(equals + 1));
    if (name.empty() || hasControlByte(name) || hasControlByte(value) ||
        name.size() + value.size() > kMaxCookieSize) {
        return;
    }

    std::optional<std::chrono::sys_seconds> expires;
    std::optional<long long> maxAge;
    std::string_view attributes =
        semicolon == std::string_view::npos ? std::string_view() : setCookie.substr(semicolon + 1);
    // A later attribute of the same kind overrides an earlier one, but an unparsable one keeps the
    // earlier value.
    while (!attributes.empty()) {
        auto end = attributes.find(';');
        std::string_view attribute = attributes.substr(0, end);
        attributes =
            end == std::string_view::npos ? std::string_view() : attributes.substr(end + 1);
        auto split = attribute.find('=');
        std::string_view key = text::trimBlanks(attribute.substr(0, split));
        std::string_view argument = split == std::string_view::npos
                                        ? std::string_view()
                                        : text::trimBlanks(attribute.substr(split + 1));
        if (text::equalsIgnoringAsciiCase(key, "max-age")) {
            if (auto parsed = parseMaxAge(argument)) maxAge = parsed;
        } else if (text::equalsIgnoringAsciiCase(key, "expires")) {
            if (auto parsed = parseCookieDate(argument)) expires = parsed;
        }
    }
    // Max-Age wins over Expires.
    bool deleted = maxAge ? *maxAge <= 0
                          : (expires && *expires <= std::chrono::floor<std::chrono::seconds>(now));

    // A replaced cookie keeps its place in the list, a new one beyond kMaxCookiesPerHost is
    // dropped, and deleting an unknown name changes nothing.
    auto& cookies = cookies_[text::asciiLower(host)];
    auto existing = std::find_if(cookies.begin(), cookies.end(),
                                 [&](const auto& cookie) { return cookie.first == name; });
    if (deleted) {
        if (existing != cookies.end()) cookies.erase(existing);
    } else if (existing != cookies.end()) {
        existing->second = std::string(value);
    } else if (cookies.size() < kMaxCookiesPerHost) {
        cookies.emplace_back(std::string(name), std::string(value));
    }
}

// The host is lower-cased as in store(), so lookups ignore case; e.g. storing a=1 and then b=2
// gives "a=1; b=2".
std::string CookieJar::header(std::string_view host) const {
    auto found = cookies_.find(text::asciiLower(host));
    if (found == cookies_.end()) return {};
    std::string out;
    for (const auto& [name, value] : found->second) {
        if (!out.empty()) out += "; ";
        out += name + "=" + value;
    }
    return out;
}

}  // namespace client
