// The user's base folders, as the XDG variables and the home name them.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <string>

#include "platform/Paths.h"

namespace {

// Cases run in priority order: a non-empty variable wins, then a non-empty home plus the suffix,
// and only when both are empty or unset does the password database's home supply the base.
TEST(Paths, XdgVariableThenHomeThenThePasswordDatabase) {
    // The real user's database entry gives the expected fallback, so the last two cases hold on
    // any machine.
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_TRUE(entry && entry->pw_dir);
    const std::string databaseHome = entry->pw_dir;
    struct Case {
        const char* value;
        const char* home;
        std::string expected;
    };
    const Case cases[] = {
        {"/x/config", "/home/a", "/x/config"},
        {"", "/home/a", "/home/a/.config"},  // empty counts as unset
        {nullptr, "/home/a", "/home/a/.config"},
        {nullptr, "", databaseHome + "/.config"},
        {nullptr, nullptr, databaseHome + "/.config"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::xdgBaseDirectory(c.value, c.home, ".config"), c.expected)
            << (c.value ? c.value : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}

// The folder is expected to end in a slash, so a file name can be appended directly; the test
// binary, platform_tests, must be found there and be executable.
TEST(Paths, ExecutableFolderIsThisTestsFolder) {
    const std::string dir = platform::executableDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_EQ(::access((dir + "platform_tests").c_str(), X_OK), 0) << dir;
}

}  // namespace
