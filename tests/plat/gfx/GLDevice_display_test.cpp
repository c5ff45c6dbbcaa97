// The GL device against the conventions the renderer was written for, checked by
// reading pixels back from the back buffer.

#include "DisplayLock.h"
#include "GLFixture.h"
#include "TempFolder.h"

#include "plat/gfx/GLInternal.h"
#include "plat/gfx/NullAdapter.h"

#include <cstdio>
#include <fstream>

namespace gfxtest {
namespace {

using GLDeviceTest = GLFixture;

// The adapter is queried without drawing anything: its modes, its identity and its caps, then the
// depth formats the HAL device accepts with an X8R8G8B8 screen.
TEST_F(GLDeviceTest, AdapterReportsDisplayModesAndIdentity) {
    DisplayMode desktop;
    ASSERT_EQ(adapter->GetDisplayMode(&desktop), kOk);
    EXPECT_EQ(desktop.format, kFmtX8R8G8B8);  // Xvfb's 24-bit screen
    EXPECT_GT(adapter->GetModeCount(kFmtX8R8G8B8), 0u);
    // The alpha format counts no modes, so only the screen's own format is enumerated, and
    // EnumModes below asks for index 0 of that format.
    EXPECT_EQ(adapter->GetModeCount(kFmtA8R8G8B8), 0u);
    DisplayMode m;
    ASSERT_EQ(adapter->EnumModes(kFmtX8R8G8B8, 0, &m), kOk);
    EXPECT_GT(m.width, 0u);
    EXPECT_GT(m.refreshRate, 0u);  // 0 from SDL becomes 60
    AdapterIdentifier a, b;
    ASSERT_EQ(adapter->GetIdentifier(&a), kOk);
    EXPECT_FALSE(a.description.empty());
    EXPECT_FALSE(a.driver.empty());
    IAdapter* second = CreateGLAdapter();
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->GetIdentifier(&b), kOk);
    // The identifiers come from two separately created adapters, not from two calls on one, so a
    // value that differed between adapter objects would fail this comparison.
    EXPECT_EQ(std::memcmp(a.deviceIdentifier, b.deviceIdentifier, 16), 0);  // stable
    second->Release();
    Caps caps;
    ASSERT_EQ(adapter->GetDeviceCaps(kDeviceHal, &caps), kOk);
    EXPECT_NE(caps.devCaps & kDevCapsHwTransformAndLight, 0u);
    // Neither bit is set, so textures need be neither power-of-two sized nor square.
    EXPECT_EQ(caps.textureCaps & (kTextureCapsPow2 | kTextureCapsSquareOnly), 0u);
    EXPECT_GE(caps.maxTextureWidth, 2048u);
    for (Format d : {kFmtD16, kFmtD24X8, kFmtD24S8})
        EXPECT_EQ(adapter->CheckDeviceFormat(kDeviceHal, kFmtX8R8G8B8, kUsageDepthStencil, kResSurface, d),
                  kOk);
    EXPECT_EQ(adapter->CheckDepthStencilMatch(kDeviceHal, kFmtX8R8G8B8, kFmtX8R8G8B8, kFmtD24S8), kOk);
    // Only the HAL device type has caps; asking for the reference type reports kErrNotAvailable.
    EXPECT_EQ(adapter->GetDeviceCaps(kDeviceRef, &caps), kErrNotAvailable);
}

TEST_F(GLDeviceTest, ClearSetsTheViewportOnly) {
    ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer | kClearStencil, 0xC0C0C0, 1.0f, 0), kOk);
    Read();
    EXPECT_TRUE(Near(At(0, 0), 192, 192, 192, 0));
    EXPECT_TRUE(Near(At(63, 63), 192, 192, 192, 0));
    // The clear colour's alpha byte is 0, yet the read-back alpha is 255.
    EXPECT_EQ(At(10, 10).a, 255);

    // The fields run x, y, width, height, then the depth range; this viewport covers pixels 0..15
    // across and rows 0..7 down.
    Viewport v{0, 0, 16, 8, 0.0f, 1.0f};  // a strip at the top-left
    ASSERT_EQ(device->SetViewport(&v), kOk);
    // Clear writes only inside the current viewport, so the grey from the first clear must survive
    // everywhere else.
    ASSERT_EQ(device->Clear(kClearTarget, 0xFF0000FF, 1.0f, 0), kOk);
    Read();
    EXPECT_TRUE(Near(At(0, 0), 0, 0, 255, 0));
    EXPECT_TRUE(Near(At(15, 7), 0, 0, 255, 0));
    // Pixel 16 of row 7 and pixel 0 of row 8 lie one past the strip's width and height, so its
    // right and bottom edges are exclusive.
    EXPECT_TRUE(Near(At(16, 7), 192, 192, 192, 0));
    EXPECT_TRUE(Near(At(0, 8), 192, 192, 192, 0));
    EXPECT_TRUE(Near(At(0, 63), 192, 192, 192, 0));
}

// Declared here and defined below, so the two test bodies run unchanged under both fixtures.
void MatricesAndDepthRange(GLFixture& f);
void NearerSurfaceWins(GLFixture& f);

TEST_F(GLDeviceTest, MatricesReachTheShaderUnchangedAndDepthRunsFromZeroToOne) {
    MatricesAndDepthRange(*this);
}
TEST_F(GLDeviceTest, DepthTestKeepsTheNearerSurface) {
    NearerSurfaceWins(*this);
}

// The same without clip control: depth is remapped in the vertex stage.
class GLDeviceRemapTest : public GLFixture {
protected:
    // The variable is set only around the base SetUp, so only what that call makes sees it;
    // unsetting it keeps it from reaching later tests in the same process.
    void SetUp() override {
        setenv("KOVE_GL_NO_CLIP_CONTROL", "1", 1);
        GLFixture::SetUp();
        unsetenv("KOVE_GL_NO_CLIP_CONTROL");
    }
};

TEST_F(GLDeviceRemapTest, MatricesReachTheShaderUnchangedAndDepthRunsFromZeroToOne) {
    MatricesAndDepthRange(*this);
}
TEST_F(GLDeviceRemapTest, DepthTestKeepsTheNearerSurface) {
    NearerSurfaceWins(*this);
}

void MatricesAndDepthRange(GLFixture& f) {
    IDevice* device = f.device;
    ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0x000000, 1.0f, 0), kOk);
    ASSERT_EQ(device->BeginScene(), kOk);
    // World moves right by 0.5, view-projection halves the height: a transposed upload
    // would put the translation into w and land elsewhere.
    f.UsePair(false, Translation(0.5f, 0.0f, 0.0f), Scale(1.0f, 0.5f, 1.0f));
    // The quad spans x -0.25..0.25 and y -0.5..0.5; the world matrix moves x to 0.25..0.75 and the
    // view-projection halves y to -0.25..0.25.
    f.DrawStrip(GLFixture::Quad(-0.25f, -0.5f, 0.25f, 0.5f, 0.5f, 0xFFFF0000));
    // z below 0 lies in front of the near plane and z above 1 behind the far plane: clipped away.
    f.UsePair(false, Translation(-0.5f, 0.0f, 0.0f), Identity());
    // Both green quads are moved to x -0.75..-0.25, pixels 8..24, so any part of them that
    // survived clipping would show at pixel 16.
    f.DrawStrip(GLFixture::Quad(-0.25f, -0.25f, 0.25f, 0.25f, -0.25f, 0xFF00FF00));
    f.DrawStrip(GLFixture::Quad(-0.25f, -0.25f, 0.25f, 0.25f, 1.25f, 0xFF00FF00));
    ASSERT_EQ(device->EndScene(), kOk);
    f.Read();
    // Clip x 0.25..0.75 is pixels 40..56; y -0.25..0.25 is rows 24..40.
    EXPECT_TRUE(GLFixture::Near(f.At(48, 32), 255, 0, 0));
    // Pixel 41 of row 25 is just inside the top-left corner of 40..56 by 24..40, so the red quad
    // starts where the maths says.
    EXPECT_TRUE(GLFixture::Near(f.At(41, 25), 255, 0, 0));
    // Row 20 is y = 1 - 20/32 = 0.375: inside the unscaled quad (up to 0.5) but outside the halved
    // one (up to 0.25).
    EXPECT_TRUE(GLFixture::Near(f.At(48, 20), 0, 0, 0));  // the height was halved
    // Pixel 36 is x = 36/32 - 1 = 0.125: inside the untranslated quad (up to 0.25) but left of the
    // translated one, which begins at 0.25.
    EXPECT_TRUE(GLFixture::Near(f.At(36, 32), 0, 0, 0));
    // Pixel 16 is x = -0.5, in the middle of both green quads, so black there means the z = -0.25
    // and z = 1.25 quads were both clipped.
    EXPECT_TRUE(GLFixture::Near(f.At(16, 32), 0, 0, 0));  // clipped
}

void NearerSurfaceWins(GLFixture& f) {
    IDevice* device = f.device;
    ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0x000000, 1.0f, 0), kOk);
    ASSERT_EQ(device->BeginScene(), kOk);
    f.UsePair(false);
    // The quads overlap in pairs and are drawn near to far except for the yellow one, so each
    // checked pixel tests one depth comparison.
    f.DrawStrip(GLFixture::Quad(-1.0f, -1.0f, 0.0f, 1.0f, 0.3f, 0xFFFF0000));    // near, left half
    f.DrawStrip(GLFixture::Quad(-0.5f, -1.0f, 0.5f, 1.0f, 0.6f, 0xFF00FF00));    // far, middle
    f.DrawStrip(GLFixture::Quad(0.25f, -1.0f, 1.0f, 1.0f, 0.999f, 0xFF0000FF));  // farther still, drawn last
    // A viewport depth range squeezes depth: 0.999 of a 0..0.5 range lies in front of 0.6.
    Viewport v{0, 0, 64, 64, 0.0f, 0.5f};
    ASSERT_EQ(device->SetViewport(&v), kOk);
    f.DrawStrip(GLFixture::Quad(0.0f, -0.25f, 0.2f, 0.25f, 0.999f, 0xFFFFFF00));
    ASSERT_EQ(device->EndScene(), kOk);
    f.Read();
    // Pixel 20 is x = -0.375, where red (depth 0.3) and green (0.6) overlap; red was drawn first
    // and is nearer, so green must fail.
    EXPECT_TRUE(GLFixture::Near(f.At(20, 32), 255, 0, 0));
    // Pixel 44 is x = 0.375, where green (0.6) and blue (0.999) overlap; blue is drawn last but
    // farther, so green stays.
    EXPECT_TRUE(GLFixture::Near(f.At(44, 32), 0, 255, 0));
    // Pixel 60 is x = 0.875, covered by the blue quad alone.
    EXPECT_TRUE(GLFixture::Near(f.At(60, 32), 0, 0, 255));
    // Pixel 35 is x = 0.094, inside the yellow quad's 0..0.2 and the green quad; yellow's 0.999 in
    // the 0..0.5 range lands at 0.4995, nearer than green's stored 0.6.
    EXPECT_TRUE(GLFixture::Near(f.At(35, 32), 255, 255, 0));
}

TEST_F(GLDeviceTest, CullModesFollowTheWindingOnScreen) {
    // Left: clockwise on screen. Right: counter-clockwise.
    const std::vector<Vertex> tris = {
        {-0.9f, -0.5f, 0.5f, 0xFFFFFFFF, 0, 0}, {-0.5f, 0.5f, 0.5f, 0xFFFFFFFF, 0, 0},
        {-0.1f, -0.5f, 0.5f, 0xFFFFFFFF, 0, 0}, {0.1f, -0.5f, 0.5f, 0xFFFFFFFF, 0, 0},
        {0.9f, -0.5f, 0.5f, 0xFFFFFFFF, 0, 0},  {0.5f, 0.5f, 0.5f, 0xFFFFFFFF, 0, 0},
    };
    // Each case names a cull mode and whether the clockwise left triangle and the
    // counter-clockwise right one survive it.
    struct Case {
        CullMode mode;
        bool left, right;
    } cases[] = {{kCullNone, true, true}, {kCullCw, false, true}, {kCullCcw, true, false}};
    for (const Case& c : cases) {
        ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0x000000, 1.0f, 0), kOk);
        ASSERT_EQ(device->BeginScene(), kOk);
        ASSERT_EQ(device->SetRenderState(kRsCullMode, c.mode), kOk);
        UsePair(false);
        DrawList(tris);
        ASSERT_EQ(device->EndScene(), kOk);
        Read();
        // Pixel (16, 36) is x = -0.5, y = -0.125, inside the left triangle; (48, 36) is x = 0.5 at
        // the same height, inside the right one.
        EXPECT_EQ(At(16, 36).r, c.left ? 255 : 0) << "cull mode " << c.mode;
        EXPECT_EQ(At(48, 36).r, c.right ? 255 : 0) << "cull mode " << c.mode;
    }
}

TEST_F(GLDeviceTest, BlendPairsOverAKnownBackground) {
    // The background matches the clear colour 0x6496C8 and the source matches the quad's
    // 0x40C86432, split into channels for the expected-value maths.
    const int bg[3] = {100, 150, 200};
    const int src[4] = {200, 100, 50, 64};  // alpha 64 / 255
    struct Case {
        Blend s, d;
        const char* name;
    } cases[] = {{kBlendSrcAlpha, kBlendInvSrcAlpha, "alpha"},
                 {kBlendDestColor, kBlendSrcColor, "modulate 2x"},
                 {kBlendDestColor, kBlendZero, "multiply"},
                 {kBlendOne, kBlendOne, "additive"}};
    // For alpha blending red works out as 200 * 64/255 + 100 * 191/255 = 125.1, so 125; modulate
    // 2x gives 2 * 0.784 * 0.392 * 255 = 157, multiply 78, and additive 300 clamped to 255.
    for (const Case& c : cases) {
        ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0x6496C8, 1.0f, 0), kOk);
        ASSERT_EQ(device->BeginScene(), kOk);
        device->SetRenderState(kRsAlphaBlendEnable, 1);
        device->SetRenderState(kRsSrcBlend, c.s);
        device->SetRenderState(kRsDestBlend, c.d);
        UsePair(false);
        DrawStrip(Quad(-1, -1, 1, 1, 0.5f, 0x40C86432));
        ASSERT_EQ(device->EndScene(), kOk);
        Read();
        int expect[3];
        for (int i = 0; i < 3; ++i) {
            const double s = src[i] / 255.0, d = bg[i] / 255.0, a = src[3] / 255.0;
            double out = 0;
            // The formula is chosen by the source factor, and for kBlendDestColor also by the
            // destination factor, matching the four cases above.
            if (c.s == kBlendSrcAlpha) out = s * a + d * (1 - a);
            if (c.s == kBlendDestColor && c.d == kBlendSrcColor) out = 2 * s * d;
            if (c.s == kBlendDestColor && c.d == kBlendZero) out = s * d;
            if (c.s == kBlendOne) out = s + d;
            // std::min clamps additive results above 1, and adding 0.5 before the cast rounds to
            // the nearest byte.
            expect[i] = static_cast<int>(std::min(1.0, out) * 255.0 + 0.5);
        }
        EXPECT_TRUE(Near(At(32, 32), expect[0], expect[1], expect[2])) << c.name;
    }
}

TEST_F(GLDeviceTest, AlphaTestAgainstTheReference) {
    struct Case {
        CompareFunc func;
        std::uint32_t ref;
        bool drawn;
    } cases[] = {{kCmpGreater, 0x7F, true},
                 {kCmpGreater, 0x80, false},
                 {kCmpLess, 0x81, true},
                 {kCmpLess, 0x80, false},
                 {kCmpAlways, 0xFF, true}};
    for (const Case& c : cases) {
        ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0x000000, 1.0f, 0), kOk);
        ASSERT_EQ(device->BeginScene(), kOk);
        device->SetRenderState(kRsAlphaTestEnable, 1);
        device->SetRenderState(kRsAlphaFunc, c.func);
        device->SetRenderState(kRsAlphaRef, c.ref);
        UsePair(false);
        DrawStrip(Quad(-1, -1, 1, 1, 0.5f, 0x8000FF00));  // alpha 128
        ASSERT_EQ(device->EndScene(), kOk);
        Read();
        EXPECT_EQ(At(32, 32).g, c.drawn ? 255 : 0) << "func " << c.func << " ref " << c.ref;
    }
    // Switched off, the same reference lets everything through.
    ASSERT_EQ(device->BeginScene(), kOk);
    // The reference function is set to reject everything before the test is switched off, so blue
    // showing proves the disabled test ignores the function.
    device->SetRenderState(kRsAlphaFunc, kCmpNever);
    device->SetRenderState(kRsAlphaTestEnable, 0);
    UsePair(false);
    // No Clear precedes this scene, so only the blue channel is checked; the earlier green is left
    // in the image.
    DrawStrip(Quad(-1, -1, 1, 1, 0.5f, 0x800000FF));
    ASSERT_EQ(device->EndScene(), kOk);
    Read();
    EXPECT_EQ(At(32, 32).b, 255);
}

TEST_F(GLDeviceTest, DepthWriteOffLeavesDepthAndClearsStillClear) {
    ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0x000000, 1.0f, 0), kOk);
    ASSERT_EQ(device->BeginScene(), kOk);
    UsePair(false);
    device->SetRenderState(kRsZWriteEnable, 0);
    // The red quad covers the whole screen but leaves depth at the cleared 1.0, so the green quad
    // at 0.7 behind it still passes the depth test.
    DrawStrip(Quad(-1, -1, 1, 1, 0.2f, 0xFFFF0000));  // near, but writes no depth
    device->SetRenderState(kRsZWriteEnable, 1);
    DrawStrip(Quad(-1, -1, 0, 1, 0.7f, 0xFF00FF00));  // farther, still passes
    // Depth writes are left off when the scene ends, so the depth-only Clear below must write
    // depth regardless of this render state.
    device->SetRenderState(kRsZWriteEnable, 0);       // the clear must ignore this
    ASSERT_EQ(device->EndScene(), kOk);
    Read();
    EXPECT_TRUE(Near(At(16, 32), 0, 255, 0));
    EXPECT_TRUE(Near(At(48, 32), 255, 0, 0));

    // Only depth is cleared, to 0, so the red and green image stays and any later fragment at
    // depth above 0 fails the test.
    ASSERT_EQ(device->Clear(kClearZBuffer, 0, 0.0f, 0), kOk);
    ASSERT_EQ(device->BeginScene(), kOk);
    device->SetRenderState(kRsZWriteEnable, 1);
    UsePair(false);
    // Blue at depth 0.5 lies behind the cleared 0, so it is rejected everywhere and the checks
    // below find the previous picture.
    DrawStrip(Quad(-1, -1, 1, 1, 0.5f, 0xFF0000FF));  // behind the cleared depth 0
    ASSERT_EQ(device->EndScene(), kOk);
    Read();
    EXPECT_TRUE(Near(At(16, 32), 0, 255, 0));
    EXPECT_TRUE(Near(At(48, 32), 255, 0, 0));
}

// Also what the renderer's processes rely on for meshes without colours.
TEST_F(GLDeviceTest, ColourMissingFromTheDeclarationReadsWhite) {
    IVertexDeclaration* positionOnly = nullptr;
    // The declaration has a position element and no colour element.
    const VertexElement decl[] = {{0, 0, kDeclFloat3, 0, kDeclUsagePosition, 0}, kDeclEnd};
    ASSERT_EQ(device->CreateVertexDeclaration(decl, &positionOnly), kOk);
    ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0x000000, 1.0f, 0), kOk);
    ASSERT_EQ(device->BeginScene(), kOk);
    UsePair(false);
    // Called after UsePair so this declaration is the one in force for the draw; the quad's own
    // colour 0xFF102030 is in the vertices but never read.
    device->SetVertexDeclaration(positionOnly);
    DrawStrip(Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 0xFF102030));
    ASSERT_EQ(device->EndScene(), kOk);
    Read();
    EXPECT_TRUE(Near(At(32, 32), 255, 255, 255, 0));
    EXPECT_TRUE(Near(At(4, 4), 0, 0, 0, 0)) << "only the quad is drawn";
    positionOnly->Release();
}

TEST_F(GLDeviceTest, TextureSampledAtTexelCentresTopRowFirst) {
    ITexture* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, kFmtA8R8G8B8, kPoolManaged, &tex), kOk);
    LockedRect lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), kOk);
    // Red rises with the column and green with the row, 40, 100, 160, 220, so every texel is
    // distinct and a read-back pixel names the texel it came from.
    auto texel = [](int x, int y) {
        return 0xFF000000u | static_cast<std::uint32_t>(40 + x * 60) << 16 |
               static_cast<std::uint32_t>(40 + y * 60) << 8;
    };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.bits) + y * lr.pitch)[x] =
                texel(x, y);
    ASSERT_EQ(tex->UnlockRect(0), kOk);

    ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0x000000, 1.0f, 0), kOk);
    // With a 4 x 4 viewport each pixel centre falls on a texel centre, so even linear filtering
    // returns the texel exactly; a half-texel shift would mix neighbours, for example 40 and 100
    // into 70.
    Viewport v{0, 0, 4, 4, 0.0f, 1.0f};  // one pixel per texel
    ASSERT_EQ(device->SetViewport(&v), kOk);
    ASSERT_EQ(device->BeginScene(), kOk);
    for (SamplerState s : {kSampMagFilter, kSampMinFilter, kSampMipFilter})
        device->SetSamplerState(0, s, kTexfLinear);
    UsePair(true);
    device->SetTexture(0, tex);
    DrawStrip(Quad(-1, -1, 1, 1, 0.5f, 0xFFFFFFFF));
    ASSERT_EQ(device->EndScene(), kOk);
    Read();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_TRUE(Near(At(x, y), 40 + x * 60, 40 + y * 60, 0, 1)) << x << ", " << y;
    tex->Release();
}

// A 64 x 64 texture of seven levels, each level one colour (red, green, blue, then
// grey), drawn on 26 x 26 pixels: minified by 64/26, its level of detail is about 1.3.
// Without a mip filter level 0 shows; the point mip filter takes the nearest level (1);
// the linear one blends levels 1 and 2, about 0.7 green and 0.3 blue.
TEST_F(GLDeviceTest, TheMipFilterPicksOrBlendsTheLevelsOfAMinifiedTexture) {
    ITexture* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(64, 64, 7, 0, kFmtA8R8G8B8, kPoolManaged, &tex), kOk);
    const std::uint32_t levelColours[7] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF808080,
                                           0xFF808080, 0xFF808080, 0xFF808080};
    for (std::uint32_t level = 0; level < 7; ++level) {
        // Each level halves the side: 64, 32, 16, 8, 4, 2, and 1 at level 6.
        const std::uint32_t side = 64u >> level;
        LockedRect lr;
        ASSERT_EQ(tex->LockRect(level, &lr, nullptr, 0), kOk);
        for (std::uint32_t y = 0; y < side; ++y)
            for (std::uint32_t x = 0; x < side; ++x)
                reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.bits) + y * lr.pitch)[x] =
                    levelColours[level];
        ASSERT_EQ(tex->UnlockRect(level), kOk);
    }

    struct SCase {
        const char* what;
        TextureFilter min, mip;
        int r, g, b;
        int tolerance;
    };
    // The linear cases expect 0.7 * 255 = 178.5 green and 0.3 * 255 = 76.5 blue; the tolerance of
    // 25 allows for how the driver works out the level of detail.
    const SCase cases[] = {
        {"no mip filter: level 0", kTexfLinear, kTexfNone, 255, 0, 0, 2},
        {"point mip filter: the nearest level", kTexfLinear, kTexfPoint, 0, 255, 0, 2},
        {"point mip filter, point within the level", kTexfPoint, kTexfPoint, 0, 255, 0, 2},
        {"linear mip filter: between levels 1 and 2", kTexfLinear, kTexfLinear, 0, 179, 76, 25},
        {"linear mip filter, point within the level", kTexfPoint, kTexfLinear, 0, 179, 76, 25},
    };
    constexpr int kSide = 26;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0x000000, 1.0f, 0), kOk);
        Viewport v{0, 0, kSide, kSide, 0.0f, 1.0f};
        ASSERT_EQ(device->SetViewport(&v), kOk);
        ASSERT_EQ(device->BeginScene(), kOk);
        device->SetSamplerState(0, kSampMagFilter, kTexfLinear);
        device->SetSamplerState(0, kSampMinFilter, c.min);
        device->SetSamplerState(0, kSampMipFilter, c.mip);
        UsePair(true);
        device->SetTexture(0, tex);
        DrawStrip(Quad(-1, -1, 1, 1, 0.5f, 0xFFFFFFFF));
        device->SetTexture(0, nullptr);
        ASSERT_EQ(device->EndScene(), kOk);
        Read();
        int wrong = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                if (!Near(At(x, y), c.r, c.g, c.b, c.tolerance) && wrong++ == 0)
                    ADD_FAILURE() << Near(At(x, y), c.r, c.g, c.b, c.tolerance).message() << " at " << x
                                  << ", " << y;
        EXPECT_EQ(wrong, 0);
    }
    tex->Release();
}

// A dynamic texture of the default pool lives on the GPU only: a plain lock of part of
// it shows and keeps what is there, a read-only lock reads it back.
TEST_F(GLDeviceTest, DynamicTextureLocksReadAndKeepTheGPUContents) {
    ITexture* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, kUsageDynamic, kFmtA8R8G8B8, kPoolDefault, &tex), kOk);
    // A rect's lock returns bits at the rect's top-left, so x and y here are relative to the rect;
    // a null rect means the whole 4 x 4 texture.
    const auto fill = [&](const Rect* rect, std::uint32_t flags, std::uint32_t argb) {
        LockedRect lr;
        ASSERT_EQ(tex->LockRect(0, &lr, rect, flags), kOk);
        const int w = rect ? rect->right - rect->left : 4, h = rect ? rect->bottom - rect->top : 4;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.bits) + y * lr.pitch)[x] =
                    argb;
        ASSERT_EQ(tex->UnlockRect(0), kOk);
    };
    // EXPECT rather than ASSERT is used in this lambda because it returns a value, and
    // googletest's fatal assertions need a function returning void.
    const auto texel = [&](const Rect* rect, std::uint32_t flags, int x, int y) {
        LockedRect lr;
        EXPECT_EQ(tex->LockRect(0, &lr, rect, flags), kOk);
        const std::uint32_t v = reinterpret_cast<const std::uint32_t*>(
            static_cast<const std::uint8_t*>(lr.bits) + y * lr.pitch)[x];
        EXPECT_EQ(tex->UnlockRect(0), kOk);
        return v;
    };
    fill(nullptr, kLockDiscard, 0xFFFF0000u);
    const Rect right{2, 0, 4, 4};
    // Column 1 of the right rect is texture column 3; it reads the red from the discard fill, so a
    // plain lock of part of the texture starts from its contents.
    EXPECT_EQ(texel(&right, 0, 1, 3), 0xFFFF0000u);  // a plain lock shows the contents
    fill(&right, 0, 0xFF00FF00u);
    // After green is written to the right half, texel (0, 0) outside the lock is still red and (3,
    // 2) inside it is green.
    EXPECT_EQ(texel(nullptr, kLockReadOnly, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(texel(nullptr, kLockReadOnly, 3, 2), 0xFF00FF00u);

    ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0x000000, 1.0f, 0), kOk);
    Viewport v{0, 0, 4, 4, 0.0f, 1.0f};  // one pixel per texel
    ASSERT_EQ(device->SetViewport(&v), kOk);
    ASSERT_EQ(device->BeginScene(), kOk);
    UsePair(true);
    device->SetTexture(0, tex);
    DrawStrip(Quad(-1, -1, 1, 1, 0.5f, 0xFFFFFFFF));
    ASSERT_EQ(device->EndScene(), kOk);
    Read();
    // Pixel 1 lies in the red left half and pixel 3 in the green right half, so the draw sees what
    // the locks left on the GPU.
    EXPECT_TRUE(Near(At(1, 1), 255, 0, 0));
    EXPECT_TRUE(Near(At(3, 1), 0, 255, 0));
    // A render target has no CPU side to lock.
    ITexture* target = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, kUsageRenderTarget, kFmtA8R8G8B8, kPoolDefault, &target), kOk);
    LockedRect lr;
    // The lock on a render-target texture is refused with kErrInvalidCall.
    EXPECT_EQ(target->LockRect(0, &lr, nullptr, 0), kErrInvalidCall);
    target->Release();
    tex->Release();
}

// The 16-bit cases set one channel to all ones: 0xF800 is the five red bits, 0x07E0 the six green
// bits, 0x001F the five blue bits, and 0xFC00 the alpha bit plus five red bits.
TEST_F(GLDeviceTest, TextureFormatsUploadTheirColours) {
    struct Case {
        Format format;
        std::uint32_t bits;
        int r, g, b;
    } cases[] = {
        {kFmtA8R8G8B8, 0xFF204080u, 0x20, 0x40, 0x80},
        {kFmtX8R8G8B8, 0x00204080u, 0x20, 0x40, 0x80},
        {kFmtR5G6B5, 0xF800u, 255, 0, 0},
        {kFmtR5G6B5, 0x07E0u, 0, 255, 0},
        {kFmtX1R5G5B5, 0x001Fu, 0, 0, 255},
        {kFmtA1R5G5B5, 0xFC00u, 255, 0, 0},
    };
    for (const Case& c : cases) {
        ITexture* tex = nullptr;
        // Level 0 is written through a surface obtained from GetSurfaceLevel rather than the
        // texture's own LockRect, so that path is covered too.
        ASSERT_EQ(device->CreateTexture(2, 2, 0, kUsageAutoGenMipmap, c.format, kPoolManaged, &tex), kOk);
        ISurface* level = nullptr;
        ASSERT_EQ(tex->GetSurfaceLevel(0, &level), kOk);
        LockedRect lr;
        ASSERT_EQ(level->LockRect(&lr, nullptr, 0), kOk);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                std::uint8_t* p = static_cast<std::uint8_t*>(lr.bits) + y * lr.pitch;
                // The format's pixel size chooses a 32-bit or a 16-bit store, so the 16-bit
                // formats do not overwrite neighbouring texels.
                if (FormatBytesPerPixel(c.format) == 4)
                    reinterpret_cast<std::uint32_t*>(p)[x] = c.bits;
                else
                    reinterpret_cast<std::uint16_t*>(p)[x] = static_cast<std::uint16_t>(c.bits);
            }
        ASSERT_EQ(level->UnlockRect(), kOk);
        level->Release();
        ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0x000000, 1.0f, 0), kOk);
        ASSERT_EQ(device->BeginScene(), kOk);
        UsePair(true);
        device->SetTexture(0, tex);
        DrawStrip(Quad(-1, -1, 1, 1, 0.5f, 0xFFFFFFFF));
        ASSERT_EQ(device->EndScene(), kOk);
        Read();
        EXPECT_TRUE(Near(At(32, 32), c.r, c.g, c.b)) << "format " << c.format;
        tex->Release();
    }
}

TEST_F(GLDeviceTest, IndexedDrawWithBaseVertex) {
    IIndexBuffer* ib = nullptr;
    // Six 32-bit indices take 6 * 4 = 24 bytes.
    ASSERT_EQ(device->CreateIndexBuffer(6 * 4, 0, kFmtIndex32, kPoolManaged, &ib), kOk);
    void* p = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), kOk);
    const std::uint32_t idx[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(p, idx, sizeof idx);
    ASSERT_EQ(ib->Unlock(), kOk);
    std::vector<Vertex> v = Quad(-1, -1, 0, 1, 0.5f, 0xFFFF0000);           // vertices 0..3: left, red
    const std::vector<Vertex> right = Quad(0, -1, 1, 1, 0.5f, 0xFF00FF00);  // 4..7: right, green
    v.insert(v.end(), right.begin(), right.end());

    ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0x000000, 1.0f, 0), kOk);
    ASSERT_EQ(device->BeginScene(), kOk);
    UsePair(false);
    Fill(v);
    device->SetIndices(ib);
    // Base vertex 4 turns indices 0..3 into vertices 4..7, so only the green right-hand quad is
    // drawn.
    ASSERT_EQ(device->DrawIndexedPrimitive(kPtTriangleList, 4, 0, 4, 0, 2), kOk);
    // With base 61 the indices reach vertices 61..64, past the eight written, and the draw is
    // refused with kErrInvalidCall.
    ASSERT_EQ(device->DrawIndexedPrimitive(kPtTriangleList, 61, 0, 4, 0, 2),
              kErrInvalidCall);  // past the buffer
    ASSERT_EQ(device->EndScene(), kOk);
    Read();
    // The left half stays black because the red vertices 0..3 are never drawn.
    EXPECT_TRUE(Near(At(16, 32), 0, 0, 0));
    EXPECT_TRUE(Near(At(48, 32), 0, 255, 0));
    ib->Release();
}

TEST_F(GLDeviceTest, ShaderThatFailsToCompileGivesAnErrorAndTheLog) {
    TempFolder folder;
    const std::string file = folder.Path() + "/gfx_broken.vsh";
    {
        // The fault is on line 7 of the file.
        std::ofstream(file)
            << "#version 330 core\n// a comment\n\nuniform mat4 WorldMatrix;\nvoid main()\n{\n"
               "    gl_Position = WorldMatrix * undeclaredThing;\n}\n";
    }
    IBlob* code = nullptr;
    IBlob* errors = nullptr;
    IConstantTable* constants = nullptr;
    EXPECT_EQ(device->CompileShaderFromFile(file.c_str(), "main", "vs_2_0", &code, &errors, &constants),
              kErrFail);
    // On failure both the code and the constant table outputs are left null, while the error blob
    // is filled.
    EXPECT_EQ(code, nullptr);
    EXPECT_EQ(constants, nullptr);
    ASSERT_NE(errors, nullptr);
    const std::string log = static_cast<const char*>(errors->GetBufferPointer());
    EXPECT_NE(log.find("gfx_broken.vsh"), std::string::npos) << log;
    EXPECT_NE(log.find("undeclaredThing"), std::string::npos) << log;
    // The line of the fault as the compiler writes it ("0:7(" or "0(7)"): the device keeps
    // the file's own line numbers.
    EXPECT_TRUE(log.find(":7(") != std::string::npos || log.find("(7)") != std::string::npos) << log;
    errors->Release();

    // A missing file gives kErrFileNotFound and still returns an error blob; the constant table
    // pointer may be null.
    EXPECT_EQ(device->CompileShaderFromFile(GameFile("Missing.psh").c_str(), "main", "ps_2_0", &code, &errors,
                                            nullptr),
              kErrFileNotFound);
    ASSERT_NE(errors, nullptr);
    errors->Release();
}

TEST_F(GLDeviceTest, PresentAndResetKeepDrawing) {
    ASSERT_EQ(device->Clear(kClearTarget, 0x336699, 1.0f, 0), kOk);
    EXPECT_EQ(device->Present(), kOk);
    EXPECT_EQ(device->TestCooperativeLevel(), kOk);
    PresentParams p;
    p.backBufferWidth = 32;
    p.backBufferHeight = 16;
    p.backBufferFormat = kFmtX8R8G8B8;
    p.windowed = true;
    p.enableAutoDepthStencil = true;
    p.autoDepthStencilFormat = kFmtD16;
    p.presentationInterval = kPresentIntervalImmediate;
    ASSERT_EQ(device->Reset(&p), kOk);
    ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0x123456, 1.0f, 0), kOk);
    // After the reset to a D16 depth buffer, clearing the stencil is refused with kErrInvalidCall.
    EXPECT_EQ(device->Clear(kClearStencil, 0, 1.0f, 0), kErrInvalidCall);  // D16 has no stencil
    std::vector<std::uint8_t> rgba;
    std::uint32_t w = 0, h = 0;
    ASSERT_EQ(device->ReadBackBuffer(&rgba, &w, &h), kOk);
    EXPECT_EQ(w, 32u);
    EXPECT_EQ(h, 16u);
    // The read-back is RGBA, so the last pixel of the 32 x 16 buffer starts at byte (15 * 32 + 31)
    // * 4, and bytes 0 and 2 hold red 0x12 and blue 0x56.
    EXPECT_EQ(rgba[(15 * 32 + 31) * 4 + 0], 0x12);
    EXPECT_EQ(rgba[(15 * 32 + 31) * 4 + 2], 0x56);
    EXPECT_EQ(device->Present(), kOk);

    // A 16-bit back buffer keeps 5, 6 and 5 bits.
    p.backBufferFormat = kFmtR5G6B5;
    ASSERT_EQ(device->Reset(&p), kOk);
    ASSERT_EQ(device->Clear(kClearTarget, 0xFF8040, 1.0f, 0), kOk);
    ASSERT_EQ(device->ReadBackBuffer(&rgba, &w, &h), kOk);
    // 0xFF in 5 bits is exactly 255; 0x80 kept in 6 bits and 0x40 in 5 bits come back only
    // approximately, hence the wider tolerance for blue.
    EXPECT_EQ(rgba[0], 255);
    EXPECT_NEAR(rgba[1], 0x80, 4);
    EXPECT_NEAR(rgba[2], 0x40, 8);
    EXPECT_EQ(device->Present(), kOk);
}

}  // namespace
}  // namespace gfxtest

namespace gfxtest {
namespace {

// What the image and font layer reaches through the internal header.
TEST_F(GLDeviceTest, InternalHookExposesTheGLObjects) {
    // These hooks take the abstract device and texture and return the GL objects behind them.
    EXPECT_TRUE(plat::gfx::gl::IsGLDevice(device));
    EXPECT_TRUE(plat::gfx::gl::MakeCurrent(device));
    ITexture* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, kFmtA8R8G8B8, kPoolManaged, &tex), kOk);
    EXPECT_NE(plat::gfx::gl::TextureName(tex), 0u);
    tex->Release();
    GLuint fbo = 0;
    std::uint32_t w = 0, h = 0;
    ASSERT_TRUE(plat::gfx::gl::BackBuffer(device, &fbo, &w, &h));
    EXPECT_NE(fbo, 0u);
    // The back buffer reports the fixture's own size.
    EXPECT_EQ(w, kSize);
    std::string log;
    // BuildProgram returns 0 on failure and writes the compiler's log into the string; a program
    // it returns is deleted by the caller.
    GLuint program =
        plat::gfx::gl::BuildProgram("#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n",
                                    "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n", &log);
    EXPECT_NE(program, 0u) << log;
    glDeleteProgram(program);
    EXPECT_EQ(plat::gfx::gl::BuildProgram("#version 330 core\nvoid main() { nope; }\n",
                                          "#version 330 core\nvoid main() {}\n", &log),
              0u);
    EXPECT_FALSE(log.empty());

    // A null adapter driven by a script gives a device that is not a GL device, so the hooks must
    // decline it.
    auto script = std::make_shared<NullScript>();
    IAdapter* nullAdapter = CreateNullAdapter(script);
    PresentParams p;
    p.backBufferWidth = p.backBufferHeight = 4;
    p.backBufferFormat = kFmtX8R8G8B8;
    IDevice* nullDevice = nullptr;
    ASSERT_EQ(
        nullAdapter->CreateDevice(kDeviceHal, nullptr, kCreateHardwareVertexProcessing, &p, &nullDevice),
        kOk);
    EXPECT_FALSE(plat::gfx::gl::IsGLDevice(nullDevice));
    EXPECT_FALSE(plat::gfx::gl::BackBuffer(nullDevice, &fbo, &w, &h));
    // Objects of one device are refused by another.
    EXPECT_EQ(nullDevice->SetVertexDeclaration(declaration), kErrInvalidCall);
    // 24 is the stride of one Vertex, three floats, a colour and two texture coordinates.
    EXPECT_EQ(nullDevice->SetStreamSource(0, vertices, 0, 24), kErrInvalidCall);
    nullDevice->Release();
    nullAdapter->Release();
}

}  // namespace
}  // namespace gfxtest

namespace gfxtest {
namespace {

// Colour elements of each normalised or float declaration type reach the shader with
// their components in order (the packed colour type stores blue, green, red, alpha).
TEST_F(GLDeviceTest, DeclarationTypesDecodeTheirComponents) {
    // 0x3800 and 0x3C00 are the half-precision encodings of 0.5 and 1.0.
    auto half = [](float f) -> std::uint16_t {  // exact for 0, 0.5 and 1
        return f == 0.0f ? 0 : f == 0.5f ? 0x3800 : 0x3C00;
    };
    struct Case {
        std::uint8_t type;
        std::vector<std::uint8_t> bytes;
        int r, g, b;
    };
    auto bytesOf = [](const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        return std::vector<std::uint8_t>(b, b + n);
    };
    const float f4[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    const std::uint16_t us4[4] = {0xFFFF, 0x0000, 0xFFFF, 0xFFFF};
    // 32767 is the largest short, so the normalised type reads it as 1.0, and 0xFFFF as 1.0 for
    // the unsigned one.
    const std::int16_t s4[4] = {0, 32767, 0, 32767};
    const std::uint16_t h4[4] = {half(0.0f), half(0.0f), half(1.0f), half(1.0f)};
    // Each case puts the same red, green, blue order into the bytes except kDeclColor, whose bytes
    // run blue, green, red, alpha; its expected colour is therefore the reverse of kDeclUByte4N's.
    const std::vector<Case> cases = {
        {kDeclColor, {0x00, 0x80, 0xFF, 0xFF}, 255, 128, 0},  // bytes B, G, R, A
        {kDeclUByte4N, {0x00, 0x80, 0xFF, 0xFF}, 0, 128, 255}, {kDeclFloat4, bytesOf(f4, 16), 255, 128, 0},
        {kDeclUShort4N, bytesOf(us4, 8), 255, 0, 255},         {kDeclShort4N, bytesOf(s4, 8), 0, 255, 0},
        {kDeclFloat16x4, bytesOf(h4, 8), 0, 0, 255},
    };
    IVertexBuffer* vb = nullptr;
    // Each vertex is 28 bytes: a 12-byte position and room for the largest colour element, the
    // 16-byte float4.
    ASSERT_EQ(device->CreateVertexBuffer(4 * 28, 0, 0, kPoolManaged, &vb), kOk);
    for (const Case& c : cases) {
        const VertexElement decl[] = {
            {0, 0, kDeclFloat3, 0, kDeclUsagePosition, 0}, {0, 12, c.type, 0, kDeclUsageColor, 0}, kDeclEnd};
        IVertexDeclaration* d = nullptr;
        ASSERT_EQ(device->CreateVertexDeclaration(decl, &d), kOk);
        // The vertex data starts zeroed, so the bytes after a colour shorter than 16 bytes stay
        // zero.
        std::uint8_t data[4 * 28] = {};
        const float corners[4][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
        for (int i = 0; i < 4; ++i) {
            std::memcpy(data + i * 28, corners[i], 12);
            std::memcpy(data + i * 28 + 12, c.bytes.data(), c.bytes.size());
        }
        void* p = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, &p, 0), kOk);
        std::memcpy(p, data, sizeof data);
        ASSERT_EQ(vb->Unlock(), kOk);
        ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0x000000, 1.0f, 0), kOk);
        ASSERT_EQ(device->BeginScene(), kOk);
        UsePair(false);
        device->SetVertexDeclaration(d);
        // The stride of 28 matches the layout above, not sizeof(Vertex), and is set after UsePair
        // so it is the one in force.
        device->SetStreamSource(0, vb, 0, 28);
        ASSERT_EQ(device->DrawPrimitive(kPtTriangleStrip, 0, 2), kOk);
        ASSERT_EQ(device->EndScene(), kOk);
        Read();
        EXPECT_TRUE(Near(At(32, 32), c.r, c.g, c.b)) << "type " << int(c.type);
        d->Release();
    }
    vb->Release();
}

TEST_F(GLDeviceTest, FillModes) {
    struct Case {
        FillMode mode;
        bool centre;
    } cases[] = {{kFillSolid, true}, {kFillWireframe, false}, {kFillPoint, false}};
    for (const Case& c : cases) {
        ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0x000000, 1.0f, 0), kOk);
        ASSERT_EQ(device->BeginScene(), kOk);
        device->SetRenderState(kRsFillMode, c.mode);
        UsePair(false);
        DrawStrip(Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 0xFFFFFFFF));
        ASSERT_EQ(device->EndScene(), kOk);
        Read();
        // Pixel (28, 36) lies inside the quad's pixels 16..48 but off its edges and its diagonal,
        // so only solid fill lights it.
        EXPECT_EQ(At(28, 36).r, c.centre ? 255 : 0) << "fill " << c.mode;
        int lit = 0;
        for (std::uint32_t y = 0; y < kSize; ++y)
            for (std::uint32_t x = 0; x < kSize; ++x)
                lit += At(x, y).r > 0;
        if (c.mode == kFillWireframe) {
            // The four edges alone run about 32 pixels each, so more than 60 lit pixels shows
            // lines were drawn, not just points.
            EXPECT_GT(lit, 60) << "the edges are drawn";
        }
        if (c.mode == kFillPoint) {
            EXPECT_GT(lit, 0) << "the corners are drawn";
        }
    }
}

}  // namespace
}  // namespace gfxtest

namespace gfxtest {
namespace {

TEST_F(GLDeviceTest, FullScreenInADisplayModeAndBackToWindowed) {
    DisplayLock lock;  // the whole screen: not while another test needs the focus
    DisplayMode mode;
    // The first listed mode in the screen's format is used, so its size is one the adapter itself
    // offers.
    ASSERT_EQ(adapter->EnumModes(kFmtX8R8G8B8, 0, &mode), kOk);
    PresentParams p;
    p.backBufferWidth = mode.width;
    p.backBufferHeight = mode.height;
    p.backBufferFormat = kFmtX8R8G8B8;
    p.windowed = false;
    p.enableAutoDepthStencil = true;
    p.autoDepthStencilFormat = kFmtD24S8;
    p.presentationInterval = kPresentIntervalImmediate;
    ASSERT_EQ(device->Reset(&p), kOk);
    ASSERT_EQ(device->Clear(kClearTarget, 0x00FF00, 1.0f, 0), kOk);
    ASSERT_EQ(device->Present(), kOk);
    std::vector<std::uint8_t> rgba;
    std::uint32_t w = 0, h = 0;
    ASSERT_EQ(device->ReadBackBuffer(&rgba, &w, &h), kOk);
    EXPECT_EQ(w, mode.width);  // exactly the mode's size
    EXPECT_EQ(h, mode.height);
    // Byte 1 is the green of the first pixel.
    EXPECT_EQ(rgba[1], 255);

    PresentParams bad = p;
    bad.backBufferWidth = mode.width + 1;  // not a display mode
    // A width one past the mode is not a display mode and is refused; the next reset back to a
    // window must still succeed.
    EXPECT_EQ(device->Reset(&bad), kErrInvalidCall);

    p.windowed = true;
    p.backBufferWidth = kSize;
    p.backBufferHeight = kSize;
    ASSERT_EQ(device->Reset(&p), kOk);
    ASSERT_EQ(device->Clear(kClearTarget, 0x0000FF, 1.0f, 0), kOk);
    ASSERT_EQ(device->Present(), kOk);
    Read();
    // Pixel (63, 63) is the far corner of the fixture's 64-pixel window again after the return to
    // windowed.
    EXPECT_TRUE(Near(At(63, 63), 0, 0, 255, 0));
}

}  // namespace
}  // namespace gfxtest

namespace gfxtest {
namespace {

// A 2 x 2 texture drawn with texture coordinates 0..2 on both axes, one texel pair per
// four pixels: each address mode repeats, mirrors or stretches the texels its own way,
// and the U and V modes act each on their own axis.
TEST_F(GLDeviceTest, AddressModesRepeatMirrorOrClampEachAxis) {
    ITexture* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, kFmtA8R8G8B8, kPoolManaged, &tex), kOk);
    LockedRect lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), kOk);
    const std::uint32_t texels[2][2] = {{0xFFFF0000, 0xFF00FF00}, {0xFF0000FF, 0xFFFFFFFF}};  // [row][column]
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<std::uint8_t*>(lr.bits) + y * lr.pitch, texels[y], sizeof texels[y]);
    ASSERT_EQ(tex->UnlockRect(0), kOk);

    // The texel column (or row) seen by each pair of pixels for coordinates 0..2.
    struct Mode {
        TextureAddress mode;
        const char* name;
        int texel[4];
    };
    const Mode modes[] = {{kTaddressWrap, "wrap", {0, 1, 0, 1}},
                          {kTaddressMirror, "mirror", {0, 1, 1, 0}},
                          {kTaddressClamp, "clamp", {0, 1, 1, 1}}};
    // Doubling u and v runs the coordinates 0..2, so the 2 x 2 texture would repeat twice across
    // the quad if wrapped.
    std::vector<Vertex> quad = Quad(-1, -1, 1, 1, 0.5f, 0xFFFFFFFF);
    for (Vertex& v : quad) {
        v.u *= 2;
        v.v *= 2;
    }
    for (const Mode& u : modes) {
        for (const Mode& v : modes) {
            SCOPED_TRACE(std::string("U ") + u.name + ", V " + v.name);
            ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0x000000, 1.0f, 0), kOk);
            // Eight pixels cover coordinates 0..2, so each pair of pixels spans 0.5 of a
            // coordinate, one texel of the two.
            Viewport port{0, 0, 8, 8, 0.0f, 1.0f};
            ASSERT_EQ(device->SetViewport(&port), kOk);
            ASSERT_EQ(device->BeginScene(), kOk);
            for (SamplerState s : {kSampMagFilter, kSampMinFilter})
                device->SetSamplerState(0, s, kTexfPoint);
            device->SetSamplerState(0, kSampMipFilter, kTexfNone);
            device->SetSamplerState(0, kSampAddressU, u.mode);
            device->SetSamplerState(0, kSampAddressV, v.mode);
            UsePair(true);
            device->SetTexture(0, tex);
            DrawStrip(quad);
            device->SetTexture(0, nullptr);
            ASSERT_EQ(device->EndScene(), kOk);
            Read();
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    // Pair 2 spans 1.0..1.5: wrap takes texel 0 again, mirror turns back to texel
                    // 1, and clamp stays on texel 1; V picks the row and U the column.
                    const std::uint32_t t = texels[v.texel[y / 2]][u.texel[x / 2]];
                    // The texel's red, green and blue bytes are pulled out of its ARGB value for
                    // the comparison.
                    EXPECT_TRUE(Near(At(x, y), (t >> 16) & 0xFF, (t >> 8) & 0xFF, t & 0xFF, 1))
                        << x << ", " << y;
                }
            }
        }
    }
    tex->Release();
}

// Two shaders that compile each on their own but do not link together: the draw is
// refused and says so, and the device keeps drawing with a pair that links.
TEST_F(GLDeviceTest, AShaderPairThatDoesNotLinkIsRefused) {
    TempFolder folder;
    const std::string file = folder.Path() + "/Unmatched.psh";
    // The vertex stage writes vColour as a vec4.
    std::ofstream(file) << "#version 330 core\nin vec3 vColour;\nout vec4 outColour;\n"
                           "void main()\n{\n    outColour = vec4(vColour, 1.0);\n}\n";
    IBlob* code = nullptr;
    IBlob* errors = nullptr;
    // Compiling and creating the pixel shader both succeed; only linking it with a vertex shader
    // can fail.
    ASSERT_EQ(device->CompileShaderFromFile(file.c_str(), "main", "ps_2_0", &code, &errors, nullptr), kOk);
    IPixelShader* unmatched = nullptr;
    ASSERT_EQ(device->CreatePixelShader(code, &unmatched), kOk);
    code->Release();

    ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0x000000, 1.0f, 0), kOk);
    ASSERT_EQ(device->BeginScene(), kOk);
    UsePair(false);
    device->SetPixelShader(unmatched);
    Fill(Quad(-1, -1, 1, 1, 0.5f, 0xFFFF0000));
    EXPECT_EQ(device->DrawPrimitive(kPtTriangleStrip, 0, 2), kErrInvalidCall);
    EXPECT_EQ(device->DrawPrimitive(kPtTriangleStrip, 0, 2), kErrInvalidCall);  // remembered, still refused
    device->SetPixelShader(plainPs);
    // Swapping back to the fixture's plain pixel shader lets the same vertex data draw.
    EXPECT_EQ(device->DrawPrimitive(kPtTriangleStrip, 0, 2), kOk);
    ASSERT_EQ(device->EndScene(), kOk);
    Read();
    EXPECT_TRUE(Near(At(32, 32), 255, 0, 0));
    unmatched->Release();
}

// The program linked for a pair goes with either of its shaders: released, it is
// deleted, not kept for a later shader that happens to get the same address.
TEST_F(GLDeviceTest, ReleasingAShaderDeletesTheProgramsLinkedWithIt) {
    for (bool releaseVertex : {true, false}) {
        SCOPED_TRACE(releaseVertex ? "vertex shader" : "pixel shader");
        IVertexShader* vs = nullptr;
        IPixelShader* ps = nullptr;
        IConstantTable* constants = nullptr;
        MakePair("Diffuse.vsh", "Col.psh", &vs, &ps, &constants);
        ASSERT_EQ(device->BeginScene(), kOk);
        UsePair(false);
        device->SetVertexShader(vs);
        device->SetPixelShader(ps);
        ASSERT_EQ(constants->SetMatrix(device, "WorldMatrix", Identity().data()), kOk);
        ASSERT_EQ(constants->SetMatrix(device, "ViewProjMatrix", Identity().data()), kOk);
        DrawStrip(Quad(-1, -1, 1, 1, 0.5f, 0xFF00FF00));
        ASSERT_EQ(device->EndScene(), kOk);
        // The GL queries below act on the current context, so the device's context is made current
        // before them.
        ASSERT_TRUE(plat::gfx::gl::MakeCurrent(device));
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        ASSERT_NE(program, 0);
        ASSERT_EQ(glIsProgram(static_cast<GLuint>(program)), GL_TRUE);

        if (releaseVertex) {
            // Release returning 0 shows this was the last reference, so the shader is destroyed
            // here.
            EXPECT_EQ(vs->Release(), 0u);
        } else {
            EXPECT_EQ(ps->Release(), 0u);
        }
        ASSERT_TRUE(plat::gfx::gl::MakeCurrent(device));
        GLint deleted = GL_TRUE;  // a program still in use is only flagged
        // If glIsProgram is false the program is gone and deleted stays GL_TRUE; otherwise it must
        // at least be flagged for deletion.
        if (glIsProgram(static_cast<GLuint>(program)) == GL_TRUE)
            glGetProgramiv(static_cast<GLuint>(program), GL_DELETE_STATUS, &deleted);
        EXPECT_EQ(deleted, GL_TRUE) << "program " << program << " outlived its shader";
        if (releaseVertex) {
            ps->Release();
        } else {
            vs->Release();
        }
        constants->Release();
    }
}

}  // namespace
}  // namespace gfxtest

namespace gfxtest {
namespace {

// A back buffer wider than any GL allows: accepted by the checks, refused when made.
PresentParams TooWide() {
    PresentParams p;
    // 65536 passes the checks made before creation and fails only when the back buffer is made.
    p.backBufferWidth = 65536;
    p.backBufferHeight = 8;
    p.backBufferFormat = kFmtX8R8G8B8;
    p.windowed = true;
    p.enableAutoDepthStencil = true;
    p.autoDepthStencilFormat = kFmtD24S8;
    p.presentationInterval = kPresentIntervalImmediate;
    return p;
}

// A reset that is refused, inside a scene or because its back buffer cannot be made,
// leaves the device with its old back buffer, drawing as before.
TEST_F(GLDeviceTest, RefusedResetsKeepTheOldBackBuffer) {
    PresentParams small;
    small.backBufferWidth = 32;
    small.backBufferHeight = 32;
    small.backBufferFormat = kFmtX8R8G8B8;
    small.windowed = true;
    small.enableAutoDepthStencil = true;
    small.autoDepthStencilFormat = kFmtD24S8;
    small.presentationInterval = kPresentIntervalImmediate;
    PresentParams tooWide = TooWide();
    const struct {
        const char* name;
        bool inScene;
        PresentParams* params;
        Result expected;
    } cases[] = {
        {"inside a scene", true, &small, kErrInvalidCall},
        {"a back buffer that cannot be made", false, &tooWide, kErrNotAvailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.inScene) {
            ASSERT_EQ(device->BeginScene(), kOk);
        }
        // Both refusals must leave the old back buffer, the fixture's 64 x 64, in place.
        EXPECT_EQ(device->Reset(c.params), c.expected);
        if (c.inScene) {
            // EndScene succeeding shows the scene begun before the refused reset is still open.
            EXPECT_EQ(device->EndScene(), kOk) << "the scene goes on";
        }
        ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0x000000, 1.0f, 0), kOk);
        ASSERT_EQ(device->BeginScene(), kOk);
        UsePair(false);
        DrawStrip(Quad(0, -1, 1, 1, 0.5f, 0xFF00FF00));
        ASSERT_EQ(device->EndScene(), kOk);
        ASSERT_EQ(device->Present(), kOk);
        Read();  // the old size
        // Pixel 48 is inside the green right half and pixel 16 outside it, on a 64-pixel buffer,
        // not 32.
        EXPECT_TRUE(Near(At(48, 32), 0, 255, 0));
        EXPECT_TRUE(Near(At(16, 32), 0, 0, 0));
    }
}

// A device whose back buffer cannot be made is not created, leaves nothing behind (its
// context and its hold on the adapter go), and the window takes a device afterwards.
TEST_F(GLDeviceTest, CreationThatFailsHalfWayCleansUp) {
    {
        plat::os::Window other("half way", 32, 32, true);
        IAdapter* second = CreateGLAdapter();
        ASSERT_NE(second, nullptr);
        PresentParams p = TooWide();
        p.deviceWindow = other.NativeHandle();
        // The output starts non-null so the check below proves a failed CreateDevice writes null
        // into it.
        IDevice* failed = reinterpret_cast<IDevice*>(1);
        EXPECT_EQ(second->CreateDevice(kDeviceHal, other.NativeHandle(), kCreateHardwareVertexProcessing, &p,
                                       &failed),
                  kErrNotAvailable);
        EXPECT_EQ(failed, nullptr);

        // The fixture's device on its own window is untouched.
        ASSERT_EQ(device->Clear(kClearTarget, 0xFFFF0000, 1.0f, 0), kOk);
        Read();
        EXPECT_TRUE(Near(At(10, 10), 255, 0, 0));

        // The same parameters with a 32 x 32 back buffer now succeed on the window that just
        // failed.
        p.backBufferWidth = 32;
        p.backBufferHeight = 32;
        IDevice* made = nullptr;
        ASSERT_EQ(second->CreateDevice(kDeviceHal, other.NativeHandle(), kCreateHardwareVertexProcessing, &p,
                                       &made),
                  kOk);
        ASSERT_EQ(made->Clear(kClearTarget, 0xFF0000FF, 1.0f, 0), kOk);
        std::vector<std::uint8_t> rgba;
        std::uint32_t w = 0, h = 0;
        ASSERT_EQ(made->ReadBackBuffer(&rgba, &w, &h), kOk);
        EXPECT_EQ(w, 32u);
        EXPECT_EQ(rgba[2], 255);
        EXPECT_EQ(made->Release(), 0u);
        // The adapter's count reaching 0 after the device's release shows neither the failed nor
        // the made device still holds it.
        EXPECT_EQ(second->Release(), 0u) << "a device still holds the adapter";
    }
    // Devices made one after the other: the fixture's context is made current again.
    ASSERT_TRUE(plat::gfx::gl::MakeCurrent(device));
    ASSERT_EQ(device->Clear(kClearTarget, 0xFF00FF00, 1.0f, 0), kOk);
    Read();
    EXPECT_TRUE(Near(At(10, 10), 0, 255, 0));
}

}  // namespace
}  // namespace gfxtest

namespace gfxtest {
namespace {

// What a present shows in the window: the back buffer scaled to the window keeping its
// aspect, centred, with black bars on the rest. Full screen covers the desktop without
// changing its mode, whatever the mode's size.
struct LetterboxCase {
    const char* name;
    // True for a window of the fixture's size; false for full screen, which fills the 1920 x 1080
    // screen.
    bool windowed;
    std::uint32_t width, height;         // of the back buffer
    std::uint32_t x, y, shownW, shownH;  // where it shows in the window, from the top-left
};

// The back buffer is blue with a red top-left quadrant, so the window shows which way
// up and how far across it was put.
void PaintQuadrants(IDevice* device, std::uint32_t width, std::uint32_t height) {
    // Clear fills only the viewport, so the whole buffer is cleared blue first and the top-left
    // quarter red, then the full viewport is restored for later draws.
    Viewport all{0, 0, width, height, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&all), kOk);
    ASSERT_EQ(device->Clear(kClearTarget, 0x0000FF, 1.0f, 0), kOk);
    Viewport corner{0, 0, width / 2, height / 2, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&corner), kOk);
    ASSERT_EQ(device->Clear(kClearTarget, 0xFF0000, 1.0f, 0), kOk);
    ASSERT_EQ(device->SetViewport(&all), kOk);
}

// Pixels of the window that differ from the expected picture, leaving out a band of two
// pixels around each edge where scaling blends neighbours.
std::size_t WrongPixels(const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t h,
                        const LetterboxCase& c) {
    // The band is edge - 1 to edge + 1, so an edge at row 24 skips rows 23, 24 and 25; adding 2 to
    // v avoids unsigned underflow at edge 0.
    const auto near = [](std::uint32_t v, std::uint32_t edge) { return v + 2 > edge && v < edge + 2; };
    // midX and midY are where the red quadrant meets the blue, half the shown size from the
    // image's top-left.
    const std::uint32_t midX = c.x + c.shownW / 2;
    const std::uint32_t midY = c.y + c.shownH / 2;
    std::size_t wrong = 0;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            if (near(x, c.x) || near(x, c.x + c.shownW) || near(x, midX) || near(y, c.y) ||
                near(y, c.y + c.shownH) || near(y, midY))
                continue;
            const bool inside = x >= c.x && x < c.x + c.shownW && y >= c.y && y < c.y + c.shownH;
            int r = 0, b = 0;
            if (inside && x < midX && y < midY)
                r = 255;
            else if (inside)
                b = 255;
            const std::uint8_t* p = rgba.data() + (std::size_t{y} * w + x) * 4;
            // Green must stay near 0 everywhere; red and blue must match the quadrant, or be 0 in
            // the black bars.
            if (std::abs(p[0] - r) > 2 || p[1] > 2 || std::abs(p[2] - b) > 2) ++wrong;
        }
    }
    return wrong;
}

TEST_F(GLDeviceTest, PresentScalesTheBackBufferToTheWindowKeepingItsAspect) {
    DisplayLock lock;  // the whole screen
    SDL_DisplayMode screen;
    ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &screen), 0);
    // The expected rectangles below assume this screen size, so another screen fails here rather
    // than in every case.
    ASSERT_TRUE(screen.w == 1920 && screen.h == 1080) << "the cases are worked out for a 1920 x 1080 screen";
    window->Show();

    // 1024 x 768 scales by 1080/768 to 1440 wide, centred at (1920 - 1440) / 2 = 240; 1280 x 1024
    // gives 1350 wide at 285; 1920 x 1080 in a 64 window gives 64 x 36 at (64 - 36) / 2 = 14.
    const LetterboxCase cases[] = {
        {"window at 1:1", true, kSize, kSize, 0, 0, kSize, kSize},
        {"wide back buffer: bars above and below", true, 64, 16, 0, 24, 64, 16},
        {"tall back buffer: bars left and right", true, 16, 32, 16, 0, 32, 64},
        {"4:3 mode on a 16:9 screen", false, 1024, 768, 240, 0, 1440, 1080},
        {"5:4 mode on a 16:9 screen", false, 1280, 1024, 285, 0, 1350, 1080},
        {"16:9 mode fills the screen", false, 1280, 720, 0, 0, 1920, 1080},
        {"the screen's own mode", false, 1920, 1080, 0, 0, 1920, 1080},
        {"1366 x 768: a bar of a row", false, 1366, 768, 0, 1, 1920, 1079},
        {"1920 x 1080 in a small window: bars above and below", true, 1920, 1080, 0, 14, 64, 36},
        {"4:3 again after a full-screen reset", false, 640, 480, 240, 0, 1440, 1080},
        {"back to the window", true, kSize, kSize, 0, 0, kSize, kSize},
    };
    for (const LetterboxCase& c : cases) {
        SCOPED_TRACE(c.name);
        PresentParams p;
        p.backBufferWidth = c.width;
        p.backBufferHeight = c.height;
        p.backBufferFormat = kFmtX8R8G8B8;
        p.windowed = c.windowed;
        p.enableAutoDepthStencil = true;
        p.autoDepthStencilFormat = kFmtD24S8;
        p.presentationInterval = kPresentIntervalImmediate;
        ASSERT_EQ(device->Reset(&p), kOk);
        ASSERT_NO_FATAL_FAILURE(PaintQuadrants(device, c.width, c.height));
        ASSERT_EQ(device->Present(), kOk);

        std::vector<std::uint8_t> rgba;
        std::uint32_t w = 0, h = 0;
        // ReadWindow reads what the window shows after the present, unlike ReadBackBuffer, which
        // reads the back buffer itself.
        ASSERT_TRUE(plat::gfx::gl::ReadWindow(device, &rgba, &w, &h));
        // Full screen covers the screen; a window keeps its own size.
        EXPECT_EQ(w, c.windowed ? kSize : 1920u);
        EXPECT_EQ(h, c.windowed ? kSize : 1080u);
        // With an unexpected size the pixel check would index the picture wrongly, so it is
        // skipped; the size checks above already failed.
        if (w * h * 4 != rgba.size()) continue;
        EXPECT_EQ(WrongPixels(rgba, w, h, c), 0u);

        // The back buffer itself keeps the mode's size, and the screen its own mode.
        std::uint32_t bw = 0, bh = 0;
        ASSERT_EQ(device->ReadBackBuffer(&rgba, &bw, &bh), kOk);
        EXPECT_EQ(bw, c.width);
        EXPECT_EQ(bh, c.height);
        ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &screen), 0);
        EXPECT_EQ(screen.w, 1920);
        EXPECT_EQ(screen.h, 1080);
    }
    int w = 0, h = 0;
    // After all the full-screen resets, the window is back at the fixture's size.
    SDL_GetWindowSize(static_cast<SDL_Window*>(window->NativeHandle()), &w, &h);
    EXPECT_EQ(w, static_cast<int>(kSize));
    EXPECT_EQ(h, static_cast<int>(kSize));
}

// The usual sizes up to 1920 x 1080 are offered once in the screen's format, whatever the
// screen's size, since present scales the back buffer; larger ones only when the screen
// lists them.
TEST_F(GLDeviceTest, AdapterOffersTheUsualModesWhateverTheScreensSize) {
    DisplayMode desktop;
    ASSERT_EQ(adapter->GetDisplayMode(&desktop), kOk);
    struct Case {
        std::uint32_t width, height;
        bool offered;
    };
    const Case cases[] = {{640, 480, true},
                          {800, 600, true},
                          {1024, 768, true},
                          {1280, 720, true},
                          {1280, 1024, true},
                          {1366, 768, true},
                          {1600, 900, true},
                          {1920, 1080, true},
                          {desktop.width, desktop.height, true},
                          {2560, 1440, desktop.width >= 2560 && desktop.height >= 1440}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        unsigned listed = 0;
        DisplayMode m;
        // Modes are listed until EnumModes stops returning kOk, and each matching size is counted.
        for (std::uint32_t i = 0; adapter->EnumModes(kFmtX8R8G8B8, i, &m) == kOk; ++i)
            if (m.width == c.width && m.height == c.height) ++listed;
        // Exactly one listing is expected, so a size offered twice fails as surely as a missing
        // one.
        EXPECT_EQ(listed, c.offered ? 1u : 0u);
    }
    EXPECT_EQ(adapter->GetModeCount(kFmtR5G6B5), 0u);  // the screen has one format
}

}  // namespace
}  // namespace gfxtest
