// Sub-buffers and the buffer manager over the device's root buffers on a null
// device: placement, growth and limits, deletion moving later sub-buffers and
// their data down, release leaving them in place, resizing through system memory,
// group operations, and the generic buffer's own refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BufferTestUtil.h"
#include "vrn/common/ResultCodes.h"
#include "vrn/render/CBuffer.h"
#include "vrn/render/dx/CBufferManagerDX.h"
#include "vrn/render/dx/CIndexBufferDX.h"
#include "vrn/render/dx/CVertexBufferDX.h"

namespace {

using vrn::CBuffer;
using vrn::IBuffer;
namespace result = vrn::result;

// The device's manager, remembering the roots it made in order.
class TrackingManager : public vrn::CBufferManagerDX {
public:
    using CBufferManagerDX::CBufferManagerDX;
    // Forwards every argument unchanged to the base manager and appends whatever root it returns,
    // so the list holds the roots in the order they were made. An entry stays in the list even
    // after the manager deletes that root; tests only compare these entries as pointers.
    CBuffer* MakeRootCBuffer(unsigned caps, const Layout& layout, unsigned count, bool generalise) override {
        CBuffer* root = CBufferManagerDX::MakeRootCBuffer(caps, layout, count, generalise);
        made.push_back(root);
        return root;
    }
    // Position of the sub-buffer's root among the roots made, -1 if none.
    int RootIndex(IBuffer* sub) const {
        // Compares the sub-buffer's root pointer against the recorded roots; for example, a
        // sub-buffer placed in the third root made gives 2.
        const auto it = std::find(made.begin(), made.end(), sub->GetRootBuffer());
        return it == made.end() ? -1 : static_cast<int>(it - made.begin());
    }
    // Roots in order of creation, filled only by the override above.
    std::vector<CBuffer*> made;
};

// Each test gets a fresh null device and a fresh tracking manager; TearDown then demands that the
// manager leaves no device resource behind.
class BufferManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stops the test before a manager is built on a missing device.
        ASSERT_NE(gfx.device, nullptr);
        manager = std::make_unique<TrackingManager>(gfx.device);
    }
    void TearDown() override {
        // The manager is destroyed before the count is taken, because destroying it is what frees
        // the device buffers of the roots it made.
        manager.reset();
        EXPECT_EQ(gfx.LiveResources(), 0u) << "device resources left after the manager";
    }

    // EXPECT rather than ASSERT, so a wrong result code is recorded but the (possibly null)
    // pointer is still returned; callers that go on to use it assert it is non-null. When
    // CreateBuffer raises instead, the exception passes straight out to the caller's
    // RaisedMessage.
    IBuffer* Create(unsigned caps, const Layout& layout, unsigned count, unsigned group) {
        IBuffer* sub = nullptr;
        EXPECT_EQ(manager->CreateBuffer(caps, layout, count, group, &sub), result::kSuccess);
        return sub;
    }
    // The cast relies on every root here being a CBuffer, which the manager's roots are, since
    // MakeRootCBuffer returns CBuffer pointers.
    static CBuffer* Root(IBuffer* sub) { return static_cast<CBuffer*>(sub->GetRootBuffer()); }

    // Fills the sub-buffer with bytes tag, tag + 1, ... through its own lock.
    static void Fill(IBuffer* sub, unsigned char tag) {
        // Locks the sub-buffer's whole range through the sub-buffer itself. The byte pattern wraps
        // modulo 256; for example, tag 0xF0 gives byte 20 the value 0x04.
        auto* bytes = static_cast<unsigned char*>(sub->Lock(0, sub->GetNumElts()));
        for (unsigned i = 0; i < sub->GetNumElts() * sub->GetEltSize(); ++i)
            bytes[i] = static_cast<unsigned char>(tag + i);
        sub->Unlock();
    }
    // Whether the sub-buffer's elements in its root hold the bytes Fill wrote.
    static bool Holds(IBuffer* sub, unsigned char tag) {
        // Reads through the root rather than the sub-buffer, so the check sees where the bytes
        // really sit in the root after a deletion has moved them. ReadLock(0, 0) maps from element
        // 0 to the end of the root.
        IBuffer* root = sub->GetRootBuffer();
        const auto* bytes = static_cast<const unsigned char*>(root->ReadLock(0, 0));
        bool same = true;
        // The root offset counts elements, so it is scaled to bytes by the sub-buffer's element
        // size. This matches the root's element size for every sub-buffer checked here; for
        // example, root offset 4 with 16-byte elements starts at byte 64.
        const unsigned start = sub->GetRootOffset() * sub->GetEltSize();
        for (unsigned i = 0; i < sub->GetNumElts() * sub->GetEltSize(); ++i) {
            same = same && bytes[start + i] == static_cast<unsigned char>(tag + i);
        }
        // The root is unlocked before returning so that later locks in the same test are not
        // refused.
        root->Unlock();
        return same;
    }

    // Declared before the manager so that, being destroyed in reverse order, the device outlives
    // it.
    NullGfxDevice gfx;
    std::unique_ptr<TrackingManager> manager;
};

// ---------------------------------------------------------------------------
// Placement

TEST_F(BufferManagerTest, PlacementChoosesRootsByGroupCapsAndElementKind) {
    using vrn::kWriteOnly;
    // Each step creates one sub-buffer and states where it must land. The steps depend on one
    // another, because each one sees the roots the earlier steps made.
    struct Step {
        const char* what;
        unsigned caps;
        const Layout* layout;
        unsigned count, group;
        int root;  // position among the roots made
        unsigned rootOffset, rootElts;
    };
    // Roots made in order: 0 for write-only 16-byte vertices in group 1, 1 for caps 0, 2 for
    // 24-byte vertices, 3 for group 2, 4 for 16-bit indices, 5 for 32-bit indices. Root 0 grows
    // from 10 to 15 elements, then to 16.
    const Step steps[] = {
        {"first of a group: a root of its size", kWriteOnly, &kPosCol, 10, 1, 0, 0, 10},
        {"same caps and size, other layout: appended, root grows", kWriteOnly, &kTex2, 5, 1, 0, 10, 15},
        {"and again", kWriteOnly, &kPosCol, 1, 1, 0, 15, 16},
        {"other caps: new root", 0, &kPosCol, 4, 1, 1, 0, 4},
        {"other element size: new root", kWriteOnly, &kPosNormal, 3, 1, 2, 0, 3},
        {"other group: new root", kWriteOnly, &kPosCol, 6, 2, 3, 0, 6},
        {"that group's root takes the next", kWriteOnly, &kPosCol, 2, 2, 3, 6, 8},
        {"16-bit indices: an index root", kWriteOnly, &kIndex16, 8, 1, 4, 0, 8},
        {"32-bit indices: another index root", kWriteOnly, &kIndex32, 8, 1, 5, 0, 8},
        {"16-bit indices again: appended", kWriteOnly, &kIndex16, 2, 1, 4, 8, 10},
        {"the caps-0 vertex root still takes its kind", 0, &kTex2, 1, 1, 1, 4, 5},
    };
    // Root element count and used count are always expected to be equal here, so a root grows to
    // exactly the space its sub-buffers need. Nothing is allocated in this test.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        IBuffer* sub = Create(s.caps, *s.layout, s.count, s.group);
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(manager->RootIndex(sub), s.root);
        EXPECT_EQ(sub->GetRootOffset(), s.rootOffset);
        EXPECT_EQ(Root(sub)->GetNumElts(), s.rootElts);
        EXPECT_EQ(Root(sub)->GetUsedElts(), s.rootElts);
        EXPECT_EQ(sub->GetNumElts(), s.count);
        EXPECT_EQ(sub->GetDataStruct(), *s.layout);
        EXPECT_EQ(sub->GetCaps(), s.caps);
        EXPECT_FALSE(sub->IsAllocated());
    }
    // Vertex roots hold generic 4-byte words so that any layout of their size fits;
    // index roots keep their layout.
    const Layout words(4, vrn::SMeshDataType(vrn::kTypeWord, vrn::kUsageGeneric));
    // Root 0 holds 16-byte elements, so its layout is four 4-byte words.
    EXPECT_EQ(manager->made[0]->GetDataStruct(), words);
    // The dynamic_casts check that vertex and index roots are made as the matching device classes.
    EXPECT_NE(dynamic_cast<vrn::CVertexBufferDX*>(manager->made[0]), nullptr);
    EXPECT_EQ(manager->made[4]->GetDataStruct(), kIndex16);
    EXPECT_NE(dynamic_cast<vrn::CIndexBufferDX*>(manager->made[4]), nullptr);
    // Eleven steps share six roots.
    EXPECT_EQ(manager->made.size(), 6u);
}

// Worked limits: 0x3FFFF elements of 16 bytes plus one more makes exactly 0x400000 bytes, so the
// root may grow; 0x40000 elements already fill 4 MiB, so one more needs a new root. For indices,
// 0x7FFFF × 2 + 2 and 0x80000 × 2 meet the 1 MiB limit in the same way, and 0x40000 × 4 does too.
TEST_F(BufferManagerTest, RootsStopGrowingAtTheirByteLimitUnlessTheFreeElementsSuffice) {
    struct Case {
        const char* what;
        const Layout* layout;
        unsigned first;
        bool deleteFirst;  // leaves the root empty at its size
        unsigned second;
        bool sameRoot;
    };
    // In the last two cases the first root is made at 5 MiB, past the limit, and then emptied. A
    // second request of 0x48000 elements fits into the 0x50000 free elements, while one of 0x50001
    // does not, so it gets another root.
    const Case cases[] = {
        {"vertex root grows to exactly 4 MiB", &kPosCol, 0x3FFFF, false, 1, true},
        {"vertex root does not grow past 4 MiB", &kPosCol, 0x40000, false, 1, false},
        {"index root grows to exactly 1 MiB", &kIndex16, 0x7FFFF, false, 1, true},
        {"index root does not grow past 1 MiB", &kIndex16, 0x80000, false, 1, false},
        {"32-bit index root does not grow past 1 MiB", &kIndex32, 0x40000, false, 1, false},
        {"free elements are taken past the limit", &kPosCol, 0x50000, true, 0x48000, true},
        {"but no more than they hold", &kPosCol, 0x50000, true, 0x50001, false},
    };
    // A fresh group for each case keeps a case from reusing the roots an earlier case left.
    unsigned group = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++group;
        IBuffer* first = Create(0, *c.layout, c.first, group);
        ASSERT_NE(first, nullptr);
        IBuffer* root = first->GetRootBuffer();
        // The first root is sized to the request exactly, even when that is past the byte limit.
        EXPECT_EQ(root->GetNumElts(), c.first);
        if (c.deleteFirst) {
            // Deleting without compacting keeps the root at its size with nothing used, which is
            // what makes its elements free for the second request.
            ASSERT_EQ(manager->DeleteBuffer(first, false), result::kSuccess);
        }
        IBuffer* second = Create(0, *c.layout, c.second, group);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->GetRootBuffer() == root, c.sameRoot);
        // Frees the case's roots, some of them several MiB, before the next case.
        manager->DeleteGroupBuffers(group);
    }
}

TEST_F(BufferManagerTest, CanHoldSubBufferMatchesElementKindAndCaps) {
    // An index root of four 16-bit indices, built directly on the device rather than through the
    // manager.
    vrn::CIndexBufferDX index(gfx.device, vrn::kWriteOnly, kIndex16, 4);
    // Eight 4-byte words make 32-byte elements.
    vrn::CVertexBufferDX vertex(gfx.device, vrn::kWriteOnly, Layout(8, {vrn::kTypeWord, vrn::kUsageGeneric}),
                                4);
    // Two four-float entries, 32 bytes.
    const Layout pos2Col2 = {{vrn::kTypeFloat4, vrn::kUsagePosition},
                             {vrn::kTypeFloat4, vrn::kUsageTexCoord}};
    // 12 + 12 + 8 bytes, again 32.
    const Layout posNormalTex = {{vrn::kTypeFloat3, vrn::kUsagePosition},
                                 {vrn::kTypeFloat3, vrn::kUsageNormal},
                                 {vrn::kTypeFloat2, vrn::kUsageTexCoord}};
    struct Case {
        const char* what;
        CBuffer* root;
        unsigned caps;
        Layout layout;
        bool holds;
    };
    // Per the cases, an index root takes only its exact one-entry layout (type and usage) with the
    // same caps, while a vertex root takes any layout of its element size with the same caps; 24
    // bytes is not 32.
    const Case cases[] = {
        {"16-bit indices", &index, vrn::kWriteOnly, kIndex16, true},
        {"32-bit indices", &index, vrn::kWriteOnly, kIndex32, false},
        {"two-element index layout", &index, vrn::kWriteOnly, {kIndex16[0], kIndex16[0]}, false},
        {"16-bit type with another usage",
         &index,
         vrn::kWriteOnly,
         {{vrn::kTypeUShort1, vrn::kUsagePosition}},
         false},
        {"index of other caps", &index, 0, kIndex16, false},
        {"32-byte layout", &vertex, vrn::kWriteOnly, pos2Col2, true},
        {"another 32-byte layout", &vertex, vrn::kWriteOnly, posNormalTex, true},
        {"24-byte layout", &vertex, vrn::kWriteOnly, kPosNormal, false},
        {"32-byte layout of other caps", &vertex, vrn::kDynamic | vrn::kWriteOnly, pos2Col2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same count of 2 is used for every case, so only layout and caps decide the result.
        EXPECT_EQ(c.root->CanHoldSubBuffer(c.caps, c.layout, 2), c.holds);
    }
}

TEST_F(BufferManagerTest, CreateBufferRefusals) {
    // Refusals are raised as exceptions rather than returned as codes, so each call is wrapped to
    // catch the message.
    EXPECT_EQ(RaisedMessage([&] { Create(0, kPosCol, 4, vrn::kReservedGroup); }), "Reserved group ID");
    // Dynamic caps are refused for sub-buffers; stand-alone roots from CreateRootBuffer accept
    // them, as the next test shows.
    EXPECT_EQ(RaisedMessage([&] { Create(vrn::kDynamic, kPosCol, 4, 1); }),
              "Must use a root buffer for kDynamic caps");
    // The call stack lists the innermost frame first, joined by " <- "; rfind with position 0
    // tests that the string starts with it, showing that the empty layout is refused inside
    // MakeRootCBuffer.
    EXPECT_EQ(RaisedMessage([&] { Create(0, Layout{}, 4, 1); }), "Invalid parameter");
    EXPECT_EQ(RaisedCallStack([&] { Create(0, Layout{}, 4, 1); })
                  .rfind("vrn::CBufferManagerDX::MakeRootCBuffer <- "
                         "vrn::CBufferManager::CreateBuffer",
                         0),
              0u);

    // A 13-byte vertex cannot share a root of 4-byte words; the root made for it goes again.
    EXPECT_EQ(RaisedMessage([&] { Create(0, kOdd, 4, 1); }), "Sub-buffer cannot be held by this buffer");
    // The earlier refusals record no root: the empty layout raises inside the base
    // MakeRootCBuffer, before the override records anything. Only the 13-byte request got as far
    // as making one.
    ASSERT_EQ(manager->made.size(), 1u);
    // Not found because the manager already deleted the root it had made for the refused
    // sub-buffer; only the pointer is compared.
    EXPECT_EQ(manager->DeleteRootBuffer(manager->made[0]), result::kNotFound);
}

TEST_F(BufferManagerTest, StandAloneRootsTakeAnyCapsAndNoSubBuffers) {
    IBuffer* root = nullptr;
    // kDynamic, which CreateBuffer refuses, is accepted for a stand-alone root.
    ASSERT_EQ(manager->CreateRootBuffer(vrn::kDynamic | vrn::kWriteOnly, kPosCol, 32, &root),
              result::kSuccess);
    EXPECT_EQ(root->GetRootBuffer(), root);
    EXPECT_EQ(root->GetNumElts(), 32u);
    EXPECT_EQ(root->GetDataStruct(), kPosCol) << "stand-alone roots keep their layout";

    // The reserved group is never chosen for sub-buffers.
    IBuffer* sub = Create(vrn::kWriteOnly, kPosCol, 4, 0);
    // The sub-buffer gets a root of its own, not the stand-alone one.
    EXPECT_NE(sub->GetRootBuffer(), root);

    // Allocated first, so that deleting the root must also free its device buffer, which TearDown
    // then checks.
    ASSERT_EQ(root->AllocateResources(), result::kSuccess);
    EXPECT_EQ(manager->DeleteRootBuffer(root), result::kSuccess);
    // A second delete of the same root finds nothing.
    EXPECT_EQ(manager->DeleteRootBuffer(root), result::kNotFound);
    EXPECT_EQ(manager->DeleteRootBuffer(sub), result::kNotFound) << "a sub-buffer is no root";
}

// ---------------------------------------------------------------------------
// Deletion

TEST_F(BufferManagerTest, DeletingMovesLaterSubBuffersAndTheirDataDown) {
    // 4 + 3 + 5 = 12 elements in one root, with distinct tags so that moved data can be told
    // apart.
    const unsigned counts[] = {4, 3, 5};
    const unsigned char tags[] = {0x10, 0x60, 0xB0};
    for (bool compact : {false, true}) {
        for (unsigned victim = 0; victim < 3; ++victim) {
            SCOPED_TRACE(::testing::Message()
                         << "delete sub-buffer " << victim << (compact ? ", compact" : ""));
            // Groups 10 to 12 without compacting and 20 to 22 with it, so each run gets a fresh
            // root; roots from earlier runs stay until TearDown.
            const unsigned group = 10 + victim + (compact ? 10 : 0);
            std::vector<IBuffer*> subs;
            for (unsigned c : counts)
                subs.push_back(Create(vrn::kWriteOnly, kPosCol, c, group));
            CBuffer* root = Root(subs[0]);
            // Allocating first means the deletion has to move real data in the device buffer, not
            // just offsets.
            ASSERT_EQ(manager->AllocateGroupResources(group), result::kSuccess);
            for (unsigned i = 0; i < 3; ++i)
                Fill(subs[i], tags[i]);

            ASSERT_EQ(manager->DeleteBuffer(subs[victim], compact), result::kSuccess);

            // For example, deleting sub-buffer 1 leaves sub-buffer 0 at 0 and moves sub-buffer 2
            // from 7 down to 4, so 9 elements are used.
            unsigned expectedOffset = 0;
            for (unsigned i = 0; i < 3; ++i) {
                if (i == victim) continue;
                EXPECT_EQ(subs[i]->GetRootOffset(), expectedOffset) << "sub-buffer " << i;
                // The parent here is the root, so the parent offset must match the root offset.
                EXPECT_EQ(static_cast<CBuffer*>(subs[i])->GetParentOffset(), expectedOffset);
                EXPECT_TRUE(Holds(subs[i], tags[i])) << "data of sub-buffer " << i;
                expectedOffset += counts[i];
            }
            EXPECT_EQ(root->GetUsedElts(), expectedOffset);
            // Without compacting the root keeps all 12 elements; with it, the root shrinks to the
            // used count, for example 9.
            EXPECT_EQ(root->GetNumElts(), compact ? expectedOffset : 12u);
            EXPECT_EQ(root->GetNumSubBuffers(), 2u);
            EXPECT_TRUE(root->IsAllocated());
        }
    }
}

TEST_F(BufferManagerTest, DeletingAnUnknownSubBufferChangesNothing) {
    IBuffer* a = Create(0, kPosCol, 4, 1);
    IBuffer* b = Create(0, kPosCol, 4, 1);
    // A stand-alone vertex buffer the manager never made.
    vrn::CVertexBufferDX stranger(gfx.device, 0, kPosCol, 4);
    // Compacting is requested to show that even then nothing is changed.
    EXPECT_EQ(manager->DeleteBuffer(&stranger, true), result::kNotFound);
    EXPECT_EQ(manager->DeleteBuffer(a->GetRootBuffer(), true), result::kNotFound)
        << "a root is no sub-buffer";
    // The root itself refuses a sub-buffer it does not hold.
    EXPECT_EQ(Root(a)->DeleteSubBuffer(&stranger, false), result::kNotFound);
    // b still sits after a, so nothing was moved.
    EXPECT_EQ(b->GetRootOffset(), 4u);
    EXPECT_EQ(Root(a)->GetNumSubBuffers(), 2u);
}

TEST_F(BufferManagerTest, DeletingTheLastSubBufferWithCompactDeletesTheRoot) {
    for (bool allocated : {false, true}) {
        SCOPED_TRACE(allocated ? "allocated" : "unallocated");
        // Creates are counted from this point, so each iteration compares only its own calls.
        const std::size_t creates = gfx.script->Count("CreateVertexBuffer");
        IBuffer* sub = Create(0, kPosCol, 6, 1);
        CBuffer* root = Root(sub);
        if (allocated) {
            ASSERT_EQ(manager->AllocateGroupResources(1), result::kSuccess);
        }
        // Compacting away the only sub-buffer removes the root from the manager altogether.
        EXPECT_EQ(manager->DeleteBuffer(sub, true), result::kSuccess);
        EXPECT_EQ(manager->DeleteRootBuffer(root), result::kNotFound);
        EXPECT_EQ(gfx.LiveResources(), 0u);
        // When unallocated, compacting does not ask the device for a zero-size buffer; when
        // allocated, the only create is the one the allocation made.
        EXPECT_EQ(gfx.script->Count("CreateVertexBuffer"), creates + (allocated ? 1 : 0))
            << "no empty buffer asked for";
    }
}

TEST_F(BufferManagerTest, AnAllocatedRootCompactedToNothingIsReleased) {
    vrn::CVertexBufferDX root(gfx.device, 0, kPosCol, 8);
    IBuffer* a = nullptr;
    IBuffer* b = nullptr;
    // 3 + 5 fill the 8 elements exactly, so growth is not needed.
    ASSERT_EQ(root.AddSubBuffer(kPosCol, 3, &a, false), result::kSuccess);
    ASSERT_EQ(root.AddSubBuffer(kPosCol, 5, &b, false), result::kSuccess);
    ASSERT_EQ(root.AllocateResources(), result::kSuccess);
    // Compacting shrinks the root to 3 elements and keeps it allocated.
    EXPECT_EQ(root.DeleteSubBuffer(b, true), result::kSuccess);
    EXPECT_EQ(root.GetNumElts(), 3u);
    EXPECT_TRUE(root.IsAllocated());
    // Compacted to zero elements, the root gives up its device buffer.
    EXPECT_EQ(root.DeleteSubBuffer(a, true), result::kSuccess);
    EXPECT_EQ(root.GetNumElts(), 0u);
    EXPECT_FALSE(root.IsAllocated());
    EXPECT_EQ(gfx.LiveResources(), 1u) << "only the layout's declaration is left";
}

TEST_F(BufferManagerTest, DeletingWithoutCompactKeepsTheEmptyRootAtItsSize) {
    IBuffer* sub = Create(0, kPosCol, 6, 1);
    CBuffer* root = Root(sub);
    ASSERT_EQ(manager->AllocateGroupResources(1), result::kSuccess);
    EXPECT_EQ(manager->DeleteBuffer(sub, false), result::kSuccess);
    // The deleted sub-buffer's 6 elements stay in the root, all of them free.
    EXPECT_EQ(root->GetNumElts(), 6u);
    EXPECT_EQ(root->GetUsedElts(), 0u);
    EXPECT_TRUE(root->IsAllocated());
    // The next sub-buffer of the group goes into it, at the start.
    IBuffer* next = Create(0, kTex2, 2, 1);
    EXPECT_EQ(next->GetRootBuffer(), root);
    EXPECT_EQ(next->GetRootOffset(), 0u);
}

// ---------------------------------------------------------------------------
// Release (what a mesh does with its buffers when it goes)

// A released sub-buffer leaves a gap: the others keep their places and data, and the
// next sub-buffer of the group is placed after the last one left.
TEST_F(BufferManagerTest, ReleasingLeavesTheOthersInPlaceAndTheNextGoesAfterTheLast) {
    const unsigned counts[] = {4, 3, 5};
    const unsigned char tags[] = {0x10, 0x60, 0xB0};
    const unsigned char kNextTag = 0x30;
    for (unsigned victim = 0; victim < 3; ++victim) {
        SCOPED_TRACE(::testing::Message() << "release sub-buffer " << victim);
        const unsigned group = 10 + victim;
        std::vector<IBuffer*> subs;
        for (unsigned c : counts)
            subs.push_back(Create(vrn::kWriteOnly, kPosCol, c, group));
        CBuffer* root = Root(subs[0]);
        ASSERT_EQ(manager->AllocateGroupResources(group), result::kSuccess);
        for (unsigned i = 0; i < 3; ++i)
            Fill(subs[i], tags[i]);

        ASSERT_EQ(manager->ReleaseBuffer(subs[victim]), result::kSuccess);
        // Releasing the last sub-buffer brings the used count down to 4 + 3 = 7; releasing
        // sub-buffer 0 or 1 leaves it at 12, because sub-buffer 2 still ends there and the gap is
        // not reused.
        const unsigned lastEnd = victim == 2 ? counts[0] + counts[1] : 12u;
        EXPECT_EQ(root->GetNumSubBuffers(), 2u);
        EXPECT_EQ(root->GetUsedElts(), lastEnd);

        // For victim 0 or 1 the new sub-buffer goes at 12 and the used count becomes 14; for
        // victim 2 it goes at 7.
        IBuffer* next = Create(vrn::kWriteOnly, kPosCol, 2, group);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->GetRootBuffer(), root);
        EXPECT_EQ(next->GetRootOffset(), lastEnd);
        EXPECT_EQ(root->GetUsedElts(), lastEnd + 2);
        Fill(next, kNextTag);
        // The offset also advances past the victim's count, because the others never move.
        unsigned offset = 0;
        for (unsigned i = 0; i < 3; ++i) {
            if (i != victim) {
                EXPECT_EQ(subs[i]->GetRootOffset(), offset) << "sub-buffer " << i;
                EXPECT_TRUE(Holds(subs[i], tags[i])) << "data of sub-buffer " << i;
            }
            offset += counts[i];
        }
        // Checking the new sub-buffer's data after the old ones shows that writing it overwrote
        // none of them.
        EXPECT_TRUE(Holds(next, kNextTag));
    }
}

TEST_F(BufferManagerTest, ReleasingTheLastSubBufferOfARootDeletesIt) {
    IBuffer* a = Create(0, kPosCol, 4, 1);
    IBuffer* b = Create(0, kPosCol, 3, 1);
    CBuffer* root = Root(a);
    ASSERT_EQ(manager->AllocateGroupResources(1), result::kSuccess);
    EXPECT_EQ(manager->ReleaseBuffer(b), result::kSuccess);
    // A second release of the same sub-buffer finds nothing.
    EXPECT_EQ(manager->ReleaseBuffer(b), result::kNotFound);
    // Releasing the root's last sub-buffer deletes the root as well.
    EXPECT_EQ(manager->ReleaseBuffer(a), result::kSuccess);
    EXPECT_EQ(manager->DeleteRootBuffer(root), result::kNotFound);
    EXPECT_EQ(gfx.LiveResources(), 0u);
}

// ---------------------------------------------------------------------------
// Resizing and growth

TEST_F(BufferManagerTest, ResizingAnAllocatedRootKeepsItsContents) {
    // 10 elements of 16 bytes make 160 bytes.
    vrn::CVertexBufferDX root(gfx.device, 0, kPosCol, 10);
    IBuffer* sub = nullptr;
    ASSERT_EQ(root.AddSubBuffer(kPosCol, 4, &sub, false), result::kSuccess);
    ASSERT_EQ(root.AllocateResources(), result::kSuccess);
    // Lock(0, 0) maps the whole root; each byte gets its own index as its value.
    auto* bytes = static_cast<unsigned char*>(root.Lock(0, 0));
    for (unsigned i = 0; i < 160; ++i)
        bytes[i] = static_cast<unsigned char>(i);
    root.Unlock();

    // The sizes grow, then shrink, then grow again. Bytes kept: min(10, 16) × 16 = 160, then
    // min(16, 4) × 16 = 64, then min(4, 7) × 16 = 64. Bytes that were never written are not
    // checked.
    for (unsigned size : {16u, 4u, 7u}) {
        SCOPED_TRACE(size);
        const unsigned kept = std::min(root.GetNumElts(), size) * 16;
        ASSERT_EQ(root.Resize(size), result::kSuccess);
        EXPECT_EQ(root.GetNumElts(), size);
        // Each resize creates a new device buffer of size × 16 bytes.
        EXPECT_EQ(gfx.Last("CreateVertexBuffer").args[0], size * 16);
        const auto* now = static_cast<const unsigned char*>(root.ReadLock(0, 0));
        bool same = true;
        for (unsigned i = 0; i < kept; ++i)
            same = same && now[i] == static_cast<unsigned char>(i);
        root.Unlock();
        EXPECT_TRUE(same);
    }
    // The root holds a 4-element sub-buffer, so 3 is refused and the size stays 7.
    EXPECT_EQ(RaisedMessage([&] { root.Resize(3); }), "Buffer cannot be smaller than contained sub-buffers");
    EXPECT_EQ(root.GetNumElts(), 7u);
}

TEST_F(BufferManagerTest, AResizeWhoseNewBufferFailsLeavesTheRootUnallocated) {
    vrn::CVertexBufferDX root(gfx.device, 0, kPosCol, 10);
    ASSERT_EQ(root.AllocateResources(), result::kSuccess);
    // Scripts the next vertex-buffer creation on the null device to fail with this error.
    gfx.script->Fail(plat::gfx::NullOp::CreateVertexBuffer, plat::gfx::kErrOutOfVideoMemory);
    // The device error comes back translated into the renderer's own result code.
    EXPECT_EQ(root.Resize(20), result::kOutOfVideoMemory);
    EXPECT_FALSE(root.IsAllocated());
    // The new count is kept even though the allocation failed, so a later AllocateResources would
    // make a buffer of 20 elements.
    EXPECT_EQ(root.GetNumElts(), 20u);
    EXPECT_EQ(gfx.LiveResources(), 1u) << "only the declaration; the old buffer is gone";
}

TEST_F(BufferManagerTest, GrowingAnAllocatedRootForANewSubBufferKeepsTheOthersData) {
    IBuffer* a = Create(0, kPosCol, 4, 1);
    ASSERT_EQ(manager->AllocateGroupResources(1), result::kSuccess);
    Fill(a, 0x40);
    // Same 16-byte element size, so the allocated root grows from 4 to 7 elements in place.
    IBuffer* b = Create(0, kTex2, 3, 1);
    EXPECT_EQ(b->GetRootBuffer(), a->GetRootBuffer());
    EXPECT_EQ(Root(a)->GetNumElts(), 7u);
    EXPECT_TRUE(a->IsAllocated());
    // The growth copied a's bytes into the new device buffer.
    EXPECT_TRUE(Holds(a, 0x40));
}

TEST_F(BufferManagerTest, AddSubBufferWithoutGrowthReportsAFullBuffer) {
    vrn::CVertexBufferDX root(gfx.device, 0, kPosCol, 10);
    IBuffer* sub = nullptr;
    ASSERT_EQ(root.AddSubBuffer(kPosCol, 6, &sub, false), result::kSuccess);
    // 6 + 5 = 11 is more than the 10 elements, and growth is off, so no sub-buffer is added.
    EXPECT_EQ(root.AddSubBuffer(kPosCol, 5, &sub, false), result::kBufferFull);
    EXPECT_EQ(root.GetNumSubBuffers(), 1u);
    // With growth on, the root becomes 11 elements and the new sub-buffer starts at 6.
    ASSERT_EQ(root.AddSubBuffer(kPosCol, 5, &sub, true), result::kSuccess);
    EXPECT_EQ(root.GetNumElts(), 11u);
    EXPECT_EQ(sub->GetRootOffset(), 6u);
}

// A root that takes every sub-buffer, so that only the arithmetic limits placement.
class OpenRoot : public CBuffer {
public:
    using CBuffer::CBuffer;
    // Never allocated, so growing the root never touches a device.
    bool IsAllocated() const override { return false; }
    // Accepts any caps, layout and count.
    bool CanHoldSubBuffer(unsigned, const Layout&, unsigned) override { return true; }
};

TEST_F(BufferManagerTest, PlacementNeverWrapsPastTheLargestCount) {
    // Four 16-byte elements with no device behind them.
    OpenRoot root(0, kPosCol, 4);
    IBuffer* sub = nullptr;
    ASSERT_EQ(root.AddSubBuffer(kPosCol, 2, &sub, true), result::kSuccess);
    // 2 + 0xFFFFFFFF would wrap to 1 in 32 bits; the request is refused as full instead, and the
    // root is not grown.
    EXPECT_EQ(root.AddSubBuffer(kPosCol, 0xFFFFFFFFu, &sub, true), result::kBufferFull);
    EXPECT_EQ(root.GetNumElts(), 4u);
    EXPECT_EQ(root.GetNumSubBuffers(), 1u);
    // A sub-buffer of twice the root's element size starts on an even element.
    ASSERT_EQ(root.AddSubBuffer(kPosCol, 1, &sub, true), result::kSuccess);
    // A 32-byte layout. The next free 16-byte element is 3, which is odd, so it starts at element
    // 4, that is 32-byte element 2, and the used count becomes 4 + 2 = 6, leaving element 3
    // unused.
    ASSERT_EQ(root.AddSubBuffer({kPosCol[0], kPosCol[1], kPosCol[0], kPosCol[1]}, 1, &sub, true),
              result::kSuccess);
    EXPECT_EQ(static_cast<CBuffer*>(sub)->GetParentOffset(), 2u)
        << "element 4 of the root, in 32-byte elements";
    EXPECT_EQ(root.GetUsedElts(), 6u);
}

// ---------------------------------------------------------------------------
// Groups

TEST_F(BufferManagerTest, GroupsAreAllocatedReleasedAndDeletedTogether) {
    // Group 3 has a vertex root and an index root; group 4 has its own vertex root.
    IBuffer* v = Create(0, kPosCol, 4, 3);
    IBuffer* i = Create(0, kIndex16, 6, 3);
    IBuffer* other = Create(0, kPosCol, 4, 4);
    // Group 4 is allocated first, so the test can show that group 3's failure leaves it alone.
    ASSERT_EQ(manager->AllocateGroupResources(4), result::kSuccess);

    // A failure releases what the group had allocated and gives the failure's code.
    gfx.script->Fail(plat::gfx::NullOp::CreateIndexBuffer, plat::gfx::kErrOutOfMemory);
    EXPECT_EQ(manager->AllocateGroupResources(3), result::kOutOfMemory);
    EXPECT_FALSE(v->IsAllocated());
    EXPECT_FALSE(i->IsAllocated());
    EXPECT_TRUE(other->IsAllocated());

    ASSERT_EQ(manager->AllocateGroupResources(3), result::kSuccess);
    EXPECT_TRUE(v->IsAllocated());
    EXPECT_TRUE(i->IsAllocated());
    // A repeated allocation succeeds without work, because roots already allocated are skipped.
    EXPECT_EQ(manager->AllocateGroupResources(3), result::kSuccess) << "allocated roots are skipped";

    // Releasing frees the device buffers but keeps the roots and sub-buffers.
    manager->ReleaseGroupResources(3);
    EXPECT_FALSE(v->IsAllocated());
    EXPECT_FALSE(i->IsAllocated());
    EXPECT_TRUE(other->IsAllocated());

    CBuffer* vRoot = Root(v);
    CBuffer* iRoot = Root(i);
    ASSERT_EQ(manager->AllocateGroupResources(3), result::kSuccess);
    // Deleting a group with its buffers allocated also frees its device buffers, which TearDown's
    // zero count then confirms.
    manager->DeleteGroupBuffers(3);
    EXPECT_EQ(manager->DeleteRootBuffer(vRoot), result::kNotFound);
    EXPECT_EQ(manager->DeleteRootBuffer(iRoot), result::kNotFound);
    EXPECT_TRUE(other->IsAllocated());
    // Group 4's root still takes new sub-buffers: one more element after the 4 already there.
    EXPECT_EQ(Create(0, kPosCol, 1, 4)->GetRootBuffer(), other->GetRootBuffer());
}

TEST_F(BufferManagerTest, TheManagerDeletesEveryRootWithItsDeviceBuffer) {
    Create(0, kPosCol, 4, 1);
    Create(0, kIndex32, 4, 1);
    IBuffer* root = nullptr;
    ASSERT_EQ(manager->CreateRootBuffer(vrn::kDynamic, kPosCol, 8, &root), result::kSuccess);
    ASSERT_EQ(manager->AllocateGroupResources(1), result::kSuccess);
    ASSERT_EQ(root->AllocateResources(), result::kSuccess);
    // At least three: two group roots and the stand-alone root; declarations may add more.
    EXPECT_GE(gfx.LiveResources(), 3u);
    // Destroying the manager alone must free everything, without any prior delete calls.
    manager.reset();
    EXPECT_EQ(gfx.LiveResources(), 0u);
}

// ---------------------------------------------------------------------------
// Sub-buffers

TEST_F(BufferManagerTest, SubBufferLocksMapToTheirRootRange) {
    // Root elements 0 to 4.
    Create(vrn::kWriteOnly, kPosCol, 5, 1);
    IBuffer* sub = Create(vrn::kWriteOnly, kTex2, 6, 1);  // root elements 5 to 10
    Create(vrn::kWriteOnly, kPosCol, 4, 1);               // root of 15
    IBuffer* root = sub->GetRootBuffer();
    ASSERT_EQ(manager->AllocateGroupResources(1), result::kSuccess);
    // Base address of the root's mapping, taken through a whole-root lock; each sub-buffer lock
    // pointer is compared against base plus its byte offset.
    auto* base = static_cast<unsigned char*>(root->Lock(0, 0));
    root->Unlock();

    struct Case {
        const char* what;
        unsigned first, count;
        bool read;
        std::int64_t offset, size, flags;
    };
    // Byte offset is (5 + first) × 16 and size is count × 16. A count of 0 maps to the end of the
    // 15-element root, from element 7 that is 8 elements, past the sub-buffer's own end at 11. A
    // read lock differs only in its flags.
    const Case cases[] = {
        {"from the start", 0, 6, false, 5 * 16, 6 * 16, 0x800},
        {"inside", 2, 3, false, 7 * 16, 3 * 16, 0x800},
        {"count 0 runs to the end of the root", 2, 0, false, 7 * 16, 8 * 16, 0x800},
        {"read lock", 1, 5, true, 6 * 16, 5 * 16, 0x810},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const void* p = c.read ? sub->ReadLock(c.first, c.count) : sub->Lock(c.first, c.count);
        // Arguments 1 to 3 of the device lock are the byte offset, byte size and flags.
        const plat::gfx::NullCall& lock = gfx.Last("Lock");
        EXPECT_EQ(lock.args[1], c.offset);
        EXPECT_EQ(lock.args[2], c.size);
        EXPECT_EQ(lock.args[3], c.flags);
        EXPECT_EQ(p, base + c.offset);
        EXPECT_EQ(sub->Unlock(), result::kSuccess);
    }

    struct Bad {
        const char* what;
        unsigned first, count;
        const char* message;
    };
    // The sub-buffer has 6 elements: first 6 lies at its end; 2 + 5 = 7 runs past it; 1 +
    // 0xFFFFFFFF would wrap in 32 bits but is still caught as a bad count.
    const Bad bad[] = {
        {"first at the end", 6, 0, "Invalid first element parameter"},
        {"past the end", 2, 5, "Invalid number of elements parameter"},
        {"a count that would wrap", 1, 0xFFFFFFFFu, "Invalid number of elements parameter"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        EXPECT_EQ(RaisedMessage([&] { sub->Lock(b.first, b.count); }), b.message);
        EXPECT_EQ(RaisedMessage([&] { sub->ReadLock(b.first, b.count); }), b.message);
    }
    // The raise comes from the generic CBuffer lock, the first frame of the stack.
    EXPECT_EQ(RaisedCallStack([&] { sub->Lock(9, 0); }).rfind("vrn::CBuffer::Lock", 0), 0u);
}

TEST_F(BufferManagerTest, SubBuffersActOnTheirRoot) {
    Create(0, kPosCol, 3, 1);
    // Root elements 3 and 4; two 8-byte pairs make a 16-byte element.
    IBuffer* sub = Create(0, kTex2, 2, 1);
    IBuffer* root = sub->GetRootBuffer();
    EXPECT_EQ(sub->GetEltSize(), 16u);
    EXPECT_FALSE(sub->IsAllocated());
    // Allocating through a sub-buffer allocates its whole root.
    ASSERT_EQ(sub->AllocateResources(), result::kSuccess);
    EXPECT_TRUE(root->IsAllocated());
    EXPECT_TRUE(sub->IsAllocated());

    // Binding a sub-buffer binds the whole root from byte 0, with the element size of 16 as the
    // stride for kEltSizeStride.
    sub->UseAsDataSource(1, vrn::kEltSizeStride, 8);
    const plat::gfx::NullCall& bind = gfx.Last("SetStreamSource");
    EXPECT_EQ(bind.args[0], 1);
    EXPECT_EQ(bind.args[2], 0) << "the whole root is bound";
    EXPECT_EQ(bind.args[3], 16);
    // An explicit stride is passed through unchanged.
    sub->UseAsDataSource(0, 32, 0);
    EXPECT_EQ(gfx.Last("SetStreamSource").args[3], 32);

    EXPECT_EQ(RaisedMessage([&] { sub->DynamicWriteLock(1, true); }),
              "Dynamic locks can only be used on root buffers");
    EXPECT_EQ(RaisedMessage([&] { sub->DynamicUnlock(0); }),
              "Dynamic locks can only be used on root buffers");

    // Releasing through a sub-buffer releases the whole root.
    ASSERT_EQ(sub->ReleaseResources(), result::kSuccess);
    EXPECT_FALSE(root->IsAllocated());
}

TEST(GenericBuffer, ARootOfTheGenericClassRefusesWhatOnlyDeviceRootsDo) {
    CBuffer root(0, kPosCol, 4);
    EXPECT_EQ(root.GetRootBuffer(), &root);
    EXPECT_EQ(root.GetEltSize(), 16u);
    struct Case {
        const char* what;
        // std::function lets lambdas with different bodies share one array.
        std::function<void()> call;
        const char* message;
    };
    // Each case either calls something that only device root classes provide, or constructs a
    // buffer with a null parent or an empty layout. IsAllocated and AllocateResources raise a
    // different message from the rest.
    const Case cases[] = {
        {"IsAllocated", [&] { root.IsAllocated(); }, "Cannot use CBuffer for root buffers"},
        {"AllocateResources", [&] { root.AllocateResources(); }, "Cannot use CBuffer for root buffers"},
        {"ReleaseResources", [&] { root.ReleaseResources(); }, "Cannot use generic CBuffer for root buffers"},
        {"Lock", [&] { root.Lock(0, 0); }, "Cannot use generic CBuffer for root buffers"},
        {"ReadLock", [&] { root.ReadLock(0, 0); }, "Cannot use generic CBuffer for root buffers"},
        {"Unlock", [&] { root.Unlock(); }, "Cannot use generic CBuffer for root buffers"},
        {"DynamicWriteLock", [&] { root.DynamicWriteLock(1, false); },
         "Dynamic locks can only be used on root buffers"},
        {"AddSubBuffer",
         [&] {
             IBuffer* out = nullptr;
             // A generic root refuses every sub-buffer, even with growth allowed.
             root.AddSubBuffer(kPosCol, 1, &out, true);
         },
         "Sub-buffer cannot be held by this buffer"},
        {"sub-buffer without a parent", [&] { CBuffer sub(nullptr, 0, kPosCol, 1); },
         "Invalid parent buffer"},
        {"empty root layout", [&] { CBuffer empty(0, Layout{}, 1); }, "Invalid parameter"},
        {"empty sub-buffer layout", [&] { CBuffer empty(&root, 0, Layout{}, 1); }, "Invalid parameter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RaisedMessage(c.call), c.message);
    }
}

TEST(GenericBuffer, OffsetsFollowTheParent) {
    CBuffer root(vrn::kWriteOnly, kPosCol, 40);
    // The sub-buffer takes its caps from the root and starts at root element 5.
    CBuffer sub(&root, 5, kPosCol, 10);
    EXPECT_EQ(sub.GetCaps(), vrn::kWriteOnly);
    EXPECT_EQ(sub.GetRootOffset(), 5u);
    EXPECT_EQ(sub.GetRootBuffer(), &root);
    // Offsets add up through the parents: 5 + 3 = 8.
    CBuffer inner(&sub, 3, kPosCol, 2);
    EXPECT_EQ(inner.GetRootOffset(), 8u);
    // With the root's own offset at 0, the new parent offset of 1 is also the root offset.
    sub.SetParentOffset(1);
    EXPECT_EQ(sub.GetParentOffset(), 1u);
    EXPECT_EQ(sub.GetRootOffset(), 1u);
    // Shifting moves only the root offset: it drops to 0 while the parent offset stays 1, so the
    // two are stored apart.
    sub.ShiftRootOffset(-1);
    EXPECT_EQ(sub.GetRootOffset(), 0u);
    EXPECT_EQ(sub.GetParentOffset(), 1u);
}

}  // namespace
