/*
 * Checks that MaskText is a byte-for-byte mask that undoes itself, and that its output can still
 * be stored in an IniFile. The tests require that every byte changes, the length is kept,
 * printable ASCII maps to bytes of 0x80 and above, and every masked two-byte GB2312 character can
 * be carried.
 */
#include <gtest/gtest.h>

#include <string>

#include "settings/IniFile.h"
#include "settings/MaskText.h"

namespace settings {
namespace {

// Holds all 256 byte values once each, in order, so byte i has value i.
std::string everyByte() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}

TEST(MaskText, IsItsOwnInverseKeepsTheLengthAndChangesEveryByte) {
    const std::string all = everyByte();
    const std::string masked = MaskText(all);
    ASSERT_EQ(masked.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_NE(masked[i], all[i]) << "byte " << i;
    EXPECT_EQ(MaskText(masked), all);
    EXPECT_EQ(MaskText(""), "");
}

// 70000 exceeds 65535, the largest 16-bit value.
TEST(MaskText, WorksBeyondSixteenBitLengths) {
    const std::string longText(70000, 'p');
    const std::string masked = MaskText(longText);
    EXPECT_EQ(masked.size(), longText.size());
    EXPECT_EQ(MaskText(masked), longText);
}

TEST(MaskText, EveryPrintableAsciiByteMasksToABytePlainOnAnIniLine) {
    // Because every masked byte is 0x80 or above, none is a blank, quote, CR or LF, which is why
    // the expected line holds the masked bytes bare.
    for (char c = 0x20; c < 0x7F; ++c) {
        const std::string masked = MaskText(std::string(1, c));
        const unsigned char m = static_cast<unsigned char>(masked[0]);
        EXPECT_TRUE(m >= 0x80) << "'" << c << "' masks to " << int(m);
        // Not even quoting is needed: the value stands on the line exactly as masked.
        IniFile ini;
        ini.setValue("DnsInfo", "Password", masked + "x" + masked);
        EXPECT_EQ(ini.bytes(), "[DnsInfo]\r\nPassword=" + masked + "x" + masked + "\r\n");
    }
}

// Lead and trail bytes each run over 0xA1 to 0xFE, the GB2312 double-byte range. canCarry is
// called on an empty IniFile, so the check is against the byte text's rules.
TEST(MaskText, NoGb2312CharacterMasksToALineBreakingByte) {
    const IniFile ini;
    for (int lead = 0xA1; lead <= 0xFE; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            const std::string character{static_cast<char>(lead), static_cast<char>(trail)};
            ASSERT_TRUE(ini.canCarry(MaskText(character))) << lead << "," << trail;
        }
    }
}

}  // namespace
}  // namespace settings
