// The GL device remembers the GL state it sent and sends only what changed. These
// cases are the ones such a cache can get wrong: a state changed and changed back
// between draws of one bucket, a texture unbound or replaced, a buffer written after a
// draw, a buffer released under its vertex layout, GL state changed behind the device.

#include "GLFixture.h"
#include "plat/gfx/GLInternal.h"

#include <functional>

namespace gfxtest {
namespace {

using GLDeviceCacheTest = GLFixture;

constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kGreen = 0xFF00FF00u;
constexpr std::uint32_t kBlue = 0xFF0000FFu;

std::vector<Vertex> Whole(float z, std::uint32_t colour) {
    return GLFixture::Quad(-1, -1, 1, 1, z, colour);
}

ITexture* SolidTexture(IDevice* device, std::uint32_t argb) {
    ITexture* t = nullptr;
    EXPECT_EQ(device->CreateTexture(2, 2, 1, 0, kFmtA8R8G8B8, kPoolManaged, &t), kOk);
    if (t == nullptr) return nullptr;
    LockedRect locked;
    EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), kOk);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            static_cast<std::uint32_t*>(locked.bits)[y * locked.pitch / 4 + x] = argb;
    EXPECT_EQ(t->UnlockRect(0), kOk);
    return t;
}

// Red is drawn with the defaults, then green after a change, then blue after the change
// is undone; the right-centre pixel shows what each draw did.
TEST_F(GLDeviceCacheTest, StateChangedAndChangedBackBetweenDrawsOfOneBucket) {
    struct Case {
        const char* name;
        std::function<void(IDevice*)> change, undo;
        std::uint32_t greenAlpha;
        float greenZ, blueZ;
        int afterGreen[3], afterBlue[3];
    };
    const Viewport left{0, 0, kSize / 2, kSize, 0.0f, 1.0f};
    const Viewport whole{0, 0, kSize, kSize, 0.0f, 1.0f};
    const Case cases[] = {
        {"additive blend",
         [](IDevice* d) {
             d->SetRenderState(kRsAlphaBlendEnable, 1);
             d->SetRenderState(kRsSrcBlend, kBlendOne);
             d->SetRenderState(kRsDestBlend, kBlendOne);
         },
         [](IDevice* d) { d->SetRenderState(kRsAlphaBlendEnable, 0); },
         0xFF,
         0.5f,
         0.5f,
         {255, 255, 0},
         {0, 0, 255}},
        {"cull clockwise",
         [](IDevice* d) { d->SetRenderState(kRsCullMode, kCullCw); },
         [](IDevice* d) { d->SetRenderState(kRsCullMode, kCullCcw); },
         0xFF,
         0.5f,
         0.5f,
         {255, 0, 0},
         {0, 0, 255}},
        {"depth function less",
         [](IDevice* d) { d->SetRenderState(kRsZFunc, kCmpLess); },
         [](IDevice* d) { d->SetRenderState(kRsZFunc, kCmpLessEqual); },
         0xFF,
         0.5f,
         0.5f,
         {255, 0, 0},
         {0, 0, 255}},
        // Green passes without writing depth, so blue behind it but before red passes too.
        {"depth write off",
         [](IDevice* d) { d->SetRenderState(kRsZWriteEnable, 0); },
         [](IDevice* d) { d->SetRenderState(kRsZWriteEnable, 1); },
         0xFF,
         0.3f,
         0.4f,
         {0, 255, 0},
         {0, 0, 255}},
        {"alpha test",
         [](IDevice* d) {
             d->SetRenderState(kRsAlphaTestEnable, 1);
             d->SetRenderState(kRsAlphaFunc, kCmpGreater);
             d->SetRenderState(kRsAlphaRef, 0x80);
         },
         [](IDevice* d) { d->SetRenderState(kRsAlphaTestEnable, 0); },
         0x40,
         0.5f,
         0.5f,
         {255, 0, 0},
         {0, 0, 255}},
        {"viewport",
         [&](IDevice* d) { d->SetViewport(&left); },
         [&](IDevice* d) { d->SetViewport(&whole); },
         0xFF,
         0.5f,
         0.5f,
         {255, 0, 0},
         {0, 0, 255}},
    };
    const std::uint32_t x = kSize * 3 / 4, y = kSize / 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(device->BeginScene(), kOk);
        ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0xFF000000u, 1.0f, 0), kOk);
        UsePair(false);
        DrawStrip(Whole(0.5f, kRed));
        c.change(device);
        DrawStrip(Whole(c.greenZ, (c.greenAlpha << 24) | (kGreen & 0xFFFFFF)));
        Read();
        EXPECT_TRUE(Near(At(x, y), c.afterGreen[0], c.afterGreen[1], c.afterGreen[2]));
        c.undo(device);
        DrawStrip(Whole(c.blueZ, (c.greenAlpha << 24) | (kBlue & 0xFFFFFF)));
        Read();
        EXPECT_TRUE(Near(At(x, y), c.afterBlue[0], c.afterBlue[1], c.afterBlue[2]));
        ASSERT_EQ(device->EndScene(), kOk);
    }
}

// The shader pair changes between draws while states stay: each program gets the
// constants and alpha test it has not seen yet.
TEST_F(GLDeviceCacheTest, ConstantsAndAlphaTestFollowTheProgramSwitches) {
    ITexture* white = SolidTexture(device, 0x40FFFFFFu);  // the textured pair's alpha is the texel's
    ASSERT_NE(white, nullptr);
    device->SetTexture(0, white);

    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0xFF000000u, 1.0f, 0), kOk);
    // Left half through the plain pair, then the textured pair moved right by the world matrix.
    UsePair(false, Translation(-0.5f, 0, 0));
    DrawStrip(Quad(-0.5f, -1, 0.5f, 1, 0.5f, kRed));
    UsePair(true, Translation(0.5f, 0, 0));
    DrawStrip(Quad(-0.5f, -1, 0.5f, 1, 0.5f, kGreen));
    // Back to the plain pair with a new world matrix: the plain program must take it.
    device->SetVertexShader(plainVs);
    device->SetPixelShader(plainPs);
    ASSERT_EQ(plainConstants->SetMatrix(device, "WorldMatrix", Translation(0.5f, 0, 0).data()), kOk);
    device->SetRenderState(kRsZFunc, kCmpAlways);
    device->SetRenderState(kRsAlphaTestEnable, 1);
    device->SetRenderState(kRsAlphaFunc, kCmpGreater);
    device->SetRenderState(kRsAlphaRef, 0x80);
    DrawStrip(Quad(-0.5f, -1, 0.5f, 0, 0.5f, 0x40FFFF00u));  // refused by the alpha test
    DrawStrip(Quad(-0.5f, 0, 0.5f, 1, 0.5f, 0xC0FFFF00u));   // passes
    // The textured pair has not drawn with the alpha test yet.
    device->SetVertexShader(texVs);
    device->SetPixelShader(texPs);
    ASSERT_EQ(texConstants->SetMatrix(device, "WorldMatrix", Translation(-0.5f, 0, 0).data()), kOk);
    DrawStrip(Quad(-0.5f, -1, 0.5f, 0, 0.5f, 0x40FF00FFu));  // refused
    ASSERT_EQ(device->EndScene(), kOk);
    Read();
    EXPECT_TRUE(Near(At(kSize / 4, kSize * 3 / 4), 255, 0, 0));      // red kept
    EXPECT_TRUE(Near(At(kSize / 4, kSize / 4), 255, 0, 0));          // red
    EXPECT_TRUE(Near(At(kSize * 3 / 4, kSize * 3 / 4), 0, 255, 0));  // green kept
    EXPECT_TRUE(Near(At(kSize * 3 / 4, kSize / 4), 255, 255, 0));    // yellow
    device->SetTexture(0, nullptr);
    white->Release();
}

// Unbinding a texture reaches GL (the stage samples black); so does a new texture that
// GL may give the name of a released one.
TEST_F(GLDeviceCacheTest, TextureUnboundOrReplacedAfterADraw) {
    ITexture* white = SolidTexture(device, 0xFFFFFFFFu);
    ASSERT_NE(white, nullptr);
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0xFF000000u, 1.0f, 0), kOk);
    UsePair(true);
    const auto centre = [&] {
        Read();
        return At(kSize / 2, kSize / 2);
    };
    device->SetTexture(0, white);
    DrawStrip(Whole(0.5f, kGreen));
    EXPECT_TRUE(Near(centre(), 0, 255, 0));
    device->SetTexture(0, nullptr);
    DrawStrip(Whole(0.5f, kGreen));
    EXPECT_TRUE(Near(centre(), 0, 0, 0));
    device->SetTexture(0, white);
    DrawStrip(Whole(0.5f, kGreen));
    EXPECT_TRUE(Near(centre(), 0, 255, 0));

    // Released while bound, then a new texture is made and bound.
    EXPECT_EQ(white->Release(), 0u);
    ITexture* red = SolidTexture(device, 0xFFFF0000u);
    ASSERT_NE(red, nullptr);
    device->SetTexture(0, red);
    DrawStrip(Whole(0.5f, 0xFFFFFFFFu));
    EXPECT_TRUE(Near(centre(), 255, 0, 0));
    ASSERT_EQ(device->EndScene(), kOk);
    device->SetTexture(0, nullptr);
    red->Release();
}

// Each way of writing a buffer reaches the next draw from it, vertices and indices.
TEST_F(GLDeviceCacheTest, BufferWrittenAfterADraw) {
    struct Case {
        const char* name;
        std::uint32_t usage;
        Pool pool;
        std::uint32_t flags;
    };
    const Case cases[] = {
        {"default pool, plain lock", kUsageWriteOnly, kPoolDefault, 0},
        {"dynamic, discard", kUsageDynamic | kUsageWriteOnly, kPoolDefault, kLockDiscard},
        {"dynamic, no-overwrite", kUsageDynamic | kUsageWriteOnly, kPoolDefault, kLockNoOverwrite},
        {"managed, plain lock", 0, kPoolManaged, 0},
        {"system memory, discard", kUsageDynamic, kPoolSystemMem, kLockDiscard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IVertexBuffer* vb = nullptr;
        IIndexBuffer* ib = nullptr;
        ASSERT_EQ(device->CreateVertexBuffer(8 * sizeof(Vertex), c.usage, 0, c.pool, &vb), kOk);
        ASSERT_EQ(device->CreateIndexBuffer(6 * 2, c.usage, kFmtIndex16, c.pool, &ib), kOk);
        // Whole buffers are written each time: a discard keeps only what it writes.
        const auto writeVertices = [&](std::uint32_t first, std::uint32_t second) {
            void* p = nullptr;
            ASSERT_EQ(vb->Lock(0, 0, &p, c.flags), kOk);
            std::vector<Vertex> quads = Whole(0.5f, first);
            for (const Vertex& v : Whole(0.5f, second))
                quads.push_back(v);
            std::memcpy(p, quads.data(), 8 * sizeof(Vertex));
            ASSERT_EQ(vb->Unlock(), kOk);
        };
        const auto writeIndices = [&](std::uint16_t first) {
            void* p = nullptr;
            ASSERT_EQ(ib->Lock(0, 0, &p, c.flags), kOk);
            const std::uint16_t strip[6] = {0, 1, 2, 2, 1, 3};
            for (int i = 0; i < 6; ++i)
                static_cast<std::uint16_t*>(p)[i] = static_cast<std::uint16_t>(first + strip[i]);
            ASSERT_EQ(ib->Unlock(), kOk);
        };
        const auto draw = [&] {
            EXPECT_EQ(device->DrawIndexedPrimitive(kPtTriangleList, 0, 0, 8, 0, 2), kOk);
            Read();
            return At(kSize / 2, kSize / 2);
        };
        writeVertices(kRed, kBlue);
        writeIndices(0);
        ASSERT_EQ(device->BeginScene(), kOk);
        ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0xFF000000u, 1.0f, 0), kOk);
        UsePair(false);
        device->SetStreamSource(0, vb, 0, sizeof(Vertex));
        device->SetIndices(ib);
        EXPECT_TRUE(Near(draw(), 255, 0, 0));
        writeVertices(kGreen, kBlue);
        EXPECT_TRUE(Near(draw(), 0, 255, 0));
        writeIndices(4);  // the second quad
        EXPECT_TRUE(Near(draw(), 0, 0, 255));
        ASSERT_EQ(device->EndScene(), kOk);
        EXPECT_EQ(vb->Release(), 0u);
        EXPECT_EQ(ib->Release(), 0u);
    }
}

// A vertex layout is remembered per declaration and buffers; releasing one of them
// forgets it, so a new buffer (perhaps at the same address) is drawn, not the old one.
TEST_F(GLDeviceCacheTest, LayoutWhoseBufferWasReleased) {
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0xFF000000u, 1.0f, 0), kOk);
    UsePair(false);
    for (std::uint32_t colour : {kRed, kGreen, kBlue}) {
        IVertexBuffer* vb = nullptr;
        ASSERT_EQ(device->CreateVertexBuffer(4 * sizeof(Vertex), kUsageWriteOnly, 0, kPoolManaged, &vb), kOk);
        void* p = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, &p, 0), kOk);
        const std::vector<Vertex> quad = Whole(0.5f, colour);
        std::memcpy(p, quad.data(), 4 * sizeof(Vertex));
        ASSERT_EQ(vb->Unlock(), kOk);
        device->SetStreamSource(0, vb, 0, sizeof(Vertex));
        ASSERT_EQ(device->DrawPrimitive(kPtTriangleStrip, 0, 2), kOk);
        Read();
        EXPECT_TRUE(
            Near(At(kSize / 2, kSize / 2), (colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF));
        EXPECT_EQ(vb->Release(), 0u);
        EXPECT_EQ(device->DrawPrimitive(kPtTriangleStrip, 0, 2), kErrInvalidCall);  // nothing bound now
    }
    // The declaration too: a new one with the colour missing reads white.
    device->SetStreamSource(0, vertices, 0, sizeof(Vertex));
    DrawStrip(Whole(0.5f, kRed));
    declaration->Release();
    const VertexElement positionOnly[] = {{0, 0, kDeclFloat3, 0, kDeclUsagePosition, 0}, kDeclEnd};
    ASSERT_EQ(device->CreateVertexDeclaration(positionOnly, &declaration), kOk);
    device->SetVertexDeclaration(declaration);
    DrawStrip(Whole(0.5f, kRed));
    ASSERT_EQ(device->EndScene(), kOk);
    Read();
    EXPECT_TRUE(Near(At(kSize / 2, kSize / 2), 255, 255, 255));
}

// Another GL user changes state on the device's context and says so: the device's
// next draw sends everything it needs again.
TEST_F(GLDeviceCacheTest, StateTouchedBehindTheDeviceIsSentAgain) {
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0xFF000000u, 1.0f, 0), kOk);
    UsePair(false);
    DrawStrip(Whole(0.5f, kRed));

    ASSERT_TRUE(plat::gfx::gl::MakeCurrent(device));
    glUseProgram(0);
    glBindVertexArray(0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ZERO, GL_ZERO);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT_AND_BACK);
    glViewport(0, 0, 1, 1);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    plat::gfx::gl::StateTouched(device);

    DrawStrip(Whole(0.5f, kGreen));
    ASSERT_EQ(device->EndScene(), kOk);
    Read();
    EXPECT_TRUE(Near(At(kSize / 2, kSize / 2), 0, 255, 0));
    EXPECT_TRUE(Near(At(2, 2), 0, 255, 0));
}

}  // namespace
}  // namespace gfxtest
