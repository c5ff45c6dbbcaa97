#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "vrn/common/CHashTable.h"

// Array allocations without exceptions can be made to fail, to show what the table
// does when its slot array cannot be had.
namespace {
bool gFailNothrowArrays = false;
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (gFailNothrowArrays) return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

using vrn::CHashTable;
using vrn::HashBytes;

struct Key {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
};
bool operator==(const Key& x, const Key& y) {
    return x.a == y.a && x.b == y.b;
}

// Every key lands on the slot the test chooses.
unsigned gForcedSlot = 0;
unsigned ForcedHash(const unsigned char*, unsigned) {
    return gForcedSlot;
}

unsigned Hash(const std::string& text) {
    return HashBytes(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(text.size()));
}

// Values computed apart from this code (and, for "a" and the sentence, published
// for the one-at-a-time hash).
TEST(HashBytes, KnownAnswers) {
    EXPECT_EQ(Hash(""), 0x00000000u);
    EXPECT_EQ(Hash("a"), 0xca2e9442u);
    EXPECT_EQ(Hash("The quick brown fox jumps over the lazy dog"), 0x519e91f5u);
    const unsigned char ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(HashBytes(ones, 4), 0x21c088bcu);
    unsigned char all[256];
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(HashBytes(all, 256), 0xef2a46bdu);
    EXPECT_EQ(HashBytes(all, 0), 0u);  // the length bounds what is read
}

TEST(CHashTable, InsertLookupAndReplace) {
    CHashTable<Key, int> table(1024, HashBytes, 0.7f);
    EXPECT_EQ(table.GetCapacity(), 1024u);
    EXPECT_EQ(table.GetCount(), 0u);
    EXPECT_EQ(table.GetValue(Key{1, 2}), nullptr);

    table.SetKeyValue(Key{1, 2}, 10);
    table.SetKeyValue(Key{2, 1}, 20);
    ASSERT_NE(table.GetValue(Key{1, 2}), nullptr);
    EXPECT_EQ(*table.GetValue(Key{1, 2}), 10);
    EXPECT_EQ(*table.GetValue(Key{2, 1}), 20);
    EXPECT_EQ(table.GetCount(), 2u);

    table.SetKeyValue(Key{1, 2}, 11);  // the same key again: replaced, not added
    EXPECT_EQ(table.GetCount(), 2u);
    EXPECT_EQ(*table.GetValue(Key{1, 2}), 11);

    EXPECT_EQ(table.GetValue(Key{3, 3}), nullptr);  // absent: nothing changes
    EXPECT_EQ(table.GetCount(), 2u);
}

TEST(CHashTable, CollisionsProbeOnwardAndWrapToSlotZero) {
    gForcedSlot = 6;  // the last slot of 7
    CHashTable<Key, int> table(7, ForcedHash, 0.9f);
    const Key first{1, 0}, second{2, 0}, third{3, 0};
    EXPECT_EQ(table.FindSlot(first), 6u);
    table.SetKeyValue(first, 1);
    EXPECT_EQ(table.FindSlot(first), 6u);
    EXPECT_EQ(table.FindSlot(second), 0u);  // the next free slot after the last is slot 0
    table.SetKeyValue(second, 2);
    table.SetKeyValue(third, 3);
    EXPECT_EQ(table.FindSlot(second), 0u);
    EXPECT_EQ(table.FindSlot(third), 1u);
    EXPECT_EQ(*table.GetValue(first), 1);
    EXPECT_EQ(*table.GetValue(second), 2);
    EXPECT_EQ(*table.GetValue(third), 3);

    table.SetKeyValue(second, 22);  // replacing a probed-for key keeps its slot and the count
    EXPECT_EQ(table.GetCount(), 3u);
    EXPECT_EQ(table.FindSlot(second), 0u);
    EXPECT_EQ(*table.GetValue(second), 22);
    EXPECT_EQ(table.FindSlot(Key{9, 9}), 2u);  // an absent key ends at the first empty slot
}

TEST(CHashTable, The718thKeyDoublesTheTableAndEveryKeyStays) {
    gForcedSlot = 1000;  // all keys collide: the probe sequence wraps many times
    CHashTable<Key, unsigned> table(1024, ForcedHash, 0.7f);
    for (unsigned k = 0; k < 717; ++k)
        table.SetKeyValue(Key{k, 7}, k * 3);
    EXPECT_EQ(table.GetCapacity(), 1024u);
    EXPECT_EQ(table.GetCount(), 717u);

    table.SetKeyValue(Key{5, 7}, 99);  // an existing key never grows the table
    EXPECT_EQ(table.GetCapacity(), 1024u);

    table.SetKeyValue(Key{717, 7}, 717 * 3);
    EXPECT_EQ(table.GetCapacity(), 2048u);
    EXPECT_EQ(table.GetCount(), 718u);
    for (unsigned k = 0; k < 718; ++k) {
        const unsigned* v = table.GetValue(Key{k, 7});
        ASSERT_NE(v, nullptr) << k;
        EXPECT_EQ(*v, k == 5 ? 99u : k * 3) << k;
    }
}

TEST(CHashTable, GrowsWithTheRealHashAndKeepsEveryKey) {
    CHashTable<Key, unsigned> table(16, HashBytes, 0.7f);
    for (unsigned k = 0; k < 5000; ++k)
        table.SetKeyValue(Key{k, k ^ 0xABCDu}, k);
    EXPECT_EQ(table.GetCount(), 5000u);
    EXPECT_GE(static_cast<float>(table.GetCapacity()) * 0.7f + 1.0f, 5000.0f);
    for (unsigned k = 0; k < 5000; ++k) {
        const unsigned* v = table.GetValue(Key{k, k ^ 0xABCDu});
        ASSERT_NE(v, nullptr) << k;
        EXPECT_EQ(*v, k);
    }
    EXPECT_EQ(table.GetValue(Key{5000, 0}), nullptr);
}

TEST(CHashTable, AFullSmallTableStillGrowsAndFinds) {
    gForcedSlot = 0;
    CHashTable<Key, int> table(1, ForcedHash, 0.5f);
    table.SetKeyValue(Key{1, 1}, 1);                // fills the only slot
    EXPECT_EQ(table.GetValue(Key{2, 2}), nullptr);  // a lookup in a full table ends
    table.SetKeyValue(Key{2, 2}, 2);
    EXPECT_EQ(table.GetCapacity(), 2u);
    EXPECT_EQ(*table.GetValue(Key{1, 1}), 1);
    EXPECT_EQ(*table.GetValue(Key{2, 2}), 2);
}

TEST(CHashTable, BadConstructionIsRefused) {
    struct Case {
        unsigned capacity;
        CHashTable<Key, int>::HashFunction hash;
        float load;
    };
    const Case cases[] = {{0, HashBytes, 0.7f},
                          {16, nullptr, 0.7f},
                          {16, HashBytes, 0.0f},
                          {16, HashBytes, 1.0f},
                          {16, HashBytes, -1.0f}};
    for (const Case& c : cases) {
        try {
            CHashTable<Key, int> table(c.capacity, c.hash, c.load);
            ADD_FAILURE() << "accepted capacity " << c.capacity << " load " << c.load;
        } catch (const vrn::CFatalException& e) {
            EXPECT_EQ(e.GetMessage(), "Invalid parameter");
            EXPECT_EQ(e.GetCallStack(), "vrn::CHashTable::CHashTable <- ");
        }
    }
}

TEST(CHashTable, ResizeBelowTheEntriesIsRefused) {
    CHashTable<Key, int> table(8, HashBytes, 0.7f);
    for (unsigned k = 0; k < 4; ++k)
        table.SetKeyValue(Key{k, 0}, 1);
    EXPECT_THROW(table.Resize(3), vrn::CFatalException);
    EXPECT_THROW(table.Resize(0), vrn::CFatalException);
    EXPECT_EQ(table.GetCapacity(), 8u);
    table.Resize(4);  // exactly full is allowed; the next new key grows it
    EXPECT_EQ(table.GetCapacity(), 4u);
    table.SetKeyValue(Key{9, 9}, 9);
    EXPECT_EQ(table.GetCapacity(), 8u);
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_NE(table.GetValue(Key{k, 0}), nullptr);
}

TEST(CHashTable, FailedGrowthLeavesTheTableWhole) {
    gForcedSlot = 3;
    CHashTable<Key, int> table(4, ForcedHash, 0.5f);
    table.SetKeyValue(Key{1, 0}, 1);
    table.SetKeyValue(Key{2, 0}, 2);
    table.SetKeyValue(Key{3, 0}, 3);  // count 2 > 2.0 is false: no growth yet

    gFailNothrowArrays = true;
    try {
        table.SetKeyValue(Key{4, 0}, 4);
        ADD_FAILURE() << "no exception";
    } catch (const vrn::CFatalException& e) {
        EXPECT_EQ(e.GetMessage(), "Fatal memory error reserving hash table memory");
        EXPECT_EQ(e.GetFile().substr(e.GetFile().find_last_of("/\\") + 1), "CHashTable.h");
        EXPECT_EQ(e.GetCallStack(), "vrn::CHashTable::SetKeyValue <- ");
    }
    gFailNothrowArrays = false;

    // The old slots and capacity are still in force: every key is found, and the
    // next insertion grows the table normally.
    EXPECT_EQ(table.GetCapacity(), 4u);
    EXPECT_EQ(table.GetCount(), 3u);
    EXPECT_EQ(table.GetValue(Key{4, 0}), nullptr);
    for (unsigned k = 1; k <= 3; ++k)
        EXPECT_EQ(*table.GetValue(Key{k, 0}), static_cast<int>(k));
    table.SetKeyValue(Key{4, 0}, 4);
    EXPECT_EQ(table.GetCapacity(), 8u);
    EXPECT_EQ(*table.GetValue(Key{4, 0}), 4);
}

TEST(CHashTable, FailedConstructionRaisesTheMemoryError) {
    gFailNothrowArrays = true;
    try {
        CHashTable<Key, int> table(1024, HashBytes, 0.7f);
        ADD_FAILURE() << "no exception";
    } catch (const vrn::CFatalException& e) {
        EXPECT_EQ(e.GetMessage(), "Fatal memory error reserving hash table memory");
    }
    gFailNothrowArrays = false;
}

// Values the table owns are copied in; entries are released with the table
// (leaks show under the sanitiser build).
TEST(CHashTable, HoldsNonTrivialValues) {
    CHashTable<Key, std::vector<std::string>> table(2, HashBytes, 0.6f);
    for (unsigned k = 0; k < 50; ++k)
        table.SetKeyValue(Key{k, 1}, {std::to_string(k), "x"});
    table.SetKeyValue(Key{7, 1}, {"seven"});
    ASSERT_NE(table.GetValue(Key{7, 1}), nullptr);
    EXPECT_EQ(table.GetValue(Key{7, 1})->front(), "seven");
    EXPECT_EQ(table.GetValue(Key{49, 1})->front(), "49");
}

}  // namespace
