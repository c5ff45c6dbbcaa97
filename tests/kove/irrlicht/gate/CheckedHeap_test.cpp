// The probe's heap, linked into this test program as into the probe: blocks of every
// size hold their bytes, and a write just before or after a block is seen, live or when
// the block is released, while one further past a large block faults at once.
#include "kove/irrlicht/gate/CheckedHeap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace kove::test {
namespace {

// Exit codes the death-test children use: kSeenLive when HeapIsWhole reports damage while the
// block still lives, kSeenReleased when the damage handler runs on release. Both differ from the
// clean exit 0.
constexpr int kSeenLive = 3, kSeenReleased = 4;

// Goes through the global operator new, so the checked heap linked into this program serves the
// block.
unsigned char* Block(std::size_t size) {
    return static_cast<unsigned char*>(::operator new(size));
}

// Changes the byte at the offset from the block's start, as a loader gone astray would.
void Damage(unsigned char* block, std::ptrdiff_t offset) {
    // The offset is hidden from the compiler, which knows the block's size.
    const volatile std::ptrdiff_t at = offset;
    // The volatile offset and pointer keep the compiler from dropping or rejecting a write it
    // could prove lies outside the block.
    volatile unsigned char* byte = block + at;
    *byte = static_cast<unsigned char>(*byte ^ 0x5a);
}

// Registered with OnHeapDamage. _exit ends the child at once with the code, without running exit
// handlers in a heap known to be damaged.
void EndSeenReleased() {
    _exit(kSeenReleased);
}

TEST(CheckedHeap, BlocksOfEverySizeAndAlignmentHoldTheirBytesAndLeaveTheHeapWhole) {
    // The sizes straddle 16 bytes, 4 KiB, 64 KiB and 1 MiB and include zero, so both small and
    // large blocks and their edges are filled.
    const std::size_t sizes[] = {0, 1, 15, 16, 17, 100, 4095, 65535, 65536, 65537, 1 << 20, (3 << 20) + 5};
    struct SHeld {
        unsigned char* bytes;
        std::size_t size;
        std::size_t alignment;
    };
    std::vector<SHeld> held;
    for (std::size_t size : sizes) {
        // Plain and nothrow blocks are expected 16-aligned. The two aligned forms ask for 64 and
        // 4096.
        held.push_back({Block(size), size, 16});
        for (std::size_t alignment : {std::size_t(64), std::size_t(4096)})
            held.push_back({static_cast<unsigned char*>(::operator new[](size, std::align_val_t(alignment))),
                            size, alignment});
        held.push_back({static_cast<unsigned char*>(::operator new(size, std::nothrow)), size, 16});
    }
    for (const SHeld& h : held) {
        ASSERT_NE(h.bytes, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(h.bytes) % h.alignment, 0u) << h.size;
        // Writes to the very last byte, with a pattern that varies by size, e.g. size 100 at i=1
        // gives 107. HeapIsWhole must still report no damage afterwards.
        for (std::size_t i = 0; i < h.size; ++i)
            h.bytes[i] = static_cast<unsigned char>(i * 7 + h.size);
    }
    EXPECT_TRUE(HeapIsWhole()) << "blocks filled to their ends";
    for (const SHeld& h : held) {
        for (std::size_t i = 0; i < h.size; ++i)
            ASSERT_EQ(h.bytes[i], static_cast<unsigned char>(i * 7 + h.size)) << h.size << " at " << i;
        // Aligned blocks go back through the matching aligned delete[], the rest through plain
        // delete.
        if (h.alignment > 16)
            ::operator delete[](h.bytes, std::align_val_t(h.alignment));
        else
            ::operator delete(h.bytes);
    }
    EXPECT_TRUE(HeapIsWhole()) << "all released";
}

TEST(CheckedHeapDeathTest, AWriteJustOutsideABlockIsSeenWhileItLivesAndWhenItIsReleased) {
    const struct {
        const char* what;
        std::size_t size;
        std::ptrdiff_t offset;
    } damages[] = {
        {"the byte after a small block", 24, 24},
        {"the 16th byte after a small block", 24, 24 + 15},
        {"the byte before a small block", 24, -1},
        {"the 32nd byte before a small block", 24, -32},
        {"the byte after an empty block", 0, 0},
        {"the byte after a large block", 100000, 100000},
        {"the 16th byte after a large block whose size is a multiple of 16", 65536, 65536 + 15},
        {"the byte before a large block", 100000, -1},
    };
    // Each damage runs in two separate children. The first checks that HeapIsWhole sees it on a
    // live block, the second that release alone sees it through the handler.
    for (const auto& d : damages) {
        EXPECT_EXIT(
            {
                unsigned char* block = Block(d.size);
                Damage(block, d.offset);
                _exit(HeapIsWhole() ? 0 : kSeenLive);
            },
            testing::ExitedWithCode(kSeenLive), "")
            << d.what;
        // If delete misses the damage, the child reaches _exit(0) and the expected code 4 is not
        // met.
        EXPECT_EXIT(
            {
                OnHeapDamage(&EndSeenReleased);
                unsigned char* block = Block(d.size);
                Damage(block, d.offset);
                ::operator delete(block);
                _exit(0);
            },
            testing::ExitedWithCode(kSeenReleased), "")
            << d.what;
    }
}

// Writes further out than the byte-level checks cover above are expected to kill the child
// outright, not to wait for a check.
TEST(CheckedHeapDeathTest, AWriteFurtherPastALargeBlockFaultsAtOnce) {
    const struct {
        const char* what;
        std::size_t size;
        std::size_t offset;
    } writes[] = {
        {"the 17th byte after a block of 64 KiB", 65536, 65536 + 16},
        {"a sixteenth of a block of 1 MiB past its end", 1 << 20, (1 << 20) + (1 << 16) - 1},
        {"1 MiB past a block of 64 MiB", 64 << 20, (64 << 20) + (1 << 20) - 1},
    };
    // Accepts any end but a clean exit 0, such as a signal or a non-zero code. Reaching _exit(0)
    // means the write did not fault.
    const auto died = [](int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); };
    for (const auto& w : writes) {
        EXPECT_EXIT(
            {
                unsigned char* block = Block(w.size);
                Damage(block, static_cast<std::ptrdiff_t>(w.offset));
                _exit(0);
            },
            died, "")
            << w.what;
    }
}

TEST(CheckedHeapDeathTest, AForkedProcessChecksAndReleasesTheBlocksItInherited) {
    std::vector<unsigned char*> blocks;
    // The sizes run 1, 5, 13, 29 and so on up to 262141, giving 17 blocks that span small and
    // large blocks.
    for (std::size_t size = 1; size < (std::size_t(1) << 18); size = size * 2 + 3)
        blocks.push_back(Block(size));
    // The child inherits the parent's blocks by fork. Freeing every other one must not set off the
    // handler, which would end it with 4.
    EXPECT_EXIT(
        {
            OnHeapDamage(&EndSeenReleased);
            for (std::size_t i = 0; i < blocks.size(); i += 2)
                ::operator delete(blocks[i]);
            unsigned char* more = Block(1000);
            const bool whole = HeapIsWhole();
            Damage(more, 1000);
            _exit(whole && !HeapIsWhole() ? kSeenLive : 0);
        },
        testing::ExitedWithCode(kSeenLive), "");
    // The child's frees happened in its own process, so the parent still owns and releases every
    // block, and its heap must stay whole.
    for (unsigned char* block : blocks)
        ::operator delete(block);
    EXPECT_TRUE(HeapIsWhole());
}

}  // namespace
}  // namespace kove::test
