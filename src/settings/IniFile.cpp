#include "settings/IniFile.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace settings {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kNewLine = "\r\n";

// One line of the text: its content is [begin, end), its line end [end, next).
struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;
};

// Walks the lines of a text. memchr finds each kind of line end and its hit is reused until the
// walk passes it, so even a text of millions of short lines is one fast pass.
class LineWalker {
public:
    explicit LineWalker(std::string_view text, std::size_t start)
        : text_(text), pos_(start), cr_(find('\r', start)), lf_(find('\n', start)) {}

    bool next(Line& line) {
        if (pos_ >= text_.size()) return false;
        if (cr_ < pos_) cr_ = find('\r', pos_);
        if (lf_ < pos_) lf_ = find('\n', pos_);
        line.begin = pos_;
        line.end = std::min(cr_, lf_);
        if (line.end == text_.size()) {
            line.next = line.end;
        } else if (line.end == cr_ && cr_ + 1 < text_.size() && lf_ == cr_ + 1) {
            line.next = line.end + 2;
        } else {
            line.next = line.end + 1;
        }
        pos_ = line.next;
        return true;
    }

private:
    std::size_t find(char c, std::size_t from) const {
        const void* hit = std::memchr(text_.data() + from, c, text_.size() - from);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data())
                   : text_.size();
    }

    std::string_view text_;
    std::size_t pos_;
    std::size_t cr_;
    std::size_t lf_;
};

std::size_t textStart(std::string_view text) {
    return text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isQuote(char c) { return c == '"' || c == '\''; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

enum class Kind { Other, Heading, Key };

struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name;
    std::size_t equals = 0;  // offset of '=' within the line, for a key line
};

Parsed parse(std::string_view content) {
    const std::string_view t = trimmed(content);
    if (t.empty() || t.front() == ';') return {};
    if (t.front() == '[') {
        // The last ']' closes the name: a GBK trail byte can be ']' inside a Chinese name.
        // Without a ']' the line is no heading but an ordinary line of the current section.
        if (const auto close = t.rfind(']'); close != std::string_view::npos) {
            return {Kind::Heading, trimmed(t.substr(1, close - 1)), 0};
        }
    }
    const auto equals = content.find('=');
    if (equals == std::string_view::npos) return {};
    return {Kind::Key, trimmed(content.substr(0, equals)), equals};
}

// Where a key stands, or where it would go.
struct Location {
    std::optional<Line> heading;  // first heading of the section
    std::optional<Line> key;      // first line of the key within that section
    std::optional<Line> lastKey;  // last key line of the section, when the key is missing
    std::size_t keyEquals = 0;
};

Location locate(std::string_view text, std::string_view section, std::string_view key) {
    Location found;
    LineWalker walker(text, textStart(text));
    for (Line line; walker.next(line);) {
        const Parsed parsed = parse(text.substr(line.begin, line.end - line.begin));
        if (parsed.kind == Kind::Heading) {
            if (found.heading) break;  // only the first of duplicate sections counts
            if (sameName(parsed.name, section)) found.heading = line;
        } else if (parsed.kind == Kind::Key && found.heading && !parsed.name.empty()) {
            if (sameName(parsed.name, key)) {
                found.key = line;
                found.keyEquals = parsed.equals;
                break;
            }
            found.lastKey = line;
        }
    }
    return found;
}

bool needsQuotes(std::string_view value) {
    if (value.empty()) return false;
    if (isBlank(value.front()) || isBlank(value.back())) return true;
    return value.size() >= 2 && isQuote(value.front()) && value.front() == value.back();
}

// Quoting protects blanks at the ends and enclosing quotes: the reader trims and then removes
// exactly one pair, whatever lies inside.
std::string encoded(std::string_view value) {
    if (!needsQuotes(value)) return std::string(value);
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted.append(1, '"').append(value).append(1, '"');
    return quoted;
}

}  // namespace

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
    const std::string_view text = text_;
    const Location found = locate(text, section, key);
    if (!found.key) return std::nullopt;
    const Line& line = *found.key;
    std::string_view value = trimmed(
        text.substr(line.begin + found.keyEquals + 1, line.end - line.begin - found.keyEquals - 1));
    if (value.size() >= 2 && isQuote(value.front()) && value.front() == value.back()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

std::string IniFile::value(std::string_view section, std::string_view key,
                           std::string_view fallback) const {
    auto stored = value(section, key);
    return stored ? std::move(*stored) : std::string(fallback);
}

bool IniFile::canCarry(std::string_view value) {
    return value.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

void IniFile::setValue(std::string_view section, std::string_view key, std::string_view value) {
    if (!canCarry(value)) {
        throw std::invalid_argument("an INI value cannot hold NUL, CR or LF");
    }
    const Location found = locate(text_, section, key);
    if (found.key) {
        const std::string_view content(text_.data() + found.key->begin,
                                       found.key->end - found.key->begin);
        std::size_t valueStart = found.keyEquals + 1;
        while (valueStart < content.size() && isBlank(content[valueStart])) ++valueStart;
        text_.replace(found.key->begin + valueStart, content.size() - valueStart, encoded(value));
        return;
    }

    std::string line;
    line.append(key).append(1, '=').append(encoded(value)).append(kNewLine);
    if (found.heading) {
        const Line& after = found.lastKey ? *found.lastKey : *found.heading;
        if (after.next == after.end) line.insert(0, kNewLine);  // the text's last line had no end
        text_.insert(after.next, line);
        return;
    }

    std::string block;
    if (text_.size() > textStart(text_) && text_.back() != '\n' && text_.back() != '\r') {
        block.append(kNewLine);
    }
    block.append(1, '[').append(section).append(1, ']').append(kNewLine).append(line);
    text_.append(block);
}

}  // namespace settings
