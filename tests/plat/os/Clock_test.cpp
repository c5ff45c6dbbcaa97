// The high-resolution counter and its replaceable source.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include "plat/os/Clock.h"

namespace {

// The default clock counts nanoseconds. Over 1000 reads each value is at least the one before, and
// equal values are allowed.
TEST(Clock, MonotonicInNanoseconds) {
    plat::os::Clock clock;
    EXPECT_EQ(clock.Frequency(), 1000000000LL);
    std::int64_t previous = clock.Now();
    for (int i = 0; i < 1000; ++i) {
        std::int64_t now = clock.Now();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST(Clock, InjectedSource) {
    std::int64_t counts = 41;
    // The source is captured by reference and called on every Now, so changing counts changes the
    // next reading.
    plat::os::Clock clock([&counts] { return counts; }, 1000);
    EXPECT_EQ(clock.Frequency(), 1000);
    EXPECT_EQ(clock.Now(), 41);
    counts = 5000;
    EXPECT_EQ(clock.Now(), 5000);
}

TEST(Clock, RefusesBadSources) {
    // An empty source, a zero frequency and a negative frequency each throw.
    EXPECT_THROW(plat::os::Clock(plat::os::Clock::Source{}, 1000), std::invalid_argument);
    EXPECT_THROW(plat::os::Clock([] { return std::int64_t{0}; }, 0), std::invalid_argument);
    EXPECT_THROW(plat::os::Clock([] { return std::int64_t{0}; }, -5), std::invalid_argument);
}

}  // namespace
