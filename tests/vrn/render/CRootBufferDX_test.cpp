// The device's vertex and index root buffers on a null device: allocation and
// its failures, lock bounds and flags, ring-buffer locks, release and references,
// binding, index formats and layout generalisation.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "BufferTestUtil.h"
#include "vrn/common/ResultCodes.h"
#include "vrn/render/dx/CBufferManagerDX.h"
#include "vrn/render/dx/CIndexBufferDX.h"
#include "vrn/render/dx/CVertexBufferDX.h"

namespace {

namespace gfx = plat::gfx;
namespace result = vrn::result;
using vrn::CRootBufferDX;

// What differs between the two kinds of root buffer.
struct Kind {
    // Printed by PrintTo for failure messages and used by the instantiation as the suffix of each
    // test's name.
    const char* name;
    Layout layout;
    // Bytes per element of the kind's layout. The tests multiply element offsets and counts by it
    // to get the byte arguments that the null device records, so 3 elements are 48 bytes for a
    // vertex root and 6 for an index root.
    unsigned eltSize;
    // Builds an unallocated root of this kind with the given caps and element count. A null device
    // makes it raise, which AllocationStateIsChecked relies on.
    std::function<std::unique_ptr<CRootBufferDX>(gfx::IDevice*, unsigned caps, unsigned count)> make;
    // Name of the device call recorded when the root allocates. It is used to find the last create
    // and to count creates.
    const char* createOp;
    // The operation to script a one-time failure on, so that the next allocation fails.
    gfx::NullOp createFail;
    // The exact messages the root raises in each failure case, compared as whole strings.
    std::string className, createFailure, lockFailure, unlockFailure, leftReference;
};

// kPosCol elements are 16 bytes: three floats and one colour word.
const Kind kVertex = {"vertex",
                      kPosCol,
                      16,
                      [](gfx::IDevice* d, unsigned caps, unsigned count) {
                          return std::make_unique<vrn::CVertexBufferDX>(d, caps, kPosCol, count);
                      },
                      "CreateVertexBuffer",
                      gfx::NullOp::CreateVertexBuffer,
                      "vrn::CVertexBufferDX",
                      "Invalid call to CreateVertexBuffer",
                      "Failure locking vertex buffer",
                      "Failure unlocking vertex buffer",
                      "D3D vertex buffer has reference on destruction"};
// kIndex16 elements are 2 bytes.
const Kind kIndex = {"index",
                     kIndex16,
                     2,
                     [](gfx::IDevice* d, unsigned caps, unsigned count) {
                         return std::make_unique<vrn::CIndexBufferDX>(d, caps, kIndex16, count);
                     },
                     "CreateIndexBuffer",
                     gfx::NullOp::CreateIndexBuffer,
                     "vrn::CIndexBufferDX",
                     "Invalid call to CreateIndexBuffer",
                     "Failure locking index buffer",
                     "Failure unlocking index buffer",
                     "D3D index buffer has reference on destruction"};

// gtest prints a parameter with this overload, so failure output names the kind instead of dumping
// the struct's bytes.
void PrintTo(const Kind& kind, std::ostream* os) {
    *os << kind.name;
}

// Every TEST_P runs once with kVertex and once with kIndex.
class RootBufferTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override { ASSERT_NE(gfx.device, nullptr); }
    // Each test must release every device resource it created, so a path that leaks fails the test
    // that caused it.
    void TearDown() override { EXPECT_EQ(gfx.LiveResources(), 0u); }

    // Allocation is optional so that tests can check how unallocated roots behave. EXPECT is used
    // rather than ASSERT because gtest's fatal assertions need a void function.
    std::unique_ptr<CRootBufferDX> Make(unsigned caps, unsigned count, bool allocate) {
        auto buffer = GetParam().make(gfx.device, caps, count);
        if (allocate) {
            EXPECT_EQ(buffer->AllocateResources(), result::kSuccess);
        }
        return buffer;
    }
    // The device buffer behind the last successful create.
    gfx::IRefCounted* LastDeviceBuffer() const {
        // args[4] of the recorded create holds the created device buffer as an integer;
        // VertexIndexTest compares it with what SetStreamSource receives. It is cast back to the
        // kind's interface type and then to IRefCounted.
        const gfx::NullCall& create = gfx.Last(GetParam().createOp);
        if (GetParam().createOp == std::string("CreateVertexBuffer")) {
            return reinterpret_cast<gfx::IVertexBuffer*>(static_cast<std::uintptr_t>(create.args[4]));
        }
        return reinterpret_cast<gfx::IIndexBuffer*>(static_cast<std::uintptr_t>(create.args[4]));
    }

    // The null device records each call with its arguments and result. Tests read calls back
    // through Last and script->Count and inject failures through script->Fail.
    NullGfxDevice gfx;
};

// A count of 0 means the rest of the buffer from first. On 10 elements, first 3 with count 0 locks
// offset 3 and size 7, which for a vertex root is bytes 48 and 112.
TEST_P(RootBufferTest, LockBounds) {
    const unsigned es = GetParam().eltSize;
    struct Case {
        const char* what;
        unsigned first, count;
        bool allocated;
        const char* message;        // null: the lock succeeds
        std::int64_t offset, size;  // in elements
    };
    const Case cases[] = {
        {"whole buffer", 0, 0, true, nullptr, 0, 10},
        {"rest from an element", 3, 0, true, nullptr, 3, 7},
        {"a range", 2, 8, true, nullptr, 2, 8},
        {"the last element", 9, 1, true, nullptr, 9, 1},
        {"first at the end", 10, 0, true, "Invalid first element parameter", 0, 0},
        {"range past the end", 2, 9, true, "Invalid number of elements parameter", 0, 0},
        {"count that would wrap", 1, 0xFFFFFFFFu, true, "Invalid number of elements parameter", 0, 0},
        {"unallocated", 0, 0, false, "Cannot lock unallocated buffer", 0, 0},
        {"bounds come before allocation", 10, 0, false, "Invalid first element parameter", 0, 0},
    };
    for (const Case& c : cases) {
        for (bool read : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.what << (read ? ", read lock" : ", lock"));
            // A fresh buffer for each case and each lock kind, so that a raised lock leaves no
            // state behind for the next.
            auto buffer = Make(0, 10, c.allocated);
            const auto lock = [&] {
                return read ? buffer->ReadLock(c.first, c.count) : buffer->Lock(c.first, c.count);
            };
            if (c.message) {
                EXPECT_EQ(RaisedMessage(lock), c.message);
                // The expected call stack is the class and method followed by " <- ".
                EXPECT_EQ(RaisedCallStack(lock),
                          GetParam().className + (read ? "::ReadLock <- " : "::Lock <- "));
                continue;
            }
            EXPECT_NE(lock(), nullptr);
            const gfx::NullCall& call = gfx.Last("Lock");
            EXPECT_EQ(call.args[1], c.offset * es);
            EXPECT_EQ(call.args[2], c.size * es);
            // A read lock records different flags from a plain lock. Both lock the computed byte
            // range.
            EXPECT_EQ(call.args[3], read ? 0x810 : 0x800);
            EXPECT_EQ(buffer->Unlock(), result::kSuccess);
        }
    }
}

// On a dynamic root, write-only adds the same 8 to the usage as on a static root. Dynamic roots
// are created in the default pool and all others in the managed pool.
TEST_P(RootBufferTest, AllocationUsageAndPoolFollowTheCaps) {
    struct Case {
        unsigned caps;
        std::int64_t usage, pool;
    };
    const Case cases[] = {
        {0, 0, gfx::kPoolManaged},
        {vrn::kWriteOnly, 8, gfx::kPoolManaged},
        {vrn::kDynamic, 0x200, gfx::kPoolDefault},
        {vrn::kDynamic | vrn::kWriteOnly, 0x208, gfx::kPoolDefault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caps);
        auto buffer = Make(c.caps, 12, false);
        EXPECT_FALSE(buffer->IsAllocated());
        ASSERT_EQ(buffer->AllocateResources(), result::kSuccess);
        EXPECT_TRUE(buffer->IsAllocated());
        const gfx::NullCall& create = gfx.Last(GetParam().createOp);
        // The byte size is 12 elements times the element size: 192 for vertex, 24 for index.
        EXPECT_EQ(create.args[0], 12 * GetParam().eltSize);
        EXPECT_EQ(create.args[1], c.usage);
        EXPECT_EQ(create.args[3], c.pool);
        EXPECT_EQ(buffer->ReleaseResources(), result::kSuccess);
        EXPECT_FALSE(buffer->IsAllocated());
    }
}

TEST_P(RootBufferTest, AllocationStateIsChecked) {
    auto buffer = Make(0, 4, true);
    EXPECT_EQ(RaisedMessage([&] { buffer->AllocateResources(); }), "Buffer is already allocated");
    EXPECT_EQ(RaisedCallStack([&] { buffer->AllocateResources(); }),
              GetParam().className + "::AllocateResources <- ");
    ASSERT_EQ(buffer->ReleaseResources(), result::kSuccess);
    EXPECT_EQ(RaisedMessage([&] { buffer->ReleaseResources(); }), "Buffer is not allocated");
    // After release the buffer is no longer locked or allocated, so unlocking raises the kind's
    // unlock failure.
    EXPECT_EQ(RaisedMessage([&] { buffer->Unlock(); }), GetParam().unlockFailure);
    EXPECT_EQ(RaisedMessage([&] { GetParam().make(nullptr, 0, 4); }), "Invalid Direct3D device");
}

// Memory failures come back as result codes and other device errors raise. In every case the root
// stays unallocated and the next try succeeds, so a failed create leaves no half-made state.
TEST_P(RootBufferTest, DeviceFailuresBecomeCodesOrRaises) {
    struct Case {
        gfx::Result failure;
        int code;  // -1: raises
    };
    const Case cases[] = {
        {gfx::kErrOutOfMemory, result::kOutOfMemory},
        {gfx::kErrOutOfVideoMemory, result::kOutOfVideoMemory},
        {gfx::kErrInvalidCall, -1},
        {gfx::kErrDriverInternal, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        auto buffer = Make(0, 4, false);
        gfx.script->Fail(GetParam().createFail, c.failure);
        if (c.code >= 0) {
            EXPECT_EQ(buffer->AllocateResources(), c.code);
        } else {
            EXPECT_EQ(RaisedMessage([&] { buffer->AllocateResources(); }), GetParam().createFailure);
        }
        EXPECT_FALSE(buffer->IsAllocated());
        EXPECT_EQ(buffer->AllocateResources(), result::kSuccess) << "a later try succeeds";
    }

    auto buffer = Make(0, 4, true);
    gfx.script->Fail(gfx::NullOp::LockBuffer, gfx::kErrInvalidCall);
    EXPECT_EQ(RaisedMessage([&] { buffer->Lock(0, 0); }), GetParam().lockFailure);
    // The failed lock left the buffer unlocked, so locking again is allowed.
    buffer->Lock(0, 0);
    gfx.script->Fail(gfx::NullOp::UnlockBuffer, gfx::kErrInvalidCall);
    // A failed unlock leaves the buffer locked, which is why the second Unlock succeeds.
    EXPECT_EQ(RaisedMessage([&] { buffer->Unlock(); }), GetParam().unlockFailure);
    EXPECT_EQ(buffer->Unlock(), result::kSuccess);
}

// 0x80000000 × 16 is 2^35 bytes and 0x80000000 × 2 is 2^32. The index case wraps to 0 in 32 bits,
// so the size must be checked before it is narrowed.
TEST_P(RootBufferTest, ABufferTooBigForTheDeviceIsOutOfVideoMemory) {
    // 0x80000000 elements of 16 or 2 bytes: 32 GiB or 4 GiB, beyond a 32-bit byte count.
    auto buffer = Make(0, 0x80000000u, false);
    const std::size_t creates = gfx.script->Count(GetParam().createOp);
    EXPECT_EQ(buffer->AllocateResources(), result::kOutOfVideoMemory);
    EXPECT_EQ(gfx.script->Count(GetParam().createOp), creates) << "the device is not asked";
    EXPECT_FALSE(buffer->IsAllocated());
}

// The extra AddRef keeps the device buffer referenced after the root drops its own reference.
// Release reports the leftover, still marks the root unallocated, and drops exactly one reference:
// the test's own Release brings the count to 0.
TEST_P(RootBufferTest, AReferenceLeftAtReleaseIsReportedAndNeverReleasedTwice) {
    auto buffer = Make(0, 4, true);
    gfx::IRefCounted* device = LastDeviceBuffer();
    device->AddRef();
    EXPECT_EQ(RaisedMessage([&] { buffer->ReleaseResources(); }), GetParam().leftReference);
    EXPECT_FALSE(buffer->IsAllocated());
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(buffer->AllocateResources(), result::kSuccess);

    // The destructor reports the same instead of raising.
    device = LastDeviceBuffer();
    device->AddRef();
    // The destructor reports the same leftover reference but must not raise out of destruction.
    EXPECT_NO_THROW(buffer.reset());
    EXPECT_EQ(device->Release(), 0u);
}

// Trace on 100 elements. Steps one and two lock 0–40 and 40–80. With 20 left and no discard, step
// three returns null. Discard restarts at 0 with other flags. Locking 40 but using only 10 moves
// the position to 50, so the next 50 reach the end. A full ring then discards to 0 and uses
// nothing, so a 100-element lock still fits at 0.
TEST_P(RootBufferTest, DynamicLocksRunThroughTheBufferAsARing) {
    auto buffer = Make(vrn::kDynamic | vrn::kWriteOnly, 100, true);
    const unsigned es = GetParam().eltSize;
    struct Step {
        const char* what;
        unsigned count;
        bool discard;
        bool expectNull;
        std::int64_t offset;  // elements
        std::int64_t flags;
        unsigned used;
    };
    const Step steps[] = {
        {"first 40 at the start", 40, false, false, 0, 0x1800, 40},
        {"next 40 after them", 40, false, false, 40, 0x1800, 40},
        {"no room without discard: null", 40, false, true, 0, 0, 0},
        {"no room with discard: the start again", 40, true, false, 0, 0x2800, 40},
        {"then after those", 40, true, false, 40, 0x1800, 10},
        {"up to the very end", 50, false, false, 50, 0x1800, 50},
        {"a full buffer wraps with discard", 1, true, false, 0, 0x2800, 0},
        {"nothing used: the same place again", 100, false, false, 0, 0x1800, 100},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const std::size_t locks = gfx.script->Count("Lock");
        void* p = buffer->DynamicWriteLock(s.count, s.discard);
        if (s.expectNull) {
            EXPECT_EQ(p, nullptr);
            // A refused ring lock must not touch the device.
            EXPECT_EQ(gfx.script->Count("Lock"), locks) << "nothing is locked";
            continue;
        }
        ASSERT_NE(p, nullptr);
        const gfx::NullCall& lock = gfx.Last("Lock");
        EXPECT_EQ(lock.args[1], s.offset * es);
        EXPECT_EQ(lock.args[2], std::int64_t{s.count} * es);
        EXPECT_EQ(lock.args[3], s.flags);
        buffer->DynamicUnlock(s.used);
    }

    // After a new allocation the ring starts at the front.
    ASSERT_EQ(buffer->ReleaseResources(), result::kSuccess);
    ASSERT_EQ(buffer->AllocateResources(), result::kSuccess);
    buffer->DynamicWriteLock(30, false);
    EXPECT_EQ(gfx.Last("Lock").args[1], 0);
    buffer->DynamicUnlock(30);
    buffer->DynamicWriteLock(30, false);
    // Elements used are bounded by the space left in the buffer, not by the locked count. From
    // position 30, 71 would pass the end at 100, but 70 is accepted and fills the ring.
    EXPECT_EQ(RaisedMessage([&] { buffer->DynamicUnlock(71); }), "Invalid elements used parameter");
    buffer->DynamicUnlock(70);
    // The ring is full, so a lock without discard returns null.
    EXPECT_EQ(buffer->DynamicWriteLock(1, false), nullptr);
}

TEST_P(RootBufferTest, DynamicLockRefusals) {
    auto staticBuffer = Make(vrn::kWriteOnly, 10, true);
    EXPECT_EQ(RaisedMessage([&] { staticBuffer->DynamicWriteLock(1, true); }),
              "Attempt to dynamically lock a static buffer");
    EXPECT_EQ(RaisedCallStack([&] { staticBuffer->DynamicWriteLock(1, true); }),
              GetParam().className + "::DynamicWriteLock <- ");
    auto dynamic = Make(vrn::kDynamic, 10, false);
    // The count is checked against the size before the allocation state, so 11 on 10 elements
    // raises the parameter error.
    EXPECT_EQ(RaisedMessage([&] { dynamic->DynamicWriteLock(11, true); }),
              "Invalid number of elements parameter");
    EXPECT_EQ(RaisedMessage([&] { dynamic->DynamicWriteLock(5, true); }), "Cannot lock unallocated buffer");
    EXPECT_EQ(RaisedMessage([&] { dynamic->DynamicUnlock(0); }), "Cannot lock unallocated buffer");
    // The used count is checked before the allocation state.
    EXPECT_EQ(RaisedMessage([&] { dynamic->DynamicUnlock(0xFFFFFFFFu); }), "Invalid elements used parameter");
    ASSERT_EQ(dynamic->AllocateResources(), result::kSuccess);
    gfx.script->Fail(gfx::NullOp::LockBuffer, gfx::kErrInvalidCall);
    EXPECT_EQ(RaisedMessage([&] { dynamic->DynamicWriteLock(5, true); }), GetParam().lockFailure);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RootBufferTest, ::testing::Values(kVertex, kIndex),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------

class VertexIndexTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(gfx.device, nullptr); }
    void TearDown() override { EXPECT_EQ(gfx.LiveResources(), 0u); }
    NullGfxDevice gfx;
};

TEST_F(VertexIndexTest, VertexRootsCarryTheLayoutsDeclarationAndCode) {
    {
        // A vertex root with a declarable layout creates its declaration at construction, before
        // any allocation, and that declaration counts as a live resource.
        vrn::CVertexBufferDX buffer(gfx.device, 0, kPos, 3);
        EXPECT_EQ(gfx.LiveResources(), 1u) << "the declaration";
        EXPECT_EQ(gfx.Last("CreateVertexDeclaration").result, gfx::kOk);
        ASSERT_EQ(buffer.AllocateResources(), result::kSuccess);
        EXPECT_EQ(gfx.Last("CreateVertexBuffer").args[2], std::int64_t{vrn::kFvfXyz});
    }
    {
        // Three generic words, the layout that GeneraliseSpec produces.
        const Layout words(3, {vrn::kTypeWord, vrn::kUsageGeneric});
        const std::size_t decls = gfx.script->Count("CreateVertexDeclaration");
        vrn::CVertexBufferDX buffer(gfx.device, 0, words, 3);
        EXPECT_EQ(gfx.script->Count("CreateVertexDeclaration"), decls) << "generic words have no declaration";
        ASSERT_EQ(buffer.AllocateResources(), result::kSuccess);
        // Generic words give an FVF code of 0.
        EXPECT_EQ(gfx.Last("CreateVertexBuffer").args[2], 0);
    }
}

TEST_F(VertexIndexTest, BindingAVertexRootBindsAllOfIt) {
    vrn::CVertexBufferDX buffer(gfx.device, 0, kPosCol, 8);
    ASSERT_EQ(buffer.AllocateResources(), result::kSuccess);
    // Stream 2 at a 48-byte offset with the element-size stride. The offset does not reach
    // SetStreamSource, and the stride becomes 16.
    buffer.UseAsDataSource(2, vrn::kEltSizeStride, 48);
    const gfx::NullCall& bind = gfx.Last("SetStreamSource");
    EXPECT_EQ(bind.result, gfx::kOk);
    EXPECT_EQ(bind.args[0], 2);
    EXPECT_EQ(bind.args[1], gfx.Last("CreateVertexBuffer").args[4]);
    EXPECT_EQ(bind.args[2], 0) << "the byte offset is left to the draw call";
    EXPECT_EQ(bind.args[3], 16);
    // An explicit stride is passed through unchanged.
    buffer.UseAsDataSource(0, 20, 0);
    EXPECT_EQ(gfx.Last("SetStreamSource").args[3], 20);
}

TEST_F(VertexIndexTest, IndexRootsBindOnlyWithTheirOwnStride) {
    vrn::CIndexBufferDX buffer(gfx.device, 0, kIndex16, 8);
    ASSERT_EQ(buffer.AllocateResources(), result::kSuccess);
    const std::int64_t id = gfx.Last("CreateIndexBuffer").args[4];
    // A stride that is neither the element size nor kEltSizeStride raises and binds nothing.
    EXPECT_EQ(RaisedMessage([&] { buffer.UseAsDataSource(0, 4, 0); }),
              "Must use default stride (1 element) for index buffers in DirectX");
    EXPECT_EQ(gfx.script->Count("SetIndices"), 0u);
    for (unsigned stride : {2u, vrn::kEltSizeStride}) {
        SCOPED_TRACE(stride);
        // The stream number and offset do not matter for an index root: SetIndices gets only the
        // device buffer.
        buffer.UseAsDataSource(3, stride, 6);
        EXPECT_EQ(gfx.Last("SetIndices").args[0], id);
    }
}

// Only unsigned 16- and 32-bit types are accepted. Signed shorts and floats are refused at
// allocation, not at construction.
TEST_F(VertexIndexTest, IndexFormatComesFromTheElementType) {
    struct Case {
        int type;
        std::int64_t format;  // 0: allocation raises
    };
    const Case cases[] = {
        {vrn::kTypeUShort1, gfx::kFmtIndex16},
        {vrn::kTypeUInt, gfx::kFmtIndex32},
        {vrn::kTypeShort1, 0},
        {vrn::kTypeFloat1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        vrn::CIndexBufferDX buffer(gfx.device, 0, {{c.type, vrn::kUsageIndex}}, 6);
        if (c.format == 0) {
            EXPECT_EQ(RaisedMessage([&] { buffer.AllocateResources(); }), "Invalid index buffer data syntax");
            EXPECT_FALSE(buffer.IsAllocated());
            continue;
        }
        ASSERT_EQ(buffer.AllocateResources(), result::kSuccess);
        EXPECT_EQ(gfx.Last("CreateIndexBuffer").args[2], c.format);
    }
}

// A vertex layout is generalised to its byte size divided by 4 in generic words, rounded down, so
// 13 bytes give 3 words. The element count is passed through unchanged. An index layout comes back
// as given.
TEST_F(VertexIndexTest, GeneralisingTurnsVertexLayoutsIntoWords) {
    struct Case {
        const char* what;
        Layout layout;
        std::size_t words;
    };
    const Case cases[] = {
        {"12 bytes", kPos, 3},
        {"24 bytes", kPosNormal, 6},
        {"13 bytes: rounded down", kOdd, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layout out;
        unsigned count = 0;
        vrn::CVertexBufferDX::GeneraliseSpec(vrn::kWriteOnly, c.layout, 77, out, count);
        EXPECT_EQ(out, Layout(c.words, {vrn::kTypeWord, vrn::kUsageGeneric}));
        EXPECT_EQ(count, 77u);
    }
    Layout out;
    unsigned count = 0;
    vrn::CIndexBufferDX::GeneraliseSpec(0, kIndex32, 9, out, count);
    EXPECT_EQ(out, kIndex32);
    EXPECT_EQ(count, 9u);
}

// An element with index usage makes the root an index root even next to a position element, and
// then the layout is kept as given. kPosCol, generalised, is 16 bytes, which gives 4 words.
TEST_F(VertexIndexTest, TheManagerMakesRootsOfTheLayoutsKind) {
    vrn::CBufferManagerDX manager(gfx.device);
    struct Case {
        const char* what;
        Layout layout;
        bool generalise;
        bool index;
        Layout rootLayout;
    };
    const Case cases[] = {
        {"vertex, generalised", kPosCol, true, false, Layout(4, {vrn::kTypeWord, vrn::kUsageGeneric})},
        {"vertex as given", kPosCol, false, false, kPosCol},
        {"index", kIndex32, true, true, kIndex32},
        {"index usage decides, not the rest",
         {{vrn::kTypeUShort1, vrn::kUsageIndex}, kPos[0]},
         false,
         true,
         {{vrn::kTypeUShort1, vrn::kUsageIndex}, kPos[0]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<vrn::CBuffer> root(
            manager.MakeRootCBuffer(vrn::kWriteOnly, c.layout, 5, c.generalise));
        EXPECT_EQ(dynamic_cast<vrn::CIndexBufferDX*>(root.get()) != nullptr, c.index);
        EXPECT_EQ(dynamic_cast<vrn::CVertexBufferDX*>(root.get()) != nullptr, !c.index);
        EXPECT_EQ(root->GetDataStruct(), c.rootLayout);
        EXPECT_EQ(root->GetNumElts(), 5u);
        EXPECT_EQ(root->GetCaps(), vrn::kWriteOnly);
    }
    // An empty layout is refused.
    EXPECT_EQ(RaisedMessage([&] { manager.MakeRootCBuffer(0, Layout{}, 5, true); }), "Invalid parameter");
    // Fewer than 4 bytes generalise to no words at all: refused, not divided by.
    EXPECT_EQ(RaisedMessage([&] {
                  // A single byte would generalise to zero words, so it is refused.
                  manager.MakeRootCBuffer(0, {{vrn::kTypeUByte1, vrn::kUsageUnused}}, 5, true);
              }),
              "Invalid parameter");
}

}  // namespace
