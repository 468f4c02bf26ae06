/*
 * Feeds damaged or unusual Config.ini contents to loadSettings, then checks that saveSettings
 * still writes a file that reads back. Each BrokenCase builds its bytes through a function, so the
 * large inputs are made only when their case runs. The loader is expected to recover whatever
 * fields it can read and fall back to defaults for the rest. When the old file had no readable
 * DNSinfo section, the save must keep the old bytes in front and add to the end. A directory
 * standing at the file's path must also load as defaults.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "settings/Settings.h"
#include "support/TempDir.h"

namespace settings {
namespace {

// The fixed seed gives the same garbage on every run, so a failure reproduces.
std::string randomBytes(std::size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    return bytes;
}

// The big-endian form of the text: an FE FF mark, then a zero byte before each ASCII byte. Its
// case expects kDefaults, so this form is not read as settings.
std::string utf16be(std::string_view ascii) {
    std::string bytes = "\xFE\xFF";
    for (char c : ascii) bytes.append({'\0', c});
    return bytes;
}

// 100 MB of short lines, with the section only at the very end.
std::string hundredMegabytes() {
    std::string bytes;
    const std::string filler = "; filler line\r\n";
    bytes.reserve(100 * 1024 * 1024 + 64);
    while (bytes.size() < 100 * 1024 * 1024) bytes += filler;
    bytes += "[DNSinfo]\r\nUsername=found\r\n";
    return bytes;
}

// The values the loader falls back to for any field it cannot find.
const Fields kDefaults{kSampleHostName, "Username", "Password"};

struct BrokenCase {
    const char* name;
    std::function<std::string()> bytes;
    Fields expected;
    bool oldBytesStayInFront;  // no DNSinfo section: a save appends one
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class BrokenFile : public testing::TestWithParam<BrokenCase> {};

// Loads, saves over the same file, then loads again. Each case therefore checks both recovery from
// the broken bytes and that the save leaves a readable file in whatever form it kept.
TEST_P(BrokenFile, LoadsWhatCanBeReadAndSavesAfterwards) {
    TempDir dir;
    const std::string path = configPath(dir.path());
    const std::string old = GetParam().bytes();
    writeBytes(path, old);

    const Fields loaded = loadSettings(path);
    EXPECT_EQ(loaded.hostName, GetParam().expected.hostName);
    EXPECT_EQ(loaded.userName, GetParam().expected.userName);
    EXPECT_EQ(loaded.password, GetParam().expected.password);

    // A password of an even number of bytes: masked, it is code page 936 text, which a UTF-16
    // file can keep too.
    const Fields saved{"h", "u", "pw"};
    EXPECT_TRUE(saveSettings(path, saved));
    const std::string now = readBytes(path);
    if (GetParam().oldBytesStayInFront) {
        EXPECT_EQ(now.compare(0, old.size(), old), 0);
    }
    const Fields reloaded = loadSettings(path);
    EXPECT_EQ(reloaded.hostName, saved.hostName);
    EXPECT_EQ(reloaded.userName, saved.userName);
    EXPECT_EQ(reloaded.password, saved.password);
}

// NulBytes gives its text an explicit length so the embedded zero bytes survive, which a plain C
// string would stop at. The expected user name keeps its inner zero byte as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenFile,
    testing::Values(
        BrokenCase{"BinaryGarbage", [] { return randomBytes(256 * 1024); }, kDefaults, true},
        BrokenCase{"NulBytes",
                   [] { return std::string("[DNSinfo]\r\n\0\0\r\nUsername=a\0b\r\n\0", 29); },
                   {kSampleHostName, std::string("a\0b", 3), "Password"},
                   false},
        BrokenCase{"Utf8ByteOrderMark",
                   [] { return std::string("\xEF\xBB\xBF[DNSinfo]\r\nUsername=u\r\n"); },
                   {kSampleHostName, "u", "Password"},
                   false},
        BrokenCase{"Utf16Le",
                   [] { return utf16le(u"[DNSinfo]\r\nUsername=u\r\n"); },
                   {kSampleHostName, "u", "Password"},
                   false},
        BrokenCase{"Utf16Be", [] { return utf16be("[DNSinfo]\r\nUsername=u\r\n"); }, kDefaults,
                   true},
        BrokenCase{"SingleTenMegabyteLine",
                   [] { return "[DNSinfo]\r\nUsernameAll=" + std::string(10 * 1024 * 1024, 'h'); },
                   {std::string(10 * 1024 * 1024, 'h'), "Username", "Password"},
                   false},
        BrokenCase{
            "HundredMegabytes", hundredMegabytes, {kSampleHostName, "found", "Password"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A directory at the settings path cannot be read as a file, yet loading still yields the
// defaults, and loadService gives no update URL.
TEST(BrokenFile, DirectoryNamedConfigIniLoadsAsDefaults) {
    TempDir dir;
    const std::string path = configPath(dir.path());
    std::filesystem::create_directory(path);
    const Fields loaded = loadSettings(path);
    EXPECT_EQ(loaded.hostName, kSampleHostName);
    EXPECT_EQ(loaded.userName, "Username");
    EXPECT_EQ(loaded.password, "Password");
    EXPECT_FALSE(loadService(path).updateUrl);
}

}  // namespace
}  // namespace settings
