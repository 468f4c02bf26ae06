#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

// The terminal's side of the program's text: the core's texts are code page 936 (GBK) bytes,
// the terminal speaks the locale's character set (UTF-8 when the locale names plain ASCII). The
// program's own messages need none of this: gettext gives them in the locale's character set.
class Terminal {
public:
    // Reads the character set from the locale; call setlocale(LC_CTYPE, "") first.
    Terminal();

    // GBK bytes as terminal text. Characters the terminal cannot show become '?'; control bytes
    // (a hostile reply's escape sequences, line breaks) are shown escaped, so that any text stays
    // on one line and cannot drive the terminal.
    std::string fromGbk(std::string_view gbk) const;

    // Terminal text as GBK bytes; nullopt when a character has no GBK form or the bytes are not
    // valid in the terminal's character set.
    std::optional<std::string> toGbk(std::string_view text) const;

    // Reads one line from standard input without its line end; nullopt at the end of input.
    // With echo false and a terminal on standard input, what is typed is not shown.
    static std::optional<std::string> readLine(bool echo);
    static bool inputIsTerminal();

    const std::string& charset() const { return charset_; }

private:
    std::string charset_;
};

// Writes all bytes of text to stream (standard output or standard error).
void print(std::FILE* stream, std::string_view text);

// At most limit bytes of a GBK text, cut at a character boundary, with "..." when cut.
std::string clip(std::string_view gbk, std::size_t limit);

}  // namespace cli
