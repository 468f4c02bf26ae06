/*
 * Pins down how IniFile reads, writes and refuses values in INI text held as raw bytes or as
 * UTF-16LE. Reading follows the rules the case names spell out: names ignore letter case, blanks
 * are trimmed, one pair of enclosing quotes is removed, the first duplicate wins, and any line
 * ending is accepted. Writing changes only the first matching key of the first matching section; a
 * missing key goes after that section's last key line, a missing section is appended, and every
 * other byte is kept. canCarry says beforehand whether a value would read back, and setValue
 * throws std::invalid_argument on whatever it refuses, leaving the text untouched.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "settings/IniFile.h"
#include "support/TempDir.h"

namespace settings {
namespace {

// The UTF-8 byte order mark; reading skips it before the first heading, and writing keeps it in
// front.
const std::string kBom = "\xEF\xBB\xBF";

struct ReadCase {
    const char* name;
    std::string text;
    // std::nullopt means the key must be missing, which these tests keep distinct from an empty
    // value.
    std::optional<std::string> expected;  // of key Username in section DNSinfo
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class IniReading : public testing::TestWithParam<ReadCase> {};

// Every case looks up key Username in section DNSinfo, so the cases vary only the text around that
// key.
TEST_P(IniReading, FindsTheValueAsWindowsWould) {
    const IniFile ini(GetParam().text);
    EXPECT_EQ(ini.value("DNSinfo", "Username"), GetParam().expected);
}

// Worked example, BlanksAroundNamesAndValueIgnored: "  [DNSinfo] " still opens the section, "
// \tUsername \t" matches the key, and "  a b \t" trims to "a b", keeping the inner blank. In
// OnlyOnePairOfQuotesRemoved, ""x"" reads as "x" with its quotes, because only the outer pair is
// stripped.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniReading,
    testing::Values(
        ReadCase{"NamesIgnoreLetterCase", "[dnsINFO]\r\nUSERNAME=a\r\n", "a"},
        ReadCase{"BlanksAroundNamesAndValueIgnored", "  [DNSinfo] \r\n \tUsername \t=  a b \t\r\n",
                 "a b"},
        ReadCase{"DoubleQuotesRemovedBlanksInsideKept", "[DNSinfo]\r\nUsername= \" a b \" \r\n",
                 " a b "},
        ReadCase{"SingleQuotesRemoved", "[DNSinfo]\r\nUsername='x'\r\n", "x"},
        ReadCase{"OnlyOnePairOfQuotesRemoved", "[DNSinfo]\r\nUsername=\"\"x\"\"\r\n", "\"x\""},
        ReadCase{"MismatchedQuotesKept", "[DNSinfo]\r\nUsername=\"x'\r\n", "\"x'"},
        ReadCase{"LoneQuoteKept", "[DNSinfo]\r\nUsername=\"\r\n", "\""},
        ReadCase{"QuotesNotAtBothEndsKept", "[DNSinfo]\r\nUsername=a\"b\"\r\n", "a\"b\""},
        ReadCase{"CommentLinesIgnored",
                 "[DNSinfo]\r\n;Username=c\r\n  ; Username=d\r\nUsername=a\r\n", "a"},
        ReadCase{"CommentedHeadingIsNoSection", ";[DNSinfo]\r\nUsername=a\r\n", std::nullopt},
        ReadCase{"NoInlineComments", "[DNSinfo]\r\nUsername=a ;b\r\n", "a ;b"},
        ReadCase{"ValueHoldsEquals", "[DNSinfo]\r\nUsername==a=b\r\n", "=a=b"},
        ReadCase{"FirstDuplicateKeyCounts", "[DNSinfo]\r\nUsername=a\r\nusername=b\r\n", "a"},
        ReadCase{"FirstDuplicateSectionCounts",
                 "[DNSinfo]\r\nUsername=a\r\n[DNSinfo]\r\nUsername=b\r\n", "a"},
        ReadCase{"KeyOnlyInSecondDuplicateSectionIsMissing",
                 "[DNSinfo]\r\nOther=a\r\n[dnsinfo]\r\nUsername=b\r\n", std::nullopt},
        ReadCase{"EmptyText", "", std::nullopt},
        ReadCase{"MissingSection", "[Other]\r\nUsername=a\r\n", std::nullopt},
        ReadCase{"MissingKey", "[DNSinfo]\r\nUser=a\r\nUsernames=b\r\n", std::nullopt},
        ReadCase{"KeyBeforeAnyHeadingIsNoPartOfTheSection", "Username=a\r\n[DNSinfo]\r\n",
                 std::nullopt},
        ReadCase{"KeyOfTheNextSectionNotRead", "[DNSinfo]\r\n[Other]\r\nUsername=a\r\n",
                 std::nullopt},
        ReadCase{"LineWithoutEqualsIgnored", "[DNSinfo]\r\nUsername\r\nUsername=a\r\n", "a"},
        ReadCase{"EmptyValueIsEmptyNotMissing", "[DNSinfo]\r\nUsername=\r\n", ""},
        ReadCase{"BlankValueIsEmpty", "[DNSinfo]\r\nUsername=  \t\r\n", ""},
        ReadCase{"QuotedEmptyValue", "[DNSinfo]\r\nUsername=''\r\n", ""},
        ReadCase{"LfLineEnds", "[Other]\nUsername=x\n[DNSinfo]\nUsername=a\nb=c\n", "a"},
        ReadCase{"CrLineEnds", "[Other]\rUsername=x\r[DNSinfo]\rUsername=a\rb=c\r", "a"},
        ReadCase{"MixedLineEnds", "[Other]\r\nUsername=x\r[DNSinfo]\nUsername=a\r\n", "a"},
        ReadCase{"NoFinalLineEnd", "[DNSinfo]\r\nUsername=a", "a"},
        ReadCase{"ByteOrderMarkBeforeTheFirstHeading", kBom + "[DNSinfo]\r\nUsername=a\r\n", "a"},
        ReadCase{"GbkBytesPassUnconverted", "[DNSinfo]\r\nUsername=张三 李四\r\n", "张三 李四"},
        // A heading needs its ']'; a line that only opens with '[' belongs to the section above.
        ReadCase{"UnclosedHeadingBeforeTheRealOneIsNoSection",
                 "[DNSinfo\r\nUsername=stale\r\n[DNSinfo]\r\nUsername=a\r\n", "a"},
        ReadCase{"LinesOpeningWithABracketKeepTheSectionGoing",
                 "[DNSinfo]\r\n[x=1\r\n  [note\r\nUsername=a\r\n", "a"},
        ReadCase{"OnlyAnUnclosedHeading", "[DNSinfo\r\nUsername=a\r\n", std::nullopt},
        ReadCase{"Utf16LeReadAsCodePage936",
                 utf16le(u"[Other]\r\nUsername=x\r\n[dnsinfo]\r\nUsername = 张三 李四 \r\n"),
                 "张三 李四"},
        // Each UTF-16 unit without a code page 936 form, half a surrogate pair included.
        ReadCase{"Utf16LeUnitsWithoutCodePage936FormReadAsQuestionMarks",
                 utf16le(u"[DNSinfo]\nUsername=a한b😀c\xD800\n"), "a?b??c?"}),
    [](const auto& info) { return std::string(info.param.name); });

// value is the Password to write, and after is the exact text expected once it is written.
struct WriteCase {
    const char* name;
    std::string before;
    std::string value;  // of key Password in section DnsInfo
    std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class IniWriting : public testing::TestWithParam<WriteCase> {};

// The key is written under "DnsInfo" and read back under "DNSinfo", so each case also checks that
// the written key is found again regardless of letter case.
TEST_P(IniWriting, ChangesOnlyTheNamedKey) {
    IniFile ini(GetParam().before);
    ini.setValue("DnsInfo", "Password", GetParam().value);
    EXPECT_EQ(ini.bytes(), GetParam().after);
    EXPECT_EQ(ini.value("DNSinfo", "Password"), GetParam().value);
}

// Worked example, MissingKeyGoesAfterTheLastKeyLine: the section's last key line is b=2, so
// Password=p goes straight after it, ahead of the blank line and the comment that lead into
// [Other]. An inserted line always ends in CR LF, whatever the text around it uses, and a last
// line with no line end first gets CR LF. A value with blanks at either end, or wrapped in a
// matching pair of quotes, is written inside double quotes, so reading strips only the added pair.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWriting,
    testing::Values(
        WriteCase{"NewText", "", "p", "[DnsInfo]\r\nPassword=p\r\n"},
        WriteCase{"ReplacedInPlaceKeepingSpellingBlanksAndLineEnds",
                  "[dnsinfo]\n  PASSWORD = old value \n; note\n[Other]\nPassword=x\n", "new",
                  "[dnsinfo]\n  PASSWORD = new\n; note\n[Other]\nPassword=x\n"},
        WriteCase{"OnlyTheFirstDuplicateKeyReplaced", "[DnsInfo]\r\nPassword=a\r\nPassword=b\r\n",
                  "c", "[DnsInfo]\r\nPassword=c\r\nPassword=b\r\n"},
        WriteCase{
            "MissingKeyGoesAfterTheLastKeyLine",
            "[DnsInfo]\r\na=1\r\n; note\r\nb=2\r\n\r\n; about Other\r\n[Other]\r\nk=v\r\n", "p",
            "[DnsInfo]\r\na=1\r\n; note\r\nb=2\r\nPassword=p\r\n\r\n; about Other\r\n[Other]\r\n"
            "k=v\r\n"},
        WriteCase{"MissingKeyInASectionWithoutKeysGoesAfterTheHeading",
                  "[DNSINFO]\n\n[Other]\nk=v\n", "p", "[DNSINFO]\nPassword=p\r\n\n[Other]\nk=v\n"},
        WriteCase{"MissingKeyAfterALastLineWithoutLineEnd", "[DnsInfo]\nb=2", "p",
                  "[DnsInfo]\nb=2\r\nPassword=p\r\n"},
        WriteCase{"KeyOfAnotherSectionNotTouched", "; top\r\n[Other]\r\nPassword=x\r\n", "p",
                  "; top\r\n[Other]\r\nPassword=x\r\n[DnsInfo]\r\nPassword=p\r\n"},
        WriteCase{"MissingSectionAfterALastLineWithoutLineEnd", "[Other]\nk=v", "p",
                  "[Other]\nk=v\r\n[DnsInfo]\r\nPassword=p\r\n"},
        WriteCase{"SecondDuplicateSectionNotTouched",
                  "[DnsInfo]\r\na=1\r\n[DnsInfo]\r\nPassword=old\r\n", "p",
                  "[DnsInfo]\r\na=1\r\nPassword=p\r\n[DnsInfo]\r\nPassword=old\r\n"},
        WriteCase{"CrOnlyLineEndsKept", "[DnsInfo]\rPassword=old\r[Other]\r", "p",
                  "[DnsInfo]\rPassword=p\r[Other]\r"},
        WriteCase{"MissingKeyAfterATextEndingInABareCr", "[DnsInfo]\r", "p",
                  "[DnsInfo]\rPassword=p\r\n"},
        WriteCase{"ByteOrderMarkKept", kBom + "[DnsInfo]\r\nPassword=old\r\n", "p",
                  kBom + "[DnsInfo]\r\nPassword=p\r\n"},
        WriteCase{"ByteOrderMarkAloneNeedsNoLineEnd", kBom, "p",
                  kBom + "[DnsInfo]\r\nPassword=p\r\n"},
        WriteCase{"EmptyValue", "[DnsInfo]\r\nPassword=old\r\n", "", "[DnsInfo]\r\nPassword=\r\n"},
        WriteCase{"BlanksAtTheEndsAreQuoted", "", " a b\t", "[DnsInfo]\r\nPassword=\" a b\t\"\r\n"},
        WriteCase{"EnclosingQuotesAreQuoted", "", "'a'", "[DnsInfo]\r\nPassword=\"'a'\"\r\n"},
        WriteCase{"QuoteAtOneEndNeedsNoQuoting", "", "\"a", "[DnsInfo]\r\nPassword=\"a\r\n"},
        WriteCase{"LongValueNotCut", "", std::string(100000, 'x'),
                  "[DnsInfo]\r\nPassword=" + std::string(100000, 'x') + "\r\n"},
        WriteCase{"OnlyAnUnclosedHeadingGetsAProperSection", "[DnsInfo\r\nPassword=old\r\n", "p",
                  "[DnsInfo\r\nPassword=old\r\n[DnsInfo]\r\nPassword=p\r\n"},
        // A UTF-16 text stays UTF-16, and the units without a code page 936 form stay as they were.
        WriteCase{"Utf16LeValueReplaced",
                  utf16le(u"[dnsinfo]\r\nPassword = 旧 \r\n; 한😀\xD800\r\n[Other]\r\nk=v"),
                  "新密码",
                  utf16le(u"[dnsinfo]\r\nPassword = 新密码\r\n; 한😀\xD800\r\n[Other]\r\nk=v")},
        WriteCase{"Utf16LeMissingKeyAfterTheLastKeyLine", utf16le(u"[DnsInfo]\n한=😀\n\n[Other]\n"),
                  " 密 ", utf16le(u"[DnsInfo]\n한=😀\nPassword=\" 密 \"\r\n\n[Other]\n")},
        WriteCase{"Utf16LeMissingSectionAfterALastLineWithoutLineEnd", utf16le(u"[Other]\r\nk=😀"),
                  "p", utf16le(u"[Other]\r\nk=😀\r\n[DnsInfo]\r\nPassword=p\r\n")},
        WriteCase{"Utf16LeMarkAlone", utf16le(u""), "p", utf16le(u"[DnsInfo]\r\nPassword=p\r\n")},
        WriteCase{"Utf16LeOddLastByteStaysLast", utf16le(u"[Other]\r\n") + "x", "p",
                  utf16le(u"[Other]\r\n[DnsInfo]\r\nPassword=p\r\n") + "x"}),
    [](const auto& info) { return std::string(info.param.name); });

// Starting from empty text, the first setValue writes the heading, and each later key in the same
// section goes after the last key line, so keys appear in call order.
TEST(IniFile, NewTextHoldsTheHeadingThenTheKeysInTheOrderWritten) {
    IniFile ini;
    ini.setValue("DnsInfo", "UsernameAll", "h");
    ini.setValue("DnsInfo", "Username", "u");
    ini.setValue("DnsInfo", "Password", "p");
    EXPECT_EQ(ini.bytes(), "[DnsInfo]\r\nUsernameAll=h\r\nUsername=u\r\nPassword=p\r\n");
}

// In a byte text, a zero byte, CR or LF would end or split the line and is refused, while any
// other byte passes. A UTF-16 text also refuses bytes that do not form complete code page 936
// text, such as a lead byte with no trail byte. A refused value, section name or key name throws
// and leaves the bytes as they were.
TEST(IniFile, RefusesValuesThatWouldNotReadBack) {
    const std::string bytes = "[DnsInfo]\r\nPassword=old\r\n";
    const std::string unicode = utf16le(u"[DnsInfo]\r\nPassword=old\r\n");
    // text refers to the two strings above, and both outlive the loop.
    const struct {
        const std::string& text;
        std::string value;
        bool carried;
    } cases[] = {
        {bytes, std::string("a\0b", 3), false},
        {bytes, "a\rb", false},
        {bytes, "a\nb", false},
        {bytes, "\xE6", true},  // no code page 936 text, but bytes pass as they are
        {unicode, "a\nb", false},
        {unicode, "a\xE6", false},   // a lead byte without its trail byte
        {unicode, "\xFFpw", false},  // no code page 936 byte at all
        {unicode, "张三 pass", true},
    };
    for (const auto& c : cases) {
        IniFile ini(c.text);
        EXPECT_EQ(ini.canCarry(c.value), c.carried) << testing::PrintToString(c.value);
        // Values that can be carried are not written here; the round-trip test below covers them.
        if (c.carried) continue;
        EXPECT_THROW(ini.setValue("DnsInfo", "Password", c.value), std::invalid_argument);
        EXPECT_EQ(ini.bytes(), c.text);
    }

    // Section and key names go through the same check as values, so a lone lead byte in either one
    // is refused.
    IniFile ini(unicode);
    EXPECT_THROW(ini.setValue("DnsInfo\xE6", "Password", "p"), std::invalid_argument);
    EXPECT_THROW(ini.setValue("DnsInfo", "Pass\xE6", "p"), std::invalid_argument);
    EXPECT_EQ(ini.bytes(), unicode);
}

// Whatever the writer accepts, the reader gives back, and the neighbouring keys stay as they were.
// A byte text accepts every value here; a UTF-16 text refuses some, and those leave it as it was.
TEST(IniFile, EveryCarriableValueReadsBackAsWritten) {
    // Password sits between neighbours whose values need trimming and unquoting, so a write that
    // disturbed the neighbouring lines would show up in their read-back.
    const std::u16string text = u"[dnsinfo]\r\nBefore= b \r\nPassword=old\r\nAfter='a'";
    // Blanks, quotes, '=', ';' and brackets probe the writer's quoting and the reader's line
    // parsing. The high bytes give values that a UTF-16 text may refuse.
    const std::string alphabet = " \t\"'=;[]a\x80\xA7\xFF";
    for (const bool utf16 : {false, true}) {
        // The byte form narrows each UTF-16 unit to one byte, which loses nothing because the text
        // is plain ASCII.
        const std::string before = utf16 ? utf16le(text) : std::string(text.begin(), text.end());
        // The fixed seed makes the 3000 values the same on every run.
        std::mt19937 random(20240601);
        int carried = 0;
        for (int round = 0; round < 3000; ++round) {
            std::string value;
            // Lengths run from 0 to 6, so empty values are among those tried.
            const auto length = random() % 7;
            for (unsigned i = 0; i < length; ++i) value += alphabet[random() % alphabet.size()];
            IniFile ini(before);
            // Odd rounds overwrite the existing Password and even rounds add a missing key, New,
            // so both replacement in place and insertion are covered.
            const char* key = round % 2 ? "Password" : "New";
            if (!ini.canCarry(value)) {
                // Only the UTF-16 text may refuse a value. No byte of the alphabet is a zero byte,
                // CR or LF, so the byte text must carry every value.
                ASSERT_TRUE(utf16) << testing::PrintToString(value);
                EXPECT_THROW(ini.setValue("DnsInfo", key, value), std::invalid_argument);
                EXPECT_EQ(ini.bytes(), before);
                continue;
            }
            ++carried;
            ini.setValue("DnsInfo", key, value);
            ASSERT_EQ(ini.value("DnsInfo", key), value) << "written as: " << ini.bytes();
            EXPECT_EQ(ini.value("DnsInfo", "Before"), "b");
            EXPECT_EQ(ini.value("DnsInfo", "After"), "a");
        }
        // At least 1000 of the 3000 rounds must be carried, so a writer that refused most values
        // cannot pass by refusing.
        EXPECT_GT(carried, 1000) << "UTF-16: " << utf16;
    }
}

}  // namespace
}  // namespace settings
