// Buckets drawn through the render manager on the OpenGL device: the bucket list
// decides the drawing order, and after SortBuckets opaque geometry lies under the
// blended geometry drawn over it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "BufferTestUtil.h"
#include "GLDeviceTest.h"
#include "TempFolder.h"
#include "vrn/render/CRenderBucket.h"
#include "vrn/render/dx/CBufferManagerDX.h"
#include "vrn/render/dx/CRenderManagerDX.h"

namespace {

namespace gfx = plat::gfx;

constexpr std::uint32_t kSize = 64;

// Clip-space position and a colour word 0xAARRGGBB.
struct Vertex {
    float x, y, z;
    std::uint32_t colour;
};

class RenderManagerPixelTest : public GLDeviceTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(CreateDevice("render manager", kSize, kSize));
        buffers = std::make_unique<vrn::CBufferManagerDX>(device);
        manager = std::make_unique<vrn::CRenderManagerDX>(device);
        ASSERT_EQ(buffers->CreateBuffer(vrn::kWriteOnly, kIndex16, 6, 1, &indices), 0);
    }
    void TearDown() override {
        manager.reset();
        buffers.reset();
        ReleaseDevice();
    }

    // A quad from x0 to x1 over the whole height, at depth 0.5.
    vrn::IBuffer* Quad(float x0, float x1, std::uint32_t colour) {
        vrn::IBuffer* b = nullptr;
        EXPECT_EQ(buffers->CreateBuffer(vrn::kWriteOnly, kPosCol, 4, 1, &b), 0);
        quads.push_back(
            {{x0, 1, 0.5f, colour}, {x1, 1, 0.5f, colour}, {x0, -1, 0.5f, colour}, {x1, -1, 0.5f, colour}});
        return b;
    }
    // Allocates the buffers and writes the quads and the index list.
    void Fill(const std::vector<vrn::IBuffer*>& vertexBuffers) {
        ASSERT_EQ(buffers->AllocateGroupResources(1), 0);
        for (std::size_t i = 0; i < vertexBuffers.size(); ++i) {
            void* p = vertexBuffers[i]->Lock(0, 4);
            std::memcpy(p, quads[i].data(), 4 * sizeof(Vertex));
            vertexBuffers[i]->Unlock();
        }
        const std::uint16_t list[6] = {0, 1, 2, 2, 1, 3};
        void* p = indices->Lock(0, 6);
        std::memcpy(p, list, sizeof list);
        indices->Unlock();
    }
    vrn::CRenderBucket* Bucket(vrn::IBuffer* vertices, unsigned blend) {
        vrn::SRenderState state{};
        state.cullMode(2);
        state.blendMode(blend);
        vrn::SRenderData data{};
        data.numStreams = 2;
        data.streams[0] = vertices;
        data.streams[1] = indices;
        vrn::CRenderBucket* bucket = nullptr;
        EXPECT_EQ(manager->GetRenderBucket(state, data, &bucket), 0);
        return bucket;
    }
    // Queues one indexed quad in each bucket, the vertices at their root offset.
    void Queue(const std::vector<std::pair<vrn::CRenderBucket*, vrn::IBuffer*>>& buckets) {
        calls.resize(buckets.size());
        for (std::size_t i = 0; i < buckets.size(); ++i) {
            vrn::SDrawCall& c = calls[i];
            c = vrn::SDrawCall{};
            c.type = 1;
            c.baseVertex = static_cast<int>(buckets[i].second->GetRootOffset());
            c.numVertices = 4;
            c.startIndex = indices->GetRootOffset();
            c.numIndices = 6;
            c.reserved = 1;
            buckets[i].first->AddPrimitive(&nodes, &c);
        }
    }
    void Frame() {
        ASSERT_EQ(device->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF000000u, 1.0f, 0), gfx::kOk);
        ASSERT_EQ(device->BeginScene(), gfx::kOk);
        manager->Render(vrn::kIdentityMatrix, vrn::kIdentityMatrix);
        ASSERT_EQ(device->EndScene(), gfx::kOk);
        std::uint32_t w = 0, h = 0;
        ASSERT_EQ(device->ReadBackBuffer(&pixels, &w, &h), gfx::kOk);
        ASSERT_EQ(w, kSize);
    }
    // The colour at (x, y) from the top left as 0xRRGGBB.
    std::uint32_t At(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (std::size_t(y) * kSize + x) * 4;
        return std::uint32_t(pixels[i]) << 16 | std::uint32_t(pixels[i + 1]) << 8 | pixels[i + 2];
    }

    WorkingFolder inGame{KOVE_GAME_DIR};  // the shader files are opened by plain name
    std::unique_ptr<vrn::CBufferManagerDX> buffers;
    std::unique_ptr<vrn::CRenderManagerDX> manager;
    vrn::IBuffer* indices = nullptr;
    std::vector<std::vector<Vertex>> quads;
    std::vector<vrn::SDrawCall> calls;
    const vrn::CMatrix4x4* nodes = &vrn::kIdentityMatrix;
    std::vector<std::uint8_t> pixels;
};

// An additive green quad on the right made before an opaque red one on the left;
// they overlap in the middle.
TEST_F(RenderManagerPixelTest, BucketsDrawInBlendOrderAfterSorting) {
    vrn::IBuffer* green = Quad(-0.5f, 1.0f, 0xFF00FF00u);
    vrn::IBuffer* red = Quad(-1.0f, 0.5f, 0xFFFF0000u);
    ASSERT_NO_FATAL_FAILURE(Fill({green, red}));
    vrn::CRenderBucket* additive = Bucket(green, 4);
    vrn::CRenderBucket* opaque = Bucket(red, 0);

    // In creation order the red quad covers the green one in the middle.
    Queue({{additive, green}, {opaque, red}});
    ASSERT_NO_FATAL_FAILURE(Frame());
    EXPECT_EQ(At(32, 32), 0xFF0000u);

    // Sorted, the green quad adds onto the red one.
    manager->SortBuckets();
    Queue({{additive, green}, {opaque, red}});
    ASSERT_NO_FATAL_FAILURE(Frame());
    EXPECT_EQ(At(32, 32), 0xFFFF00u);
    EXPECT_EQ(At(4, 32), 0xFF0000u);
    EXPECT_EQ(At(60, 32), 0x00FF00u);

    // Nothing queued: the next frame is empty.
    ASSERT_NO_FATAL_FAILURE(Frame());
    EXPECT_EQ(At(32, 32), 0x000000u);
}

}  // namespace
