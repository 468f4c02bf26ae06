// Whether a program runs installed, told from the files around its folder: folders laid out as
// the install lays out a prefix, as the build tree is, and as a copy of the program is.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/Installation.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// The install's layout as this build configured it, relative to the prefix.
const std::string kBin = DALVANE_INSTALL_BINDIR;
const std::string kDocRoot = DALVANE_DOC_ROOT;

void layDown(const TempDir& dir, const std::string& path) {
    fs::create_directories(fs::path(dir.file(path)).parent_path());
    writeBytes(dir.file(path), "");
}

struct InstalledCase {
    const char* name;
    const char* copyright;  // relative to the prefix "p/"; nullptr for none
    std::string exeDir;     // relative to the sandbox
    bool installed;
};

class Installed : public testing::TestWithParam<InstalledCase> {};

TEST_P(Installed, FollowsTheFilesTheInstallLaysDown) {
    const InstalledCase& c = GetParam();
    TempDir dir;
    fs::create_directories(dir.file("p/" + kBin));
    fs::create_directories(dir.file("build/src/cli"));
    fs::create_directories(dir.file("copy"));
    if (c.copyright) layDown(dir, "p/" + kDocRoot + "/" + c.copyright + "/copyright");
    EXPECT_EQ(platform::installedAt(dir.file(c.exeDir)), c.installed);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Installed,
    testing::Values(
        InstalledCase{"UpdaterPackageInstalled", DALVANE_UPDATER_PACKAGE, "p/" + kBin + "/", true},
        InstalledCase{"WindowPackageAloneInstalled", DALVANE_WINDOW_PACKAGE, "p/" + kBin + "/",
                      true},
        InstalledCase{"ProgramsFolderWithoutThePackagesFiles", nullptr, "p/" + kBin + "/", false},
        InstalledCase{"AnotherProductsDocumentation", "other-program", "p/" + kBin + "/", false},
        InstalledCase{"BuildTree", nullptr, "build/src/", false},
        InstalledCase{"BuildTreeOfTheUpdater", nullptr, "build/src/cli/", false},
        InstalledCase{"CopyBesideAnInstalledPrefix", DALVANE_UPDATER_PACKAGE, "copy/", false},
        InstalledCase{"PrefixItselfIsNoProgramsFolder", DALVANE_UPDATER_PACKAGE, "p/", false},
        InstalledCase{"UnknownFolder", DALVANE_UPDATER_PACKAGE, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Installed, ProgramsFolderReachedThroughALinkCounts) {
    // As /bin and /usr/bin on a merged-/usr system: ".." climbs from where the link leads.
    TempDir dir;
    fs::create_directories(dir.file("usr/" + kBin));
    layDown(dir, "usr/" + kDocRoot + "/" DALVANE_UPDATER_PACKAGE "/copyright");
    fs::create_directory_symlink(dir.file("usr/" + kBin), dir.file("linked"));
    EXPECT_TRUE(platform::installedAt(dir.file("linked/")));
}

TEST(Installed, TheTestProgramItselfIsNotInstalled) { EXPECT_FALSE(platform::isInstalled()); }

}  // namespace
