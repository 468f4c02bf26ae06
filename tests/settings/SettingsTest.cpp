/*
 * Exercises the settings store against real files in a fresh temporary directory. It covers the
 * defaults when no file exists, the exact bytes of a first save, round trips of varied fields, and
 * saves over fixture files. It also covers the [Service] keys and fields that cannot be stored.
 * Each SettingsFile test gets its own TempDir and the Config.ini path that configPath gives for
 * it. Expected file text builds the password line with MaskText, so these tests never spell out
 * stored password bytes. Parameterised suites print only a case name, and their generators use it
 * as the test name.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings/Settings.h"
#include "support/TempDir.h"

namespace settings {

// Declared in namespace settings so gtest finds it by argument-dependent lookup for Fields; each
// field is cut to 40 characters so the 100 KiB round-trip case still prints a readable failure.
void PrintTo(const Fields& f, std::ostream* os) {
    *os << "{" << testing::PrintToString(f.hostName.substr(0, 40)) << ", "
        << testing::PrintToString(f.userName.substr(0, 40)) << ", "
        << testing::PrintToString(f.password.substr(0, 40)) << "}";
}

namespace {

namespace fs = std::filesystem;

// Directory of the .ini fixtures; the tests append "/<name>.ini" to it.
const std::string kFixtures = DALVANE_SETTINGS_FIXTURES;

// Returns the permission bits including setuid, setgid and sticky (mask 07777), dropping the
// file-type bits, so the result compares directly with a mode such as 0640; a failed stat is
// reported with the path.
unsigned modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// path is declared after dir and so is initialised after it, from the directory dir has just
// created; swapping the two members would read an unconstructed TempDir.
class SettingsFile : public testing::Test {
protected:
    TempDir dir;
    const std::string path = configPath(dir.path());
};

// Loading from a missing file must give the defaults and all-empty service settings, and neither
// load may create the file.
TEST_F(SettingsFile, FirstStartGivesTheDefaultsAndCreatesNothing) {
    // configPath joins "Config.ini" straight onto dir.path(), so that path already ends in a
    // separator.
    EXPECT_EQ(path, dir.path() + "Config.ini");
    EXPECT_EQ(loadSettings(path), (Fields{kSampleHostName, "Username", "Password"}));
    const ServiceSettings service = loadService(path);
    EXPECT_FALSE(service.updateUrl);
    EXPECT_FALSE(service.echoUrl);
    EXPECT_FALSE(service.echoUrl6 || service.ipv4 || service.ipv6 || service.ipv6Style ||
                 service.provider);
    EXPECT_TRUE(dir.entries().empty());
}

TEST_F(SettingsFile, FirstSaveWritesTheHeadingAndTheThreeKeysInCrlfLines) {
    // The host and user name are stored as given, non-ASCII bytes included; only the password goes
    // through MaskText.
    EXPECT_TRUE(saveSettings(path, {"home.dalvane.example", "张三", "pw"}));
    EXPECT_EQ(readBytes(path),
              "[DnsInfo]\r\nUsernameAll=home.dalvane.example\r\nUsername=张三\r\n"
              "Password=" +
                  MaskText("pw") + "\r\n");
    // Only Config.ini may remain after a save, so no temporary or backup file is left behind.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"Config.ini"});
}

struct RoundTripCase {
    const char* name;
    Fields fields;
};

// Prints only the case name, so the 100 KiB case does not flood the output.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class RoundTrip : public SettingsFile, public testing::WithParamInterface<RoundTripCase> {};

// Saves twice: first into a new file, then over one already holding different values, so the path
// that rewrites existing keys is checked as well as the path that creates them.
TEST_P(RoundTrip, SavedFieldsLoadBackUnchanged) {
    const Fields& fields = GetParam().fields;
    ASSERT_TRUE(saveSettings(path, fields));
    EXPECT_EQ(loadSettings(path), fields);
    // And again over a file that already holds other values.
    ASSERT_TRUE(saveSettings(path, {"other.dalvane.example", "other", "other"}));
    ASSERT_TRUE(saveSettings(path, fields));
    EXPECT_EQ(loadSettings(path), fields);
}

// Each case name becomes the test name through the generator lambda, so names must stay valid
// gtest identifiers. The masked-password cases hand MaskText output to saveSettings as plain text,
// so the stored form is the bytes given to MaskText.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoundTrip,
    testing::Values(
        RoundTripCase{"Ascii", {"myhost.dalvane.example", "alice", "s3cret!"}},
        RoundTripCase{"ChineseGbk", {"家里.dalvane.example", "张三", "秘密pass"}},
        RoundTripCase{"EmptyPassword", {"host", "user", ""}},
        RoundTripCase{"AllEmpty", {"", "", ""}},
        RoundTripCase{"HundredKilobytesEach",
                      {std::string(100 * 1024, 'h'), std::string(100 * 1024, 'u'),
                       std::string(100 * 1024, 'p')}},
        RoundTripCase{"BlanksAndQuotesAtTheEnds", {" host ", "'user'", "\"pass\""}},
        // Masked, these have blanks or quotes at their ends: they go into the file quoted.
        RoundTripCase{"MaskedPasswordWithBlanksAtTheEnds", {"h", "u", MaskText(" \"x' ")}},
        RoundTripCase{"MaskedPasswordInQuotes", {"h", "u", MaskText("'") + "x" + MaskText("'")}}),
    [](const auto& info) { return std::string(info.param.name); });

// windows.ini and windows_utf16.ini hold the same settings in two encodings. Both must give the
// same three fields and the same UpdateUrl from their service section.
TEST(WindowsFile, LoadsWithItsHeadingInAnyLetterCase) {
    for (const std::string name : {"windows", "windows_utf16"}) {
        SCOPED_TRACE(name);
        const std::string path = kFixtures + "/" + name + ".ini";
        EXPECT_EQ(loadSettings(path), (Fields{"家里.dalvane.example", "张三", "秘密pass"}));
        const ServiceSettings service = loadService(path);
        EXPECT_EQ(service.updateUrl, "http://127.0.0.1:8080/dyndns/update");
        EXPECT_FALSE(service.echoUrl);  // commented out
    }

    // partial.ini gives only a host name; user name and password come back as the default strings.
    EXPECT_EQ(loadSettings(kFixtures + "/partial.ini"),
              (Fields{"old.dalvane.example", "Username", "Password"}));
}

class WindowsFileSave : public SettingsFile, public testing::WithParamInterface<const char*> {};

// Copies a fixture into the temp directory, saves new fields, and compares byte for byte with the
// matching .saved.ini file. Everything but the stored keys, including the encoding, must come out
// unchanged.
TEST_P(WindowsFileSave, KeepsEveryOtherByte) {
    const std::string name = GetParam();
    writeBytes(path, readBytes(kFixtures + "/" + name + ".ini"));
    EXPECT_TRUE(saveSettings(path, {"new.dalvane.example", "李四", "new secret"}));
    EXPECT_EQ(readBytes(path), readBytes(kFixtures + "/" + name + ".saved.ini"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WindowsFileSave,
                         testing::Values("windows", "windows_utf16", "partial"),
                         [](const auto& info) { return std::string(info.param); });

// The section heading and key names differ in letter case from the ones the program writes. Blanks
// around '=' and at the value's end are dropped, surrounding double quotes are removed, and no
// value is checked for meaning. An empty value ("ECHOURL6=") gives an empty string, while an
// absent key (UpdateUrl) gives no value.
TEST_F(SettingsFile, ServiceSectionKeysAreReadAsWrittenWhateverTheyHold) {
    writeBytes(path,
               "[DnsInfo]\r\nUsernameAll=h\r\n[service]\r\nechourl = not a url \r\n"
               "ECHOURL6=\r\nipv4=OFF\r\nIPv6 = interface: 网卡\r\nipv6style=\"both\"\r\n"
               "provider=nobody\r\n");
    const ServiceSettings service = loadService(path);
    EXPECT_FALSE(service.updateUrl);
    EXPECT_EQ(service.echoUrl, "not a url");
    EXPECT_EQ(service.echoUrl6, "");
    EXPECT_EQ(service.ipv4, "OFF");
    EXPECT_EQ(service.ipv6, "interface: 网卡");
    EXPECT_EQ(service.ipv6Style, "both");
    EXPECT_EQ(service.provider, "nobody");
}

// A section already in the file stays first and [DnsInfo] is added after it. The 0640 mode set
// before the save must still be on the file afterwards.
TEST_F(SettingsFile, SaveKeepsTheServiceSectionAndThePermissionBits) {
    const std::string service = "[Service]\r\nUpdateUrl=https://127.0.0.1/u\r\n";
    writeBytes(path, service);
    ::chmod(path.c_str(), 0640);
    EXPECT_TRUE(saveSettings(path, {"h", "u", "p"}));
    EXPECT_EQ(readBytes(path), service + "[DnsInfo]\r\nUsernameAll=h\r\nUsername=u\r\nPassword=" +
                                   MaskText("p") + "\r\n");
    EXPECT_EQ(modeOf(path), 0640u);
}

// The service keys of a save: each given one set, an empty one emptied where the file has it and
// never added, every other byte of the section kept.
TEST_F(SettingsFile, SaveSetsTheServiceKeysGivenAndKeepsTheRest) {
    // One case compares only the [Service] part, since the account part is the same before and
    // after.
    struct Case {
        const char* name;
        std::string before;
        // Read in the order the cases use: provider, update URL, echo URL. std::nullopt and a
        // default-constructed value leave a key as it is.
        ServiceKeys keys;
        std::string after;  // the [Service] section afterwards
    };
    const std::string account =
        "[DnsInfo]\r\nUsernameAll=h\r\nUsername=u\r\nPassword=" + MaskText("p") + "\r\n";
    const Case cases[] = {
        {"no section yet", "", {"noip", "", std::nullopt}, "[Service]\r\nProvider=noip\r\n"},
        {"a provider over URLs",
         "[service]\r\n; mine\r\nUpdateUrl = http://a.example/u\r\nIPv6=off\r\n"
         "EchoUrl=http://a.example/e\r\n",
         {"noip", "", std::nullopt},
         "[service]\r\n; mine\r\nUpdateUrl = \r\nIPv6=off\r\nEchoUrl=http://a.example/e\r\n"
         "Provider=noip\r\n"},
        {"URLs over a provider",
         "[Service]\r\nProvider=noip\r\nIPv4=echo\r\n",
         {"", "https://b.example/u", "https://b.example/e"},
         "[Service]\r\nProvider=\r\nIPv4=echo\r\nUpdateUrl=https://b.example/u\r\n"
         "EchoUrl=https://b.example/e\r\n"},
        {"nothing given", "[Service]\r\nProvider=he\r\n", {}, "[Service]\r\nProvider=he\r\n"},
    };
    // Each case rewrites the whole file first, so no case sees another's result; SCOPED_TRACE
    // names the failing case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path, account + c.before);
        EXPECT_TRUE(saveSettings(path, {"h", "u", "p"}, c.keys));
        EXPECT_EQ(readBytes(path), account + c.after);
    }
}

// A password byte equal to the mask, or to the mask XOR CR or LF, masks to a byte that breaks the
// line; the same goes for a host or user name holding such a byte.
struct UnstorableCase {
    // Names the test instance through PrintTo and the generator lambda.
    const char* name;
    Fields fields;
    std::string expected;  // the file afterwards
    bool utf16 = false;    // the file is UTF-16LE, both before and afterwards
};

// Widens each byte to one UTF-16 unit, which is right only for ASCII input such as kOldFile.
// utf16le then turns the units into file bytes.
std::string asUtf16(const std::string& ascii) {
    return utf16le(std::u16string(ascii.begin(), ascii.end()));
}

// The heading is spelled "[DNSinfo]", unlike the "[DnsInfo]" a first save writes, and an [Other]
// section follows that must survive every failed save.
const std::string kOldFile =
    "[DNSinfo]\r\nUsernameAll=old host\r\nUsername=old user\r\n"
    "Password=old password\r\n[Other]\r\nk=v\r\n";

void PrintTo(const UnstorableCase& c, std::ostream* os) { *os << c.name; }

class UnstorableField : public SettingsFile, public testing::WithParamInterface<UnstorableCase> {};

// A save with any unstorable field returns false, yet it still writes every field it can. The
// unstorable one keeps its old line, and no extra file is left in the directory.
TEST_P(UnstorableField, IsLeftAsStoredWhileTheOthersAreSaved) {
    const bool utf16 = GetParam().utf16;
    writeBytes(path, utf16 ? asUtf16(kOldFile) : kOldFile);
    EXPECT_FALSE(saveSettings(path, GetParam().fields));
    EXPECT_EQ(readBytes(path), utf16 ? asUtf16(GetParam().expected) : GetParam().expected);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"Config.ini"});
}

// The save keeps the old heading spelling "[DNSinfo]" rather than writing its own.
const std::string kNewHostAndUser = "[DNSinfo]\r\nUsernameAll=h\r\nUsername=u\r\n";
const std::string kRestOfOldFile = "[Other]\r\nk=v\r\n";

// In HostNameWithALineBreak, the host keeps "old host" while the user and password are saved, so
// the "[Injected]" heading never reaches the file.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnstorableField,
    testing::Values(UnstorableCase{"PasswordMaskingToNul",
                                   {"h", "u", MaskText(std::string("a\0b", 3))},
                                   kNewHostAndUser + "Password=old password\r\n" + kRestOfOldFile},
                    UnstorableCase{"PasswordMaskingToCr",
                                   {"h", "u", MaskText("a\r")},
                                   kNewHostAndUser + "Password=old password\r\n" + kRestOfOldFile},
                    UnstorableCase{"PasswordMaskingToLf",
                                   {"h", "u", MaskText("\nb")},
                                   kNewHostAndUser + "Password=old password\r\n" + kRestOfOldFile},
                    UnstorableCase{"HostNameWithALineBreak",
                                   {"h\r\n[Injected]", "u", "p"},
                                   "[DNSinfo]\r\nUsernameAll=old host\r\nUsername=u\r\nPassword=" +
                                       MaskText("p") + "\r\n" + kRestOfOldFile},
                    // Masked, "pw!" ends in a lead byte without its trail byte: no code page 936
                    // text, so it has no UTF-16 form that gives it back.
                    UnstorableCase{"PasswordNotCodePage936TextInAUtf16File",
                                   {"h", "u", "pw!"},
                                   kNewHostAndUser + "Password=old password\r\n" + kRestOfOldFile,
                                   true}),
    [](const auto& info) { return std::string(info.param.name); });

// With no old line to keep, the Password line is left out entirely, and the save still reports
// false.
TEST_F(SettingsFile, UnstorablePasswordInANewFileIsLeftOut) {
    EXPECT_FALSE(saveSettings(path, {"h", "u", MaskText("\r")}));
    EXPECT_EQ(readBytes(path), "[DnsInfo]\r\nUsernameAll=h\r\nUsername=u\r\n");
}

}  // namespace
}  // namespace settings
