// Code page 936 to and from UTF-16LE and UTF-8, as the INI file and the terminal need it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/Codepage.h"

namespace {

// UTF-16LE bytes of the units, without a byte order mark.
std::string le(std::u16string_view units) {
    // Each unit becomes two bytes, low byte first: u'a', which is 0x0061, gives "a" followed by a
    // zero byte.
    std::string bytes;
    for (const char16_t unit : units) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// name becomes the instance name through the lambda passed to INSTANTIATE_TEST_SUITE_P. The other
// two fields are the input as UTF-16LE and the expected code page 936 bytes.
struct FromUtf16Case {
    const char* name;
    std::string utf16le;
    std::string gbk;
};

class FromUtf16 : public testing::TestWithParam<FromUtf16Case> {};

TEST_P(FromUtf16, EveryUnitWithoutAFormIsOneQuestionMark) {
    EXPECT_EQ(platform::codePage936FromUtf16le(GetParam().utf16le), GetParam().gbk);
}

// The cases cover the empty text, unpaired surrogates both in the middle and at the end, a
// trailing odd byte that is dropped, and 5000 units with no form, which run through many pieces.
INSTANTIATE_TEST_SUITE_P(
    Texts, FromUtf16,
    testing::Values(FromUtf16Case{"Empty", "", ""},
                    FromUtf16Case{"AsciiAndChinese", le(u"a张三 b"), "a\xD5\xC5\xC8\xFD b"},
                    FromUtf16Case{"EuroSignOfTheCodePage", le(u"\u20AC"), "\x80"},
                    FromUtf16Case{"HangulHasNoForm", le(u"a한b"), "a?b"},
                    FromUtf16Case{"PairBeyondTheBmpIsTwoUnits", le(u"😀"), "??"},
                    FromUtf16Case{"LoneHighSurrogate",
                                  le(u"a\xD800"
                                     u"b"),
                                  "a?b"},
                    FromUtf16Case{"LoneLowSurrogate",
                                  le(u"a\xDC00"
                                     u"b"),
                                  "a?b"},
                    FromUtf16Case{"HighSurrogateLast", le(u"a\xD800"), "a?"},
                    FromUtf16Case{"OddByteIsNoUnit", le(u"ab") + "x", "ab"},
                    // Conversion goes in pieces; a pair across a piece's end is still one pair.
                    FromUtf16Case{"PairAcrossPieces", le(std::u16string(127, u'x') + u"😀张"),
                                  std::string(127, 'x') + "??\xD5\xC5"},
                    FromUtf16Case{"LongTextWithoutForms", le(std::u16string(5000, u'한')),
                                  std::string(5000, '?')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Codepage, GbkTextRoundTripsThroughUtf16AndUtf8) {
    const std::string gbk = "a\xD5\xC5\xC8\xFD \x80 [DnsInfo]\r\n" + std::string(600, '\xB0') + "x";
    const auto utf16 = platform::utf16leFromCodePage936(gbk.substr(0, gbk.size() - 1));
    // Every conversion here must succeed, so ASSERT_TRUE stops the test before an empty optional
    // is dereferenced.
    ASSERT_TRUE(utf16);
    EXPECT_EQ(platform::codePage936FromUtf16le(*utf16), gbk.substr(0, gbk.size() - 1));

    const auto utf8 = platform::utf8FromCodePage936("\xD5\xC5\xC8\xFD \x80");
    ASSERT_TRUE(utf8);
    EXPECT_EQ(*utf8, "张三 €");
    EXPECT_EQ(platform::codePage936FromUtf8(*utf8), "\xD5\xC5\xC8\xFD \x80");
}

TEST(Codepage, BytesThatAreNoTextOfTheirCharacterSetGiveNothing) {
    // A lead byte without its trail byte, at the end and before a line end; 0xFF is no lead byte.
    for (const std::string gbk : {"a\xD5", "\xD5\n", "\xFF"}) {
        // Invalid input gives nullopt in both directions, never a partly converted string.
        EXPECT_EQ(platform::utf16leFromCodePage936(gbk), std::nullopt) << gbk;
        EXPECT_EQ(platform::utf8FromCodePage936(gbk), std::nullopt) << gbk;
    }
    EXPECT_EQ(platform::codePage936FromUtf8("\xC3("), std::nullopt);  // broken UTF-8
    EXPECT_EQ(platform::codePage936FromUtf8("한"), std::nullopt);     // no form in code page 936
}

TEST(Codepage, AConversionHandsBadSequencesToItsCaller) {
    const platform::CharsetConversion toUtf8("UTF-8", "GBK");
    ASSERT_TRUE(toUtf8.ok());
    std::string seen;
    // The handler receives the output so far and the rest of the input from the bad byte on, here
    // "\xFF" followed by "b". It appends a replacement and returns how many bytes to skip, so
    // after skipping 1 byte the "b" still converts.
    const auto out = toUtf8(
        "a\xD5\xC5\xFF"
        "b",
        [&](std::string& o, std::string_view bad) {
            seen = std::string(bad);
            o += "<?>";
            return std::size_t(1);
        });
    EXPECT_EQ(out, "a张<?>b");
    EXPECT_EQ(seen,
              "\xFF"
              "b");
    // A handler that returns 0 skips nothing, and the conversion gives nullopt.
    EXPECT_EQ(toUtf8("\xFF", [](std::string&, std::string_view) { return std::size_t(0); }),
              std::nullopt);

    const platform::CharsetConversion unknown("UTF-8", "NO-SUCH-CHARSET");
    // For a charset the converter does not know, ok() is false, and every call gives nullopt even
    // with a handler that would skip bytes.
    EXPECT_FALSE(unknown.ok());
    EXPECT_EQ(unknown("a", [](std::string&, std::string_view) { return std::size_t(1); }),
              std::nullopt);
}

}  // namespace
