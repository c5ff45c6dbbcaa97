// Vertex and index data written through buffer locks reach the GPU: sub-buffers
// drawn with their root offsets as base vertex and start index, data moved by a
// deletion, and a dynamic root filled through its ring-buffer locks.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BufferTestUtil.h"
#include "GLDeviceTest.h"
#include "plat/gfx/GfxDevice.h"
#include "plat/os/PlatWindow.h"
#include "vrn/common/ResultCodes.h"
#include "vrn/render/dx/CBufferManagerDX.h"
#include "vrn/render/dx/MeshDataDX.h"

namespace {

namespace gfx = plat::gfx;
namespace result = vrn::result;
using vrn::IBuffer;

// One vertex of kPosCol: clip-space position and a colour word 0xAARRGGBB.
struct Vertex {
    float x, y, z;
    std::uint32_t colour;
};
static_assert(sizeof(Vertex) == 16);

constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kGreen = 0xFF00FF00u;
constexpr std::uint32_t kBlue = 0xFF0000FFu;
constexpr std::uint32_t kBackground = 0xFF404040u;

// A quad from (x0, y0) to (x1, y1) in clip space, for the index list {0, 1, 2, 2, 1, 3}.
std::vector<Vertex> Quad(float x0, float y0, float x1, float y1, std::uint32_t colour) {
    return {{x0, y1, 0.5f, colour}, {x1, y1, 0.5f, colour}, {x0, y0, 0.5f, colour}, {x1, y0, 0.5f, colour}};
}

class BufferDisplayTest : public GLDeviceTest {
protected:
    static constexpr int kSize = 64;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(CreateDevice("buffers", kSize, kSize));

        gfx::VertexElement decl[vrn::kMaxVertexDeclSlots] = {};
        ASSERT_TRUE(vrn::VertexDeclFromDataStruct(kPosCol, decl));
        ASSERT_EQ(device->CreateVertexDeclaration(decl, &declaration), gfx::kOk);
        gfx::IBlob* code = nullptr;
        ASSERT_EQ(device->CompileShaderFromFile(GameFile("Diffuse.vsh").c_str(), "main", "vs_2_0", &code,
                                                nullptr, &constants),
                  gfx::kOk);
        ASSERT_EQ(device->CreateVertexShader(code, &vs), gfx::kOk);
        code->Release();
        ASSERT_EQ(device->CompileShaderFromFile(GameFile("Col.psh").c_str(), "main", "ps_2_0", &code, nullptr,
                                                nullptr),
                  gfx::kOk);
        ASSERT_EQ(device->CreatePixelShader(code, &ps), gfx::kOk);
        code->Release();
        manager = std::make_unique<vrn::CBufferManagerDX>(device);
    }

    void TearDown() override {
        manager.reset();
        for (gfx::IRefCounted* o : std::initializer_list<gfx::IRefCounted*>{declaration, vs, ps, constants}) {
            if (o) o->Release();
        }
        ReleaseDevice();
    }

    static std::string GameFile(const char* name) { return std::string(KOVE_GAME_DIR) + "/" + name; }

    // Begins a frame with the pipeline bound and the background cleared.
    void Begin() {
        ASSERT_EQ(device->Clear(gfx::kClearTarget, kBackground, 1.0f, 0), gfx::kOk);
        ASSERT_EQ(device->BeginScene(), gfx::kOk);
        device->SetRenderState(gfx::kRsCullMode, gfx::kCullNone);
        device->SetRenderState(gfx::kRsZEnable, 0);
        device->SetVertexDeclaration(declaration);
        device->SetVertexShader(vs);
        device->SetPixelShader(ps);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        ASSERT_EQ(constants->SetMatrix(device, "ViewProjMatrix", identity), gfx::kOk);
        ASSERT_EQ(constants->SetMatrix(device, "WorldMatrix", identity), gfx::kOk);
    }
    // Ends the frame and reads it back.
    void End() {
        ASSERT_EQ(device->EndScene(), gfx::kOk);
        ASSERT_EQ(device->Present(), gfx::kOk);
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        ASSERT_EQ(device->ReadBackBuffer(&pixels, &w, &h), gfx::kOk);
        ASSERT_EQ(w, static_cast<std::uint32_t>(kSize));
        ASSERT_EQ(h, static_cast<std::uint32_t>(kSize));
    }
    // Draws a quad's sub-buffers: its vertices from their root offset, its indices from theirs.
    void DrawQuad(IBuffer* vertices, IBuffer* indices) {
        vertices->UseAsDataSource(0, vrn::kEltSizeStride, 0);
        indices->UseAsDataSource(0, vrn::kEltSizeStride, 0);
        ASSERT_EQ(device->DrawIndexedPrimitive(gfx::kPtTriangleList,
                                               static_cast<std::int32_t>(vertices->GetRootOffset()), 0, 4,
                                               indices->GetRootOffset(), 2),
                  gfx::kOk);
    }
    // The colour at (x, y) from the top left, as 0xAARRGGBB with alpha forced.
    std::uint32_t At(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * kSize + x) * 4;
        return 0xFF000000u | pixels[i] << 16 | pixels[i + 1] << 8 | pixels[i + 2];
    }

    static void Write(IBuffer* buffer, const void* data, std::size_t bytes) {
        void* p = buffer->Lock(0, buffer->GetNumElts());
        std::memcpy(p, data, bytes);
        buffer->Unlock();
    }
    static void WriteQuad(IBuffer* buffer, const std::vector<Vertex>& quad) {
        Write(buffer, quad.data(), quad.size() * sizeof(Vertex));
    }

    gfx::IVertexDeclaration* declaration = nullptr;
    gfx::IVertexShader* vs = nullptr;
    gfx::IPixelShader* ps = nullptr;
    gfx::IConstantTable* constants = nullptr;
    std::unique_ptr<vrn::CBufferManagerDX> manager;
    std::vector<std::uint8_t> pixels;
};

TEST_F(BufferDisplayTest, SubBuffersDrawFromTheirRootOffsets) {
    // Three quads in one vertex root and their index lists in one index root; the
    // index lists differ only in where they lie.
    const std::uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    IBuffer* v[3] = {};
    IBuffer* ix[3] = {};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(manager->CreateBuffer(vrn::kWriteOnly, kPosCol, 4, 1, &v[i]), result::kSuccess);
        ASSERT_EQ(manager->CreateBuffer(vrn::kWriteOnly, kIndex16, 6, 1, &ix[i]), result::kSuccess);
    }
    ASSERT_EQ(v[2]->GetRootOffset(), 8u);
    ASSERT_EQ(ix[2]->GetRootOffset(), 12u);
    ASSERT_EQ(manager->AllocateGroupResources(1), result::kSuccess);
    WriteQuad(v[0], Quad(-1.0f, -1.0f, 0.0f, 0.0f, kRed));   // bottom left
    WriteQuad(v[1], Quad(0.0f, 0.0f, 1.0f, 1.0f, kBlue));    // top right
    WriteQuad(v[2], Quad(0.0f, -1.0f, 1.0f, 0.0f, kGreen));  // bottom right
    for (IBuffer* b : ix)
        Write(b, indices, sizeof indices);

    Begin();
    DrawQuad(v[0], ix[0]);
    DrawQuad(v[2], ix[2]);
    End();
    EXPECT_EQ(At(16, 48), kRed);
    EXPECT_EQ(At(48, 48), kGreen);
    EXPECT_EQ(At(48, 16), kBackground) << "the middle quad was not drawn";
    EXPECT_EQ(At(16, 16), kBackground);

    // Deleting the middle quad moves the last one's vertices and indices down in
    // the device buffers; drawn from their new offsets they are unchanged.
    ASSERT_EQ(manager->DeleteBuffer(v[1], true), result::kSuccess);
    ASSERT_EQ(manager->DeleteBuffer(ix[1], true), result::kSuccess);
    ASSERT_EQ(v[2]->GetRootOffset(), 4u);
    ASSERT_EQ(ix[2]->GetRootOffset(), 6u);
    Begin();
    DrawQuad(v[2], ix[2]);
    End();
    EXPECT_EQ(At(48, 48), kGreen);
    EXPECT_EQ(At(16, 48), kBackground);
    EXPECT_EQ(At(48, 16), kBackground);
}

TEST_F(BufferDisplayTest, ADynamicRootDrawsWhatItsRingLocksWrote) {
    IBuffer* root = nullptr;
    ASSERT_EQ(manager->CreateRootBuffer(vrn::kDynamic | vrn::kWriteOnly, kPosCol, 8, &root),
              result::kSuccess);
    ASSERT_EQ(root->AllocateResources(), result::kSuccess);
    IBuffer* ix = nullptr;
    ASSERT_EQ(manager->CreateBuffer(vrn::kWriteOnly, kIndex16, 6, 2, &ix), result::kSuccess);
    ASSERT_EQ(manager->AllocateGroupResources(2), result::kSuccess);
    const std::uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    Write(ix, indices, sizeof indices);

    const std::vector<Vertex> quads[3] = {Quad(-1.0f, 0.0f, 0.0f, 1.0f, kRed),
                                          Quad(0.0f, 0.0f, 1.0f, 1.0f, kGreen),
                                          Quad(-1.0f, -1.0f, 0.0f, 0.0f, kBlue)};
    const std::int32_t expectedBase[3] = {0, 4, 0};  // the third lock finds no room and discards
    Begin();
    root->UseAsDataSource(0, vrn::kEltSizeStride, 0);
    ix->UseAsDataSource(0, vrn::kEltSizeStride, 0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        if (i == 2) {
            EXPECT_EQ(root->DynamicWriteLock(4, false), nullptr);
        }
        void* p = root->DynamicWriteLock(4, true);
        ASSERT_NE(p, nullptr);
        std::memcpy(p, quads[i].data(), 4 * sizeof(Vertex));
        root->DynamicUnlock(4);
        ASSERT_EQ(device->DrawIndexedPrimitive(gfx::kPtTriangleList, expectedBase[i], 0, 4, 0, 2), gfx::kOk);
    }
    End();
    EXPECT_EQ(At(16, 16), kRed);
    EXPECT_EQ(At(48, 16), kGreen);
    EXPECT_EQ(At(16, 48), kBlue);
    EXPECT_EQ(At(48, 48), kBackground);
}

}  // namespace
