/*
 * Makes saveSettings fail in several ways and checks that each failure throws a SaveError reading
 * "Unable to write to " followed by the path. It also checks that the directory tree is left
 * exactly as it was. snapshot records every entry's type, permissions and file bytes before and
 * after the save, so a leftover temporary file, a changed mode or a partly written file all show
 * as differences. FileSizeLimit cuts a write short by lowering the process's file size limit for
 * as long as it exists. Cases that rely on permission bits are skipped when run as root.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "settings/Settings.h"
#include "support/TempDir.h"

namespace settings {
namespace {

namespace fs = std::filesystem;

// Every entry under the directory with its kind, permission bits and, for files, bytes.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    // Entries are keyed by full path, so comparing two maps also catches added or removed entries.
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        // symlink_status describes a link itself rather than its target.
        const auto status = entry.symlink_status();
        std::string state = std::to_string(static_cast<int>(status.type())) + " " +
                            std::to_string(static_cast<unsigned>(status.permissions()));
        if (entry.is_regular_file()) {
            // Lend an unreadable file the read bit for as long as it takes to compare its bytes.
            fs::permissions(entry.path(), status.permissions() | fs::perms::owner_read);
            state += " " + readBytes(entry.path().string());
            fs::permissions(entry.path(), status.permissions());
        }
        entries[entry.path().string()] = state;
    }
    return entries;
}

// The old text holds a comment line, all three fields with a masked password, and another section,
// so a failed save that touched any part of it would show.
const std::string kOld =
    "; hand-written\r\n[DNSinfo]\r\nUsernameAll=old.dalvane.example\r\n"
    "Username=old\r\nPassword=" +
    MaskText("old") + "\r\n[Other]\r\nk=v\r\n";
const Fields kNew{"new.dalvane.example", "new", "new"};

// ADD_FAILURE records the unexpected success without stopping, so the caller's snapshot comparison
// still runs.
void expectSaveFails(const std::string& path) {
    try {
        saveSettings(path, kNew);
        ADD_FAILURE() << "saving to " << path << " succeeded";
    } catch (const SaveError& error) {
        EXPECT_STREQ(error.what(), ("Unable to write to " + path).c_str());
    }
}

struct FailureCase {
    const char* name;
    // Prepares the trouble under the test's directory and returns the settings path.
    std::function<std::string(const TempDir&)> prepare;
    // Set for cases where only permission bits block the save; root ignores those bits, so these
    // cases are skipped under root.
    bool rootCanWrite = false;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailedSave : public testing::TestWithParam<FailureCase> {};

// The first snapshot is taken after the trouble is prepared, so only changes made by the save
// itself are compared.
TEST_P(FailedSave, ThrowsAndLeavesEverythingAsItWas) {
    if (GetParam().rootCanWrite && ::geteuid() == 0) {
        GTEST_SKIP() << "root reads and writes regardless of these permission bits";
    }
    TempDir dir;
    const std::string path = GetParam().prepare(dir);
    const auto before = snapshot(dir.path());
    expectSaveFails(path);
    EXPECT_EQ(snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedSave,
    testing::Values(FailureCase{"ReadOnlyFile",
                                [](const TempDir& dir) {
                                    writeBytes(dir.file("Config.ini"), kOld);
                                    ::chmod(dir.file("Config.ini").c_str(), 0444);
                                    return dir.file("Config.ini");
                                }},
                    FailureCase{"DirectoryNamedConfigIni",
                                [](const TempDir& dir) {
                                    // A directory stands at the settings path, with a file inside
                                    // it so that its contents are compared too.
                                    fs::create_directory(dir.file("Config.ini"));
                                    writeBytes(dir.file("Config.ini/inside"), kOld);
                                    return dir.file("Config.ini");
                                }},
                    FailureCase{"MissingDirectory",
                                [](const TempDir& dir) { return configPath(dir.file("gone/")); }},
                    FailureCase{"DirectoryIsAFile",
                                [](const TempDir& dir) {
                                    // A regular file named app stands where configPath expects a
                                    // folder.
                                    writeBytes(dir.file("app"), kOld);
                                    return configPath(dir.file("app/"));
                                }},
                    FailureCase{"ReadOnlyDirectory",
                                [](const TempDir& dir) {
                                    // Mode 0555 on the folder forbids creating, removing or
                                    // renaming entries in it, though Config.ini itself stays in
                                    // place.
                                    fs::create_directory(dir.file("app"));
                                    writeBytes(dir.file("app/Config.ini"), kOld);
                                    ::chmod(dir.file("app").c_str(), 0555);
                                    return dir.file("app/Config.ini");
                                },
                                true},
                    FailureCase{"UnreadableFile",
                                [](const TempDir& dir) {
                                    // Mode 0200 is write-only, so the save cannot read the
                                    // existing text.
                                    writeBytes(dir.file("Config.ini"), kOld);
                                    ::chmod(dir.file("Config.ini").c_str(), 0200);
                                    return dir.file("Config.ini");
                                },
                                true}),
    [](const auto& info) { return std::string(info.param.name); });

// A file size limit makes the write fail part-way, as a full disk would.
class FileSizeLimit {
public:
    // Saves the current limit and ignores SIGXFSZ before lowering the soft limit. Without ignoring
    // the signal, a write past the limit would end the process instead of failing. Only rlim_cur
    // changes, so the hard limit stays as it was.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // Restores the limit and then the signal handler, undoing the constructor in reverse order.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    // The limits as they were before construction, restored by the destructor.
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

// 4096 bytes is well under the 64 KiB host name, so the write must stop part-way. The limit ends
// with the inner block, before the final snapshot reads the files.
TEST(FailedSave, WriteCutShortLeavesTheOldFileAndNoTemporaryFile) {
    TempDir dir;
    const std::string path = configPath(dir.path());
    writeBytes(path, kOld);
    const auto before = snapshot(dir.path());
    {
        const FileSizeLimit limit(4096);
        try {
            saveSettings(path, {std::string(64 * 1024, 'h'), "u", "p"});
            ADD_FAILURE() << "the save went past the file size limit";
        } catch (const SaveError& error) {
            EXPECT_STREQ(error.what(), ("Unable to write to " + path).c_str());
        }
    }
    EXPECT_EQ(snapshot(dir.path()), before);
}

// Mode 0 makes the file unreadable, and loading is expected to give all three defaults. The root
// check comes after setup because root would still read the file.
TEST(FailedSave, UnreadableFileLoadsAsDefaults) {
    TempDir dir;
    const std::string path = configPath(dir.path());
    writeBytes(path, kOld);
    ::chmod(path.c_str(), 0);
    if (::geteuid() == 0) GTEST_SKIP() << "root reads the file regardless of its permission bits";
    const Fields loaded = loadSettings(path);
    EXPECT_EQ(loaded.hostName, kSampleHostName);
    EXPECT_EQ(loaded.userName, "Username");
    EXPECT_EQ(loaded.password, "Password");
}

}  // namespace
}  // namespace settings
