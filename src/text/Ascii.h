#pragma once

#include <string>
#include <string_view>

namespace text {

// Byte-wise ASCII helpers shared by the INI reader, the HTTP client and the updater. Bytes above
// 0x7F are never letters, digits or blanks here, so code page 936 text passes through them as
// opaque bytes.

enum class HexCase { Upper, Lower };

// Appends the two hexadecimal digits of byte, high digit first.
void appendHex(std::string& out, unsigned char byte, HexCase letters = HexCase::Upper);

bool isHexDigit(char c);

// 'A' to 'Z' as 'a' to 'z'; every other byte as it is.
char asciiLower(char c);
std::string asciiLower(std::string_view text);
// Equal but for the letter case of ASCII letters.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Whether no byte is above 0x7F: text that reads the same in code page 936, UTF-8 and Latin-1.
bool isAscii(std::string_view bytes);

// RFC 3986 unreserved: ASCII letters, digits, '-', '.', '_' and '~'.
bool isUnreserved(char c);

// Without the blanks (space and tab) at either end.
std::string_view trimBlanks(std::string_view text);

// Without every byte of value 0x20 or less at either end: blanks, line ends and other control
// bytes that a pasted or typed address may carry.
std::string_view trimControl(std::string_view text);

// Every byte outside the unreserved set as %XX, upper-case hex.
std::string percentEncode(std::string_view text);

}  // namespace text
