// The lock that keeps two runs from working on the state file at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "platform/FileLock.h"
#include "support/TempDir.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(FileLock, ASecondLockWaitsUntilTheFirstIsReleased) {
    const TempDir dir;
    const std::string path = dir.file("state.lock");
    auto first = platform::FileLock::acquire(path, milliseconds(0));
    ASSERT_TRUE(first) << first.error().message;
    std::optional<platform::FileLock> held(std::move(first).value());

    std::atomic<bool> released = false;
    auto second = std::async(std::launch::async, [&] {
        auto lock = platform::FileLock::acquire(path, seconds(60));
        // Read at once: a lock taken while the first was still held would see false.
        return std::make_pair(lock.ok() ? std::string() : lock.error().message, released.load());
    });
    // Long enough for the second to be waiting, most of the time; the outcome does not depend on
    // it.
    std::this_thread::sleep_for(milliseconds(100));
    released = true;
    held.reset();

    const auto [problem, sawRelease] = second.get();
    EXPECT_EQ(problem, "");
    EXPECT_TRUE(sawRelease);
}

TEST(FileLock, AWaitThatRunsOutSaysWhoHoldsWhat) {
    const TempDir dir;
    const std::string path = dir.file("state.lock");
    auto first = platform::FileLock::acquire(path, milliseconds(0));
    ASSERT_TRUE(first) << first.error().message;
    // Moved, the lock is still held; only its end lets go.
    std::optional<platform::FileLock> held(std::move(first).value());

    const struct {
        milliseconds wait;
        const char* said;
    } cases[] = {{milliseconds(0), "0 seconds"}, {milliseconds(50), "50 milliseconds"}};
    for (const auto& c : cases) {
        auto busy = platform::FileLock::acquire(path, c.wait);
        ASSERT_FALSE(busy) << c.said;
        EXPECT_EQ(busy.error().kind, platform::Error::Kind::Busy);
        EXPECT_EQ(busy.error().message, "another process has held " + path + " for over " + c.said);
    }
}

TEST(FileLock, ReleasedWhenItEnds) {
    const TempDir dir;
    const std::string path = dir.file("state.lock");
    for (int round = 0; round < 3; ++round) {
        auto lock = platform::FileLock::acquire(path, milliseconds(0));
        ASSERT_TRUE(lock) << round << ": " << lock.error().message;
    }
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(FileLock, APlaceThatCannotHoldTheFileIsAnError) {
    const TempDir dir;
    std::filesystem::create_symlink(dir.file("elsewhere"), dir.file("link.lock"));
    for (const std::string& path : {dir.file("missing/state.lock"), dir.file("link.lock")}) {
        auto lock = platform::FileLock::acquire(path, seconds(5));
        ASSERT_FALSE(lock) << path;
        EXPECT_EQ(lock.error().kind, platform::Error::Kind::System);
        EXPECT_EQ(lock.error().message.rfind("cannot open " + path + ": ", 0), 0u)
            << lock.error().message;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere")));
}

}  // namespace
