#pragma once

#include <optional>
#include <string>
#include <string_view>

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
// A text that starts with the UTF-16LE byte order mark (FF FE), as Notepad saves "Unicode", is
// UTF-16: it is read through its code page 936 form, with the same rules; a UTF-16 unit that has
// no code page 936 form reads as '?' (so a character beyond the BMP reads as "??"). Writing keeps
// it UTF-16LE, the mark and every unit not edited kept as they were. A trailing odd byte is no
// part of the text and stays at the end.
//
// Writing edits the text in memory, so several keys can be set and the result saved in one go:
// only the named key's line changes (its value is replaced, the bytes up to and including the
// '=' and the blanks after it stay); a missing key goes after the last key line of its section
// (right after the heading if it has none); a missing section goes at the end of the text, its
// heading as given. Every other byte stays as it was. New lines end in CRLF.
class IniFile {
public:
    IniFile() = default;
    explicit IniFile(std::string bytes);

    // The stored value, or nullopt when the section or the key is missing.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    std::string value(std::string_view section, std::string_view key,
                      std::string_view fallback) const;

    // Whether a value can be written so that value() gives it back as it was. NUL, CR and LF
    // cannot; blanks and quotes at the ends can, as the writer quotes such a value. In a UTF-16
    // text the value must also come back unchanged from code page 936 to UTF-16 and back: a byte
    // sequence that is no code page 936 text (a lead byte without its trail byte, say) cannot.
    bool canCarry(std::string_view value) const;

    // Throws std::invalid_argument when !canCarry(value), or when canCarry fails for the section
    // or the key name: the text is left as it was.
    void setValue(std::string_view section, std::string_view key, std::string_view value);

    const std::string& bytes() const { return bytes_; }

private:
    // The text the rules above are applied to: the bytes themselves, or the code page 936 form
    // of a UTF-16 text.
    std::string_view readable() const { return utf16_ ? std::string_view(decoded_) : bytes_; }

    std::string bytes_;
    bool utf16_ = false;
    std::string decoded_;  // of a UTF-16 text, without the mark
};

}  // namespace settings
