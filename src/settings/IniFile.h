#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace settings {

// An INI text held as bytes (code page 936 passes through unconverted), read and edited the way
// Windows' profile-string functions treat such files, so that hand-written and Windows-written
// files read alike.
//
// Reading: section and key names match without regard to ASCII letter case; blanks and tabs
// around names and values are ignored; one pair of matching enclosing quotes (" or ') is removed
// from a value; a line whose first non-blank byte is ';' is a comment; a line whose first
// non-blank byte is '[' is a section heading only when a ']' follows later on the line (the last
// one closes the name), otherwise it is an ordinary line of the section it stands in; only the
// first of duplicate sections or keys counts; CRLF, LF and CR all end a line, and the last line
// needs no line end. A UTF-8 byte order mark before the first line is skipped (and kept on
// writing).
//
// Writing edits the text in memory, so several keys can be set and the result saved in one go:
// only the named key's line changes (its value is replaced, the bytes up to and including the
// '=' and the blanks after it stay); a missing key goes after the last key line of its section
// (right after the heading if it has none); a missing section goes at the end of the text, its
// heading as given. Every other byte stays as it was. New lines end in CRLF.
class IniFile {
public:
    IniFile() = default;
    explicit IniFile(std::string bytes) : text_(std::move(bytes)) {}

    // The stored value, or nullopt when the section or the key is missing.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    std::string value(std::string_view section, std::string_view key,
                      std::string_view fallback) const;

    // Whether a value can be written so that value() gives it back as it was. NUL, CR and LF
    // cannot; blanks and quotes at the ends can, as the writer quotes such a value.
    static bool canCarry(std::string_view value);

    // Throws std::invalid_argument when !canCarry(value): the text is left as it was.
    void setValue(std::string_view section, std::string_view key, std::string_view value);

    const std::string& bytes() const { return text_; }

private:
    std::string text_;
};

}  // namespace settings
