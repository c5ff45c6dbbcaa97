// The probe's limits policy: a load's limits grow with the bytes it read, up to a ceiling.
#include "kove/irrlicht/gate/probe/ProbeLimits.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kove::test {
namespace {

// Plain Irrlicht loads an OBJ of 3 million triangles (193 MB) and .x files of 116 and
// 178 MB in 4 to 8 s here, in about as many GiB as a few times their size: their limits
// leave them that at least four times over, a quarter slower machine and a sanitizer
// build included; the limits of a small file stay those that refuse the bombs.
TEST(MediaProbeLimits, GrowWithTheBytesTheLoadRead) {
    constexpr std::uint64_t kMegabyte = 1000 * 1000;
    const struct {
        const char* what;
        std::uint64_t bytes;
        double atLeastCpuSeconds;
        std::uint64_t atLeastMemory;
        double atLeastWallSeconds;
    } files[] = {
        {"an OBJ of 3 million triangles", 193 * kMegabyte, 4 * 8.0, 4 * 193 * kMegabyte, 4 * 8.0},
        {"an .x file of 3 million triangles", 178 * kMegabyte, 4 * 8.0, 4 * 178 * kMegabyte, 4 * 8.0},
        {"an OBJ of 593 MB", 593 * kMegabyte, 4 * 24.0, 4 * 593 * kMegabyte, 4 * 24.0},
    };
    for (const auto& file : files) {
        const SLimits limits = LimitsFor(kProbeLimits, file.bytes);
        EXPECT_GE(limits.cpuSeconds, file.atLeastCpuSeconds) << file.what;
        EXPECT_GE(limits.memoryBytes, file.atLeastMemory) << file.what;
        EXPECT_GE(limits.wallSeconds, file.atLeastWallSeconds) << file.what;
    }
    const SLimits small = LimitsFor(kProbeLimits, 1000);
    EXPECT_LT(small.cpuSeconds, kProbeLimits.cpuSeconds + 0.01);
    EXPECT_LT(small.memoryBytes, kProbeLimits.memoryBytes + 20000);
    const SLimits none = LimitsFor({2, 1, 100, 3, 30, 0.5}, 4 << 20);
    EXPECT_DOUBLE_EQ(none.cpuSeconds, 2 + 4);
    EXPECT_EQ(none.memoryBytes, 100u + 3 * (4u << 20));
    EXPECT_DOUBLE_EQ(none.wallSeconds, 30 + 2);
    // A sparse file of terabytes read whole: the limits stop at those of kMostBytesCounted,
    // and no load passes the wall-clock ceiling.
    const SLimits most = LimitsFor(kProbeLimits, kMostBytesCounted);
    const SLimits past = LimitsFor(kProbeLimits, std::uint64_t(1) << 42);
    EXPECT_DOUBLE_EQ(past.cpuSeconds, most.cpuSeconds);
    EXPECT_EQ(past.memoryBytes, most.memoryBytes);
    EXPECT_LE(past.wallSeconds, kWallCeilingSeconds);
    EXPECT_EQ(LimitsFor({2, 0, 100, 0, 1200, 0}, 0).wallSeconds, kWallCeilingSeconds);
}

// The heap a loading process grows ahead of its load: more for a bigger file, never past
// a quarter of the memory the policy lets a load take before it read a byte (it would be
// ended for the memory it took before it began), whatever the file's size says.
TEST(MediaProbeLimits, HeapGrownAheadOfALoadStaysWithinTheLoadsMemory) {
    constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;
    const SProbeLimits tight{2, 0, 128 * kMiB, 0, 120, 0};
    const SProbeLimits tiny{2, 0, 8 * kMiB, 64, 120, 0};
    const struct {
        const char* what;
        const SProbeLimits& policy;
        std::uint64_t fileBytes;
        std::uint64_t heap;
    } cases[] = {
        {"waiting", kProbeLimits, 0, kWaitingHeapBytes},
        {"a small file", kProbeLimits, 1000, kWaitingHeapBytes},
        {"a 26 MB file", kProbeLimits, 26 * kMiB, 4 * 26 * kMiB},
        {"a file of the most counted", kProbeLimits, kMostBytesCounted, kMostHeapBytes},
        {"a sparse file of terabytes", kProbeLimits, std::uint64_t(1) << 42, kMostHeapBytes},
        {"a size of every bit", kProbeLimits, ~std::uint64_t{0}, kMostHeapBytes},
        {"a big file under tight limits", tight, 100 * kMiB, 32 * kMiB},
        {"waiting under tiny limits", tiny, 0, 2 * kMiB},
        {"a big file under tiny limits", tiny, 100 * kMiB, 2 * kMiB},
    };
    for (const auto& c : cases) {
        const std::uint64_t heap = HeapForLoad(c.policy, c.fileBytes);
        EXPECT_EQ(heap, c.heap) << c.what;
        EXPECT_LE(heap, LimitsFor(c.policy, 0).memoryBytes / 4) << c.what;
        // What the loading process grew while it waited is never more than the load's.
        EXPECT_GE(heap, HeapForLoad(c.policy, 0)) << c.what;
    }
}

}  // namespace
}  // namespace kove::test
