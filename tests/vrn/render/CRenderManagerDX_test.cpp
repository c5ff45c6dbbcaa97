// The render manager over the null graphics device: how draw calls map to device
// draws, and a frame drawn from real buffers and processes, where each bucket
// binds and starts once and then changes only the world matrix per primitive.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BufferTestUtil.h"
#include "TempFolder.h"
#include "vrn/common/CFatalException.h"
#include "vrn/render/CRenderBucket.h"
#include "vrn/render/dx/CBufferManagerDX.h"
#include "vrn/render/dx/CRenderManagerDX.h"

namespace {

namespace gfx = plat::gfx;
using vrn::SDrawCall;

// Builds a draw call from its arguments in declaration order. node is left 0 for the caller to
// set, and reserved is 1 in every call built here.
SDrawCall Call(int type, int baseVertex, unsigned minIndex, unsigned numVertices, unsigned startIndex,
               unsigned indexOffset, unsigned numIndices) {
    SDrawCall d{};
    d.type = type;
    d.baseVertex = baseVertex;
    d.minIndex = minIndex;
    d.numVertices = numVertices;
    d.startIndex = startIndex;
    d.indexOffset = indexOffset;
    d.numIndices = numIndices;
    d.reserved = 1;
    return d;
}

// The arguments of the last device draw recorded since the record was cleared.
std::vector<std::int64_t> DrawArgs(const gfx::NullScript& script) {
    // Scans the record from its end so the newest draw wins. With no draw since the last clear it
    // returns an empty list, which is what the no-triangle cases expect.
    for (auto it = script.calls.rbegin(); it != script.calls.rend(); ++it) {
        if (it->op == "DrawPrimitive" || it->op == "DrawIndexedPrimitive") return it->args;
    }
    return {};
}

TEST(RenderManagerDXDraws, DrawCallsMapToDeviceDraws) {
    NullGfxDevice gpu;
    ASSERT_NE(gpu.device, nullptr);
    vrn::CRenderManagerDX manager(gpu.device);
    // The primitive types are widened to the record's argument type so each expected list holds
    // the type first and then the device's draw arguments.
    constexpr std::int64_t kStrip = gfx::kPtTriangleStrip;
    constexpr std::int64_t kList = gfx::kPtTriangleList;
    struct Case {
        const char* what;
        SDrawCall call;
        bool indexed;
        std::vector<std::int64_t> args;  // type, then the device draw's arguments; empty: no draw
    };
    // Worked numbers: a strip of 6 from base 10 and min index 2 starts at 12 with 6 - 2 = 4
    // triangles. A list of 7 gives 7 / 3 = 2, dropping the spare vertex. The indexed strip starts
    // at 30 + 6 = 36 with 10 - 2 = 8 triangles, and 14 indices in a list give 4.
    const Case cases[] = {
        // Non-indexed: start at baseVertex + minIndex; strips of n - 2, lists of n / 3.
        {"strip of 6 vertices", Call(0, 10, 2, 6, 0, 0, 0), false, {kStrip, 12, 4}},
        {"list of 6 vertices", Call(1, 10, 2, 6, 0, 0, 0), false, {kList, 12, 2}},
        {"list of 7 vertices", Call(1, 0, 0, 7, 0, 0, 0), false, {kList, 0, 2}},
        {"strip of 3 vertices", Call(0, 5, 0, 3, 0, 0, 0), false, {kStrip, 5, 1}},
        // Indexed: startIndex + indexOffset; strips of n - 2 indices, lists of n / 3.
        {"indexed strip", Call(0, 4, 1, 8, 30, 6, 10), true, {kStrip, 4, 1, 8, 36, 8}},
        {"indexed list", Call(1, -2, 0, 8, 30, 0, 12), true, {kList, -2, 0, 8, 30, 4}},
        {"indexed list of 14", Call(1, 0, 0, 9, 0, 0, 14), true, {kList, 0, 0, 9, 0, 4}},
        // Counts that give no triangle draw nothing (a strip's count - 2 would wrap).
        {"strip of 0 vertices", Call(0, 0, 0, 0, 0, 0, 0), false, {}},
        {"strip of 1 vertex", Call(0, 0, 0, 1, 0, 0, 0), false, {}},
        {"strip of 2 vertices", Call(0, 0, 0, 2, 0, 0, 0), false, {}},
        {"list of 2 vertices", Call(1, 0, 0, 2, 0, 0, 0), false, {}},
        {"indexed strip of 1 index", Call(0, 0, 0, 4, 0, 0, 1), true, {}},
        {"indexed list of 2 indices", Call(1, 0, 0, 4, 0, 0, 2), true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so each case's check sees only its own draw.
        gpu.script->calls.clear();
        if (c.indexed)
            manager.DrawIndexedPrimitive(c.call);
        else
            manager.DrawPrimitive(c.call);
        EXPECT_EQ(DrawArgs(*gpu.script), c.args);
        // The count rules out a second draw hidden behind the last one.
        if (!c.args.empty()) {
            EXPECT_EQ(gpu.script->Count(c.indexed ? "DrawIndexedPrimitive" : "DrawPrimitive"), 1u);
        }
    }

    // Types 2 and -1 lie outside the 0 (strip) and 1 (list) used above. Both entry points raise
    // before any device draw, and the call stack names only the method that raised.
    for (int type : {2, -1}) {
        gpu.script->calls.clear();
        const SDrawCall bad = Call(type, 0, 0, 6, 0, 0, 6);
        EXPECT_EQ(RaisedMessage([&] { manager.DrawPrimitive(bad); }), "Invalid primitive type");
        EXPECT_EQ(RaisedMessage([&] { manager.DrawIndexedPrimitive(bad); }), "Invalid primitive type");
        EXPECT_EQ(RaisedCallStack([&] { manager.DrawIndexedPrimitive(bad); }),
                  "vrn::CRenderManagerDX::DrawIndexedPrimitive <- ");
        EXPECT_TRUE(DrawArgs(*gpu.script).empty());
    }
    // A manager cannot be built over a null device.
    EXPECT_EQ(RaisedMessage([] { vrn::CRenderManagerDX none(nullptr); }), "Invalid parameter");
}

// Two quads in one vertex and one index sub-buffer, drawn by two instances.
class RenderManagerDXFrame : public ::testing::Test {
protected:
    // Sixteen bytes per vertex: three floats and a colour word. The frame test writes zeros, since
    // it checks bindings and matrices, not pixels.
    struct Vertex {
        float x, y, z;
        std::uint32_t colour;
    };

    void SetUp() override {
        ASSERT_NE(gpu.device, nullptr);
        buffers = std::make_unique<vrn::CBufferManagerDX>(gpu.device);
        // Eight vertices hold two quads of four, and twelve indices hold two lists of six. Both
        // buffers are created before group 1's resources are allocated, and only then locked and
        // written.
        ASSERT_EQ(buffers->CreateBuffer(vrn::kWriteOnly, kPosCol, 8, 1, &vertices), 0);
        ASSERT_EQ(buffers->CreateBuffer(vrn::kWriteOnly, kIndex16, 12, 1, &indices), 0);
        ASSERT_EQ(buffers->AllocateGroupResources(1), 0);
        Vertex quads[8] = {};
        void* p = vertices->Lock(0, 8);
        std::memcpy(p, quads, sizeof quads);
        vertices->Unlock();
        // The second list is drawn with base vertex 4.
        const std::uint16_t list[12] = {0, 1, 2, 2, 1, 3, 0, 1, 2, 2, 1, 3};
        p = indices->Lock(0, 12);
        std::memcpy(p, list, sizeof list);
        indices->Unlock();
        // Made after the buffers are filled, and reset before them in TearDown.
        manager = std::make_unique<vrn::CRenderManagerDX>(gpu.device);
    }
    void TearDown() override {
        manager.reset();
        buffers.reset();
        // Checked after both the manager and the buffer manager are gone, so anything either one
        // left on the null device counts.
        EXPECT_EQ(gpu.LiveResources(), 0u) << "processes or buffers leaked";
    }

    // Returns the same streams on every call, so repeated GetRenderBucket calls build the same
    // key.
    vrn::SRenderData Data() const {
        vrn::SRenderData d{};
        d.numStreams = 2;
        d.streams[0] = vertices;
        d.streams[1] = indices;
        return d;
    }
    // Copies the sixteen floats in memory order to compare with the constants the null device
    // records.
    static std::array<float, 16> Floats(const vrn::CMatrix4x4& m) {
        std::array<float, 16> a;
        std::memcpy(a.data(), m.e, sizeof a);
        return a;
    }

    WorkingFolder inGame{KOVE_GAME_DIR};  // the shader files are opened by plain name
    // Declared before the buffers and the manager, so it is destroyed after them.
    NullGfxDevice gpu;
    std::unique_ptr<vrn::CBufferManagerDX> buffers;
    vrn::IBuffer* vertices = nullptr;
    vrn::IBuffer* indices = nullptr;
    std::unique_ptr<vrn::CRenderManagerDX> manager;
};

TEST_F(RenderManagerDXFrame, ABucketBindsOnceAndChangesOnlyTheWorldMatrixPerPrimitive) {
    vrn::SRenderState state{};
    state.lighting(1);
    vrn::CRenderBucket* bucket = nullptr;
    ASSERT_EQ(manager->GetRenderBucket(state, Data(), &bucket), 0);
    vrn::CRenderBucket* again = nullptr;
    ASSERT_EQ(manager->GetRenderBucket(state, Data(), &again), 0);
    EXPECT_EQ(again, bucket);
    EXPECT_EQ(gpu.script->Count("CompileShaderFromFile"), 2u) << "one shader pair for the one process";

    // Instance a has two nodes, instance b one; each keeps its draw calls.
    const vrn::CMatrix4x4 aNodes[2] = {vrn::TranslationMatrix(vrn::CVector3(1, 0, 0)),
                                       vrn::TranslationMatrix(vrn::CVector3(0, 2, 0))};
    const vrn::CMatrix4x4 bNodes[1] = {vrn::ScalingMatrix(3.0f)};
    const vrn::CMatrix4x4* a = aNodes;
    const vrn::CMatrix4x4* b = bNodes;
    // first has node 1 and draws through a, so its world matrix is aNodes[1]. second takes
    // bNodes[0] and the strip takes aNodes[0]. These are the world matrices expected, in this
    // order, at the draws below.
    SDrawCall first = Call(1, 0, 0, 4, 0, 0, 6);
    first.node = 1;
    SDrawCall second = Call(1, 4, 0, 4, 6, 0, 6);
    // A non-indexed strip of four vertices from base 4 gives two triangles, while the index buffer
    // stays bound.
    SDrawCall strip = Call(0, 4, 0, 4, 0, 0, 0);
    bucket->AddPrimitive(&a, &first);
    bucket->AddPrimitive(&b, &second);
    bucket->AddPrimitive(&a, &strip);

    const vrn::CMatrix4x4 camera =
        vrn::TranslationMatrix(vrn::CVector3(0, 0, -5)) * vrn::YRotationMatrix(0.3f);
    const vrn::CMatrix4x4 projection = vrn::ScalingMatrix(vrn::CVector3(0.5f, 0.25f, 0.1f));
    // Both records are cleared so the scans below cover only this Render.
    gpu.script->calls.clear();
    gpu.script->draws.clear();
    ASSERT_EQ(gpu.device->BeginScene(), gfx::kOk);
    manager->Render(camera, projection);
    // Copied before EndScene so the scan of calls ends with Render's own calls.
    const std::vector<gfx::NullCall> calls = gpu.script->calls;
    ASSERT_EQ(gpu.device->EndScene(), gfx::kOk);

    ASSERT_EQ(gpu.script->draws.size(), 3u);
    // Every draw gets one view-projection: the projection times the inverse of the camera's
    // rotation and translation.
    const std::array<float, 16> viewProj = Floats(projection * camera.InverseRotTrans());
    const std::array<float, 16> worlds[3] = {Floats(aNodes[1]), Floats(bNodes[0]), Floats(aNodes[0])};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const gfx::NullDraw& d = gpu.script->draws[i];
        EXPECT_EQ(d.constants.at("WorldMatrix"), worlds[i]);
        EXPECT_EQ(d.constants.at("ViewProjMatrix"), viewProj);
        EXPECT_NE(d.streams[0], nullptr);
        EXPECT_NE(d.indices, nullptr);
    }
    EXPECT_TRUE(gpu.script->draws[0].indexed);
    EXPECT_EQ(gpu.script->draws[1].baseVertex, 4);
    EXPECT_EQ(gpu.script->draws[1].startIndex, 6u);
    EXPECT_FALSE(gpu.script->draws[2].indexed);
    EXPECT_EQ(gpu.script->draws[2].type, gfx::kPtTriangleStrip);

    // Bound once; from the first draw on, only the world matrix changes.
    for (const char* op :
         {"SetStreamSource", "SetIndices", "SetVertexDeclaration", "SetVertexShader", "SetPixelShader"})
        EXPECT_EQ(gpu.script->Count(op), 1u) << op;
    // Before the first draw the bucket binds and starts. From that draw on, every call that is not
    // a draw must set the world matrix.
    bool drawing = false;
    for (const gfx::NullCall& c : calls) {
        if (c.op == "DrawIndexedPrimitive" || c.op == "DrawPrimitive") {
            drawing = true;
            EXPECT_EQ(c.result, gfx::kOk);
        } else if (drawing) {
            EXPECT_EQ(c.op + " " + c.text, "SetMatrix WorldMatrix");
        }
    }
    // Render leaves the bucket's queue empty.
    EXPECT_TRUE(bucket->GetPrimitives().empty());
}

}  // namespace
