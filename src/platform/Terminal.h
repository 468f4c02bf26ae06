#pragma once

#include <optional>
#include <string>

namespace platform {

// The character set of the locale's LC_CTYPE as the C library names it (UTF-8 when the locale
// names plain ASCII, as the C locale does); call setlocale(LC_CTYPE, "") first.
std::string localeCharset();

// Whether standard input is a terminal (someone typing, not a pipe or a file).
bool inputIsTerminal();

// Reads one line from standard input without its line end (a trailing CR dropped too); nullopt
// at the end of input. With echo false and a terminal on standard input, what is typed is not
// shown, and an interrupt while reading turns the echo back on before the program dies of it.
std::optional<std::string> readInputLine(bool echo);

}  // namespace platform
