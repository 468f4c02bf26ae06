// The byte-wise text helpers that the INI reader, the cookie jar, the reply parser and the URL
// code share: bytes above 0x7F, as code page 936 text holds them, are never blanks or unreserved.
#include <gtest/gtest.h>

#include <string>

#include "text/Ascii.h"

namespace {

// One input with the expected result of each trim function, so both are checked against the same
// bytes.
struct TrimCase {
    std::string in;
    std::string blanks;   // trimBlanks
    std::string control;  // trimControl
};

TEST(Ascii, TrimsBlanksOrEveryControlByteAtTheEndsOnly) {
    // The rows keep the two sets apart: trimBlanks drops only space and tab and leaves CR and LF,
    // trimControl drops those and control bytes such as NUL and 0x01 but keeps 0x7F, and neither
    // touches the bytes A1 A1. Explicit lengths keep embedded NUL bytes inside the strings.
    const TrimCase cases[] = {
        {"", "", ""},
        {" \t ", "", ""},
        {"\t 10.0.0.1\r\n", "10.0.0.1\r\n", "10.0.0.1"},
        {" a b\t", "a b", "a b"},
        {std::string("\x01"
                     "1.2.3.4\x7f",
                     9),
         std::string("\x01"
                     "1.2.3.4\x7f",
                     9),
         "1.2.3.4\x7f"},
        {" \r\n", "\r\n", ""},
        {std::string("\0 x \0", 5), std::string("\0 x \0", 5), "x"},
        {"\xA1\xA1 \xA1\xA1", "\xA1\xA1 \xA1\xA1", "\xA1\xA1 \xA1\xA1"},  // a GBK full-width blank
    };
    for (const TrimCase& c : cases) {
        // PrintToString shows the failing input with its bytes escaped, since many inputs are
        // invisible.
        EXPECT_EQ(text::trimBlanks(c.in), c.blanks) << testing::PrintToString(c.in);
        EXPECT_EQ(text::trimControl(c.in), c.control) << testing::PrintToString(c.in);
    }
}

TEST(Ascii, PercentEncodesEveryByteOutsideTheUnreservedSet) {
    // Every reserved mark becomes %XX in upper case; the IPv6 row shows colons are encoded too,
    // and the last row that NUL, 0x7F and 0xFF each become three bytes.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b&c=d/e?f#g%h+", "a%20b%26c%3Dd%2Fe%3Ff%23g%25h%2B"},
        {"2001:db8::1", "2001%3Adb8%3A%3A1"},
        {"\xD6\xD0\xCE\xC4", "%D6%D0%CE%C4"},
        {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
    };
    for (const auto& [in, encoded] : cases) {
        EXPECT_EQ(text::percentEncode(in), encoded) << testing::PrintToString(in);
    }
    // Counting over all 256 byte values shows the set is exactly 26 upper and 26 lower letters, 10
    // digits and the four marks -._~, so no byte above 0x7F is in it.
    int unreserved = 0;
    for (int byte = 0; byte < 256; ++byte)
        unreserved += text::isUnreserved(static_cast<char>(byte));
    EXPECT_EQ(unreserved, 26 + 26 + 10 + 4);
}

TEST(Ascii, HexDigitsInEitherCase) {
    std::string out;
    // 0x00 gives two digits, so small values are zero-padded; without a case argument the digits
    // come out in upper case.
    text::appendHex(out, 0x00);
    text::appendHex(out, 0xAB);
    text::appendHex(out, 0xAB, text::HexCase::Lower);
    text::appendHex(out, 0x7F, text::HexCase::Lower);
    EXPECT_EQ(out, "00ABab7f");

    std::string digits;
    // Collecting every accepted byte shows exactly 22 hex digits, in byte order.
    for (int byte = 0; byte < 256; ++byte) {
        if (text::isHexDigit(static_cast<char>(byte))) digits += static_cast<char>(byte);
    }
    EXPECT_EQ(digits, "0123456789ABCDEFabcdef");
}

TEST(Ascii, AnyByteAbove7FIsNotAscii) {
    EXPECT_TRUE(text::isAscii(""));
    // The explicit length keeps the NUL inside the view: NUL and 0x7F still count as ASCII.
    EXPECT_TRUE(text::isAscii(std::string_view("a\0\x7F~", 4)));
    EXPECT_FALSE(text::isAscii("abc\x80"));
    EXPECT_FALSE(text::isAscii("\xD7\xB4 ok"));
}

}  // namespace
