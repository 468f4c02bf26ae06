// The system's random bytes, as salts take them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "platform/Random.h"

namespace {

TEST(Random, AsManyBytesAsAskedAndNeverTheSameTwice) {
    EXPECT_EQ(platform::randomBytes(0).value(), "");
    // 16 is a salt; a megabyte makes sure large requests are read in full.
    for (const std::size_t count : {std::size_t(16), std::size_t(1) << 20}) {
        const auto first = platform::randomBytes(count);
        const auto second = platform::randomBytes(count);
        ASSERT_TRUE(first && second) << count;
        EXPECT_EQ(first.value().size(), count);
        EXPECT_EQ(second.value().size(), count);
        EXPECT_NE(first.value(), second.value()) << count;
        EXPECT_TRUE(std::any_of(first.value().begin(), first.value().end(), [](char c) {
            return c != 0;
        })) << count;
    }
}

}  // namespace
