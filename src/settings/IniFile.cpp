#include "settings/IniFile.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "platform/Codepage.h"
#include "text/Ascii.h"

namespace settings {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16Mark = "\xFF\xFE";
constexpr std::string_view kNewLine = "\r\n";

// One line of the text: its content is [begin, end), its line end [end, next); index counts the
// lines from 0.
struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;
    std::size_t index = 0;
};

// Walks the lines of a text of bytes or of UTF-16 units. Each kind of line end is searched for
// (by memchr, for bytes) and its hit is reused until the walk passes it, so even a text of
// millions of short lines is one fast pass.
template <typename Char>
class LineWalker {
public:
    LineWalker(std::basic_string_view<Char> text, std::size_t start)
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
        line.index = index_++;
        pos_ = line.next;
        return true;
    }

private:
    std::size_t find(char c, std::size_t from) const {
        const std::size_t hit = text_.find(static_cast<Char>(c), from);
        return hit == text_.npos ? text_.size() : hit;
    }

    std::basic_string_view<Char> text_;
    std::size_t pos_;
    std::size_t cr_;
    std::size_t lf_;
    std::size_t index_ = 0;
};

std::size_t textStart(std::string_view text) {
    return text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
}

template <typename Char>
bool isBlank(Char c) {
    return c == Char(' ') || c == Char('\t');
}

bool isQuote(char c) { return c == '"' || c == '\''; }

// Where the value of a key line starts: after its first '=' and the blanks that follow.
template <typename Char>
std::size_t valueStart(std::basic_string_view<Char> content) {
    std::size_t start = content.find(Char('=')) + 1;
    while (start < content.size() && isBlank(content[start])) ++start;
    return start;
}

bool sameName(std::string_view a, std::string_view b) {
    return text::equalsIgnoringAsciiCase(a, b);
}

enum class Kind { Other, Heading, Key };

struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name;
};

Parsed parse(std::string_view content) {
    const std::string_view t = text::trimBlanks(content);
    if (t.empty() || t.front() == ';') return {};
    if (t.front() == '[') {
        // The last ']' closes the name: a GBK trail byte can be ']' inside a Chinese name.
        // Without a ']' the line is no heading but an ordinary line of the current section.
        if (const auto close = t.rfind(']'); close != std::string_view::npos) {
            return {Kind::Heading, text::trimBlanks(t.substr(1, close - 1))};
        }
    }
    const auto equals = content.find('=');
    if (equals == std::string_view::npos) return {};
    return {Kind::Key, text::trimBlanks(content.substr(0, equals))};
}

// Where a key stands, or where it would go.
struct Location {
    std::optional<Line> heading;  // first heading of the section
    std::optional<Line> key;      // first line of the key within that section
    std::optional<Line> lastKey;  // last key line of the section, when the key is missing
};

Location locate(std::string_view text, std::size_t start, std::string_view section,
                std::string_view key) {
    Location found;
    LineWalker walker(text, start);
    for (Line line; walker.next(line);) {
        const Parsed parsed = parse(text.substr(line.begin, line.end - line.begin));
        if (parsed.kind == Kind::Heading) {
            if (found.heading) break;  // only the first of duplicate sections counts
            if (sameName(parsed.name, section)) found.heading = line;
        } else if (parsed.kind == Kind::Key && found.heading && !parsed.name.empty()) {
            if (sameName(parsed.name, key)) {
                found.key = line;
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

// A change to the readable text: length bytes at from give way to insert. In a UTF-16 text the
// same place is found again by the line it belongs to.
struct Edit {
    enum class Place { Value, AfterLine, End };
    Place place = Place::End;
    std::size_t line = 0;  // index of the line, for Value and AfterLine
    std::size_t from = 0;
    std::size_t length = 0;
    std::string insert;
};

Edit planEdit(std::string_view text, std::size_t start, std::string_view section,
              std::string_view key, std::string_view value) {
    const Location found = locate(text, start, section, key);
    if (found.key) {
        const Line& line = *found.key;
        const std::string_view content = text.substr(line.begin, line.end - line.begin);
        const std::size_t from = valueStart(content);
        return {Edit::Place::Value, line.index, line.begin + from, content.size() - from,
                encoded(value)};
    }

    std::string line;
    line.append(key).append(1, '=').append(encoded(value)).append(kNewLine);
    if (found.heading) {
        const Line& after = found.lastKey ? *found.lastKey : *found.heading;
        if (after.next == after.end) line.insert(0, kNewLine);  // the text's last line had no end
        return {Edit::Place::AfterLine, after.index, after.next, 0, std::move(line)};
    }

    std::string block;
    if (text.size() > start && text.back() != '\n' && text.back() != '\r') {
        block.append(kNewLine);
    }
    block.append(1, '[').append(section).append(1, ']').append(kNewLine).append(line);
    return {Edit::Place::End, 0, text.size(), 0, std::move(block)};
}

char16_t unitAt(std::string_view le, std::size_t i) {
    return static_cast<char16_t>(static_cast<unsigned char>(le[2 * i]) |
                                 static_cast<unsigned char>(le[2 * i + 1]) << 8);
}

// The UTF-16 units of a text that starts with the UTF-16LE mark, as bytes; a trailing odd byte
// is left out.
std::string_view unitBytes(std::string_view bytes) {
    bytes.remove_prefix(kUtf16Mark.size());
    return bytes.substr(0, bytes.size() & ~std::size_t(1));
}

std::u16string units(std::string_view le) {
    std::u16string out(le.size() / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = unitAt(le, i);
    return out;
}

// Where an edit planned on the code page 936 form of a UTF-16 text falls in its units: the
// lines of both forms correspond one to one, as CR and LF convert to themselves and to nothing
// else; so do the '=' and the blanks after it that start a value.
std::pair<std::size_t, std::size_t> unitRange(std::u16string_view text, const Edit& edit) {
    if (edit.place == Edit::Place::End) return {text.size(), 0};
    LineWalker walker(text, 0);
    Line line;
    while (walker.next(line) && line.index < edit.line) continue;
    if (edit.place == Edit::Place::AfterLine) return {line.next, 0};
    const std::u16string_view content = text.substr(line.begin, line.end - line.begin);
    const std::size_t from = valueStart(content);
    return {line.begin + from, content.size() - from};
}

}  // namespace

IniFile::IniFile(std::string bytes) : bytes_(std::move(bytes)) {
    if (!bytes_.starts_with(kUtf16Mark)) return;
    utf16_ = true;
    decoded_ = platform::codePage936FromUtf16le(unitBytes(bytes_));
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
    const std::string_view text = readable();
    const Location found = locate(text, utf16_ ? 0 : textStart(text), section, key);
    if (!found.key) return std::nullopt;
    const Line& line = *found.key;
    const std::string_view content = text.substr(line.begin, line.end - line.begin);
    std::string_view value = text::trimBlanks(content.substr(valueStart(content)));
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

bool IniFile::canCarry(std::string_view value) const {
    if (value.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) {
        return false;
    }
    if (!utf16_) return true;
    const auto converted = platform::utf16leFromCodePage936(value);
    return converted && platform::codePage936FromUtf16le(*converted) == value;
}

void IniFile::setValue(std::string_view section, std::string_view key, std::string_view value) {
    if (!canCarry(value) || !canCarry(section) || !canCarry(key)) {
        throw std::invalid_argument(utf16_ ? "the UTF-16 INI text cannot carry this value or name"
                                           : "an INI value or name cannot hold NUL, CR or LF");
    }
    const std::string_view text = readable();
    const Edit edit = planEdit(text, utf16_ ? 0 : textStart(text), section, key, value);
    if (!utf16_) {
        bytes_.replace(edit.from, edit.length, edit.insert);
        return;
    }

    // Every piece of the insert passed canCarry, and what joins them is ASCII.
    const std::optional<std::string> insert = platform::utf16leFromCodePage936(edit.insert);
    if (!insert) throw std::invalid_argument("the UTF-16 INI text cannot carry this value");
    const auto [from, length] = unitRange(units(unitBytes(bytes_)), edit);
    std::string bytes = bytes_;
    bytes.replace(kUtf16Mark.size() + 2 * from, 2 * length, *insert);
    std::string decoded = platform::codePage936FromUtf16le(unitBytes(bytes));
    bytes_ = std::move(bytes);
    decoded_ = std::move(decoded);
}

}  // namespace settings
