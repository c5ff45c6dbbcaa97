// Render processes on the OpenGL device: the game's four shaders compile and link,
// and quads drawn through processes give the expected pixels.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "GLDeviceTest.h"
#include "TempFolder.h"
#include "plat/gfx/GfxDevice.h"
#include "plat/os/PlatWindow.h"
#include "vrn/render/dx/CGenericProcessDX.h"

namespace {

namespace gfx = plat::gfx;
using vrn::CGenericProcessDX;
using vrn::SMeshDataType;
using vrn::SRenderState;
using Layout = std::vector<SMeshDataType>;

constexpr std::uint32_t kSize = 64;

// Position, texture coordinates, colour (four floats).
struct TexturedVertex {
    float x, y, z;
    float u, v;
    float r, g, b, a;
};
const Layout kTexturedLayout = {{2, 0}, {1, 9}, {3, 10}};
// Position and colour.
struct ColouredVertex {
    float x, y, z;
    float r, g, b, a;
};
const Layout kColouredLayout = {{2, 0}, {3, 10}};

struct Pixel {
    int r, g, b;
};

class ProcessPixelTest : public GLDeviceTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(CreateDevice("process test", kSize, kSize));
        ASSERT_EQ(device->CreateVertexBuffer(4096, gfx::kUsageWriteOnly, 0, gfx::kPoolManaged, &vertices),
                  gfx::kOk);
    }
    void TearDown() override {
        processes.clear();
        if (texture) texture->Release();
        if (vertices) vertices->Release();
        ReleaseDevice();
    }

    CGenericProcessDX* Make(const SRenderState& state, const Layout& layout, unsigned textures) {
        vrn::SRenderProcessSpec spec;
        EXPECT_EQ(vrn::MakeRenderProcessSpec(state, layout, textures, &spec), 0);
        processes.push_back(std::make_unique<CGenericProcessDX>(device, spec, layout));
        return processes.back().get();
    }

    // A uniform 2 x 2 texture of one 0xAARRGGBB colour.
    void MakeTexture(std::uint32_t argb) {
        ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, gfx::kFmtA8R8G8B8, gfx::kPoolManaged, &texture),
                  gfx::kOk);
        gfx::LockedRect lr;
        ASSERT_EQ(texture->LockRect(0, &lr, nullptr, 0), gfx::kOk);
        for (int y = 0; y < 2; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.bits) + y * lr.pitch);
            row[0] = row[1] = argb;
        }
        ASSERT_EQ(texture->UnlockRect(0), gfx::kOk);
    }

    // Draws a strip of four vertices through a process with a world matrix.
    template <class Vertex>
    void Draw(CGenericProcessDX* process, const std::vector<Vertex>& quad, const vrn::CMatrix4x4& world) {
        void* p = nullptr;
        ASSERT_EQ(vertices->Lock(0, 0, &p, 0), gfx::kOk);
        std::memcpy(p, quad.data(), quad.size() * sizeof(Vertex));
        ASSERT_EQ(vertices->Unlock(), gfx::kOk);
        vrn::SRenderParams params;
        params.cameraMatrix = params.viewMatrix = params.projectionMatrix = params.viewProjMatrix =
            vrn::kIdentityMatrix;
        process->Start(params);
        device->SetStreamSource(0, vertices, 0, sizeof(Vertex));
        const vrn::CMatrix4x4* nodes = &world;
        vrn::SDrawCall call{};
        process->SetPrimitiveData(&nodes, &call);
        ASSERT_EQ(device->DrawPrimitive(gfx::kPtTriangleStrip, 0, 2), gfx::kOk);
        process->Finish();
    }

    void Begin(std::uint32_t clear) {
        ASSERT_EQ(device->Clear(gfx::kClearTarget | gfx::kClearZBuffer, clear, 1.0f, 0), gfx::kOk);
        ASSERT_EQ(device->BeginScene(), gfx::kOk);
    }
    void End() {
        ASSERT_EQ(device->EndScene(), gfx::kOk);
        std::uint32_t w = 0, h = 0;
        ASSERT_EQ(device->ReadBackBuffer(&pixels, &w, &h), gfx::kOk);
        ASSERT_EQ(w, kSize);
        ASSERT_EQ(h, kSize);
    }
    Pixel At(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (std::size_t(y) * kSize + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2]};
    }
    static ::testing::AssertionResult Near(const Pixel& p, int r, int g, int b) {
        if (std::abs(p.r - r) <= 2 && std::abs(p.g - g) <= 2 && std::abs(p.b - b) <= 2)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "pixel (" << p.r << ", " << p.g << ", " << p.b << ") is not ("
                                             << r << ", " << g << ", " << b << ")";
    }

    gfx::IVertexBuffer* vertices = nullptr;
    gfx::ITexture* texture = nullptr;
    std::vector<std::unique_ptr<CGenericProcessDX>> processes;
    std::vector<std::uint8_t> pixels;
    WorkingFolder inGame{KOVE_GAME_DIR};  // the shader files are opened by plain name
};

// A quad of half a unit around the origin in clip space, clockwise on screen.
template <class Vertex, class Fill>
std::vector<Vertex> Quad(Fill fill) {
    std::vector<Vertex> q(4);
    const float xs[4] = {-0.5f, 0.5f, -0.5f, 0.5f}, ys[4] = {0.5f, 0.5f, -0.5f, -0.5f};
    for (int i = 0; i < 4; ++i) {
        q[i] = Vertex{};
        q[i].x = xs[i];
        q[i].y = ys[i];
        q[i].z = 0.5f;
        fill(q[i]);
    }
    return q;
}

SRenderState Lit(bool textured) {
    SRenderState s{};
    s.lighting(1);
    s.lightingAux(1);
    if (textured) {
        s.numStages(1);
        s.stages[0].stageOp(2);
    }
    return s;
}

TEST_F(ProcessPixelTest, TheFourShadersCompileAndLink) {
    // Each process compiles one pair; linking happens when a pair first draws.
    CGenericProcessDX* plain = Make(Lit(false), kColouredLayout, 0);
    CGenericProcessDX* textured = Make(Lit(true), kTexturedLayout, 1);
    MakeTexture(0xFFFFFFFFu);
    Begin(0xFF000000u);
    Draw(plain, Quad<ColouredVertex>([](ColouredVertex& v) { v.r = v.g = v.b = v.a = 1; }),
         vrn::TranslationMatrix(vrn::CVector3(-0.5f, 0, 0)));
    device->SetTexture(0, texture);
    Draw(textured, Quad<TexturedVertex>([](TexturedVertex& v) { v.r = v.g = v.b = v.a = 1; }),
         vrn::TranslationMatrix(vrn::CVector3(0.5f, 0, 0)));
    End();
    EXPECT_TRUE(Near(At(16, 32), 255, 255, 255));
    EXPECT_TRUE(Near(At(48, 32), 255, 255, 255));
}

// A textured quad on the right tints its texel by the vertex colour; an untextured
// one on the left shows its vertex colour; the world matrix places each.
TEST_F(ProcessPixelTest, TexturedAndUntexturedQuads) {
    const SRenderState state = Lit(false);  // one material, with and without a texture
    CGenericProcessDX* plain = Make(state, kColouredLayout, 0);
    CGenericProcessDX* textured = Make(state, kTexturedLayout, 1);
    MakeTexture(0xFFFF8000u);  // orange
    Begin(0xFF202020u);
    Draw(plain, Quad<ColouredVertex>([](ColouredVertex& v) { v.b = v.a = 1; }),
         vrn::TranslationMatrix(vrn::CVector3(-0.5f, 0, 0)));
    device->SetTexture(0, texture);
    Draw(textured, Quad<TexturedVertex>([](TexturedVertex& v) {
             v.u = v.x + 0.5f;
             v.v = 0.5f - v.y;
             v.r = 0.5f;
             v.g = v.b = v.a = 1;
         }),
         vrn::TranslationMatrix(vrn::CVector3(0.5f, 0, 0)));
    End();
    EXPECT_TRUE(Near(At(16, 32), 0, 0, 255));    // blue, left
    EXPECT_TRUE(Near(At(48, 32), 128, 128, 0));  // orange x (0.5, 1, 1), right
    EXPECT_TRUE(Near(At(32, 4), 32, 32, 32));    // background above both
    EXPECT_TRUE(Near(At(16, 60), 32, 32, 32));   // below
}

// The textured pair keeps the texel's alpha: alpha test and blending act on it.
TEST_F(ProcessPixelTest, TexelAlphaDrivesAlphaTestAndBlending) {
    SRenderState cutout = Lit(true);  // the importer's "vrncutout" rule
    cutout.cullMode(2);
    cutout.alphaTest(1);
    cutout.alphaRef(127);
    SRenderState blended = Lit(true);  // an image with alpha
    blended.cullMode(2);
    blended.alphaTest(1);
    blended.alphaRef(16);
    blended.blendMode(1);
    CGenericProcessDX* cut = Make(cutout, kTexturedLayout, 1);
    CGenericProcessDX* blend = Make(blended, kTexturedLayout, 1);
    MakeTexture(0x40FF0000u);  // red, alpha 64: below 127, above 16
    const auto quad = Quad<TexturedVertex>([](TexturedVertex& v) {
        v.u = v.x + 0.5f;
        v.v = 0.5f - v.y;
        v.r = v.g = v.b = v.a = 1;  // vertex alpha 1 must not hide the texel's
    });
    Begin(0xFF0000FFu);  // blue
    device->SetTexture(0, texture);
    Draw(cut, quad, vrn::TranslationMatrix(vrn::CVector3(-0.5f, 0, 0)));
    Draw(blend, quad, vrn::TranslationMatrix(vrn::CVector3(0.5f, 0, 0)));
    End();
    EXPECT_TRUE(Near(At(16, 32), 0, 0, 255));  // cut away: the background stays
    // 64/255 red over blue.
    const int red = (255 * 64 + 127) / 255, blue = (255 * (255 - 64) + 127) / 255;
    EXPECT_TRUE(Near(At(48, 32), red, 0, blue));
}

}  // namespace
