// Where Config.ini lives, and how private a new one is.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "settings/ConfigLocation.h"
#include "settings/Settings.h"
#include "support/TempDir.h"

using namespace settings;
namespace fs = std::filesystem;

namespace {

// Masking with 07777 keeps only the permission, set-id and sticky bits and drops the file-type
// bits, so results compare directly with modes such as 0600.
unsigned modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// An installed prefix as the usual layout has it (platform's tests cover other layouts): the
// programs' folder and the updater package's copyright file.
void layOutPrefix(const TempDir& dir, const std::string& prefix) {
    fs::create_directories(dir.file(prefix + "bin"));
    const std::string doc = prefix + "share/doc/dalvane-ddns-update/";
    fs::create_directories(dir.file(doc));
    writeBytes(dir.file(doc + "copyright"), "");
}

struct LocationCase {
    const char* name;
    bool installed;        // the executable runs from an installed prefix's programs' folder
    bool besideExists;     // a Config.ini stands beside it
    const char* xdg;       // XDG_CONFIG_HOME, relative to the sandbox; nullptr for unset
    const char* expected;  // relative to the sandbox
    // Whether locateConfig should report the path as inside the user's own configuration folder
    // rather than beside the program.
    bool userFolder;
};

class Location : public testing::TestWithParam<LocationCase> {};

// One sandbox holds both an installed prefix and a build tree, and the program runs from one of
// them. The home is always sandbox/home, so the real user's folders are never touched.
TEST_P(Location, FollowsTheRule) {
    const LocationCase& c = GetParam();
    TempDir dir;
    layOutPrefix(dir, "prefix/");
    fs::create_directories(dir.file("build/src"));
    const std::string exeDir = dir.file(c.installed ? "prefix/bin/" : "build/src/");
    if (c.besideExists) writeBytes(exeDir + "Config.ini", "[DnsInfo]\r\n");
    // An empty XDG value stays empty instead of being joined to the sandbox, so
    // EmptyXdgCountsAsUnset passes an empty string and not the sandbox folder itself.
    const std::string xdg = c.xdg && *c.xdg ? dir.file(c.xdg) : std::string();

    // A null c.xdg passes null while an empty one passes "", so both ways the variable can be
    // absent get tested.
    const ConfigLocation location =
        locateConfig({exeDir, c.xdg ? xdg.c_str() : nullptr, dir.file("home").c_str()});

    EXPECT_EQ(location.path, dir.file(c.expected));
    EXPECT_EQ(location.inUserFolder, c.userFolder);
}

// The table encodes these rules. A Config.ini beside the program always wins. Without one, a build
// tree still uses the path beside the program. An installed program uses XDG_CONFIG_HOME, or
// home/.config when that variable is unset or empty, each under the program's own folder. Only
// these last two count as user folders.
INSTANTIATE_TEST_SUITE_P(Cases, Location,
                         testing::Values(LocationCase{"BuildTreeKeepsItBesideTheProgram", false,
                                                      false, "xdg", "build/src/Config.ini", false},
                                         LocationCase{"InstalledUsesXdgConfigHome", true, false,
                                                      "xdg", "xdg/dalvane-ddns/Config.ini", true},
                                         LocationCase{"InstalledWithoutXdgUsesDotConfig", true,
                                                      false, nullptr,
                                                      "home/.config/dalvane-ddns/Config.ini", true},
                                         LocationCase{"EmptyXdgCountsAsUnset", true, false, "",
                                                      "home/.config/dalvane-ddns/Config.ini", true},
                                         LocationCase{"FileBesideAnInstalledProgramWins", true,
                                                      true, "xdg", "prefix/bin/Config.ini", false},
                                         LocationCase{"FileBesideInTheBuildTreeIsUsed", false, true,
                                                      "xdg", "build/src/Config.ini", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The program runs from bin, a link to usr/bin, and the expected user-folder path shows the
// install layout is recognised through the link. Home is null here because the XDG value makes it
// unneeded.
TEST(Location, InstallDirectoryReachedThroughASymbolicLinkCounts) {
    // As /bin and /usr/bin on a merged-/usr system.
    TempDir dir;
    layOutPrefix(dir, "usr/");
    fs::create_directory_symlink(dir.file("usr/bin"), dir.file("bin"));
    const ConfigLocation location =
        locateConfig({dir.file("bin/"), dir.file("xdg").c_str(), nullptr});
    EXPECT_TRUE(location.inUserFolder);
    EXPECT_EQ(location.path, dir.file("xdg/dalvane-ddns/Config.ini"));
}

// Every folder the save creates, from config down, is expected at mode 0700 and the file at 0600.
// The saved fields must load back unchanged.
TEST(PrivateSettings, FirstSaveMakesAnOwnerOnlyFolderAndFile) {
    TempDir dir;
    const ConfigLocation location{dir.file("config/dalvane-ddns/Config.ini"), true};
    EXPECT_TRUE(saveSettings(location, {"home.dalvane.example", "alice", "pw"}));
    EXPECT_EQ(modeOf(dir.file("config")), 0700u);
    EXPECT_EQ(modeOf(dir.file("config/dalvane-ddns")), 0700u);
    EXPECT_EQ(modeOf(location.path), 0600u);
    EXPECT_EQ(loadSettings(location.path), (Fields{"home.dalvane.example", "alice", "pw"}));
}

// Only a file the save creates gets 0600; an existing file set to 0644 keeps 0644 after the save.
TEST(PrivateSettings, NewFileBesideTheProgramIsOwnerOnlyAndAnExistingOneKeepsItsMode) {
    TempDir dir;
    const std::string created = dir.file("Config.ini");
    EXPECT_TRUE(saveSettings(created, {"h", "u", "p"}));
    EXPECT_EQ(modeOf(created), 0600u);

    const std::string existing = dir.file("Existing.ini");
    writeBytes(existing, "[Other]\r\nkey=1\r\n");
    ::chmod(existing.c_str(), 0644);
    EXPECT_TRUE(saveSettings(existing, {"h", "u", "p"}));
    EXPECT_EQ(modeOf(existing), 0644u);
}

// A regular file stands where the config folder should go. The save must throw a SaveError naming
// the full settings path, and the blocking file must keep its bytes.
TEST(PrivateSettings, FolderThatCannotBeMadeFailsTheSaveWithItsPath) {
    TempDir dir;
    writeBytes(dir.file("config"), "a file where the folder should be");
    const ConfigLocation location{dir.file("config/dalvane-ddns/Config.ini"), true};
    try {
        saveSettings(location, {"h", "u", "p"});
        FAIL() << "the save went through";
    } catch (const SaveError& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + location.path);
    }
    EXPECT_EQ(readBytes(dir.file("config")), "a file where the folder should be");
}

}  // namespace
