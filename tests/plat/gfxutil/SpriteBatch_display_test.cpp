// Sprite batches on the GL device, read back pixel by pixel.
#include <gtest/gtest.h>

#include "../gfx/GLFixture.h"
#include "GLDevice.h"
#include "GLStateSnapshot.h"
#include "TestImages.h"
#include "plat/gfx/GLInternal.h"
#include "plat/gfxutil/SpriteBatch.h"
#include "plat/gfxutil/SurfaceFromFile.h"

namespace gu = plat::gfxutil;
namespace gfx = plat::gfx;

namespace {

// Alpha blending with sorting by texture and by depth, front to back.
constexpr std::uint32_t kFlags =
    gu::kSpriteAlphaBlend | gu::kSpriteSortTexture | gu::kSpriteSortDepthFrontToBack;

class SpriteDisplay : public GLDeviceTest {
public:
    // Each test gets a fresh batch on the GL device; if the base setup failed there is no usable
    // device and creation is skipped.
    void SetUp() override {
        GLDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(gu::CreateSprite(device, &batch), gu::kOk);
    }
    void TearDown() override {
        // Textures go first; the batch must then hold no references of its own after End, so its
        // Release returns 0.
        for (gfx::ITexture* t : textures)
            t->Release();
        if (batch != nullptr) {
            EXPECT_EQ(batch->Release(), 0u);
        }
        GLDeviceTest::TearDown();
    }

    // A texture as the renderer makes them (managed, mipmapped by the device) with
    // the image loaded into it.
    gfx::ITexture* TextureOf(int w, int h, const std::vector<std::uint8_t>& rgba) {
        // The file name carries the number of textures made so far, so each texture reads its own
        // file.
        const std::string file = temp.Png("t" + std::to_string(textures.size()) + ".png", w, h, 4, rgba);
        gfx::ITexture* texture = nullptr;
        EXPECT_EQ(
            device->CreateTexture(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 0,
                                  gfx::kUsageAutoGenMipmap, gfx::kFmtA8R8G8B8, gfx::kPoolManaged, &texture),
            gfx::kOk);
        if (texture == nullptr) return nullptr;
        textures.push_back(texture);
        gfx::ISurface* level0 = nullptr;
        EXPECT_EQ(texture->GetSurfaceLevel(0, &level0), gfx::kOk);
        EXPECT_EQ(gu::LoadSurfaceFromFile(level0, nullptr, file), gu::kOk);
        // GetSurfaceLevel added a reference to level 0, released here once the image is loaded.
        level0->Release();
        return texture;
    }

    void DrawOne(gfx::ITexture* texture, float x, float y, float z = 0.0f, const gfx::Rect* source = nullptr,
                 std::uint32_t colour = 0xFFFFFFFF) {
        // With the centre at 0, 0, pos is where the texture's top-left texel lands, in pixels; the
        // default colour, opaque white, leaves the texels unchanged.
        const gu::SpriteVector centre{0, 0, 0};
        const gu::SpriteVector pos{x, y, z};
        ASSERT_EQ(batch->Draw(texture, source, &centre, &pos, colour), gu::kOk);
    }

    ImageFolder temp;
    gu::SpriteBatch* batch = nullptr;
    std::vector<gfx::ITexture*> textures;
};

TEST_F(SpriteDisplay, LandsAtItsPositionWithItsOwnSizeAndBlends) {
    // 4 x 3: opaque colours, then half-transparent white and invisible red.
    const std::vector<std::uint8_t> image = {
        255, 0,   0,   255, 0,   255, 0,   255, 0,   0,  255, 255, 255, 255, 255, 255,  // row 0
        255, 255, 0,   255, 0,   255, 255, 255, 255, 0,  255, 255, 0,   0,   0,   255,  // row 1
        255, 255, 255, 128, 255, 0,   0,   0,   10,  20, 30,  255, 200, 100, 50,  255,  // row 2
    };
    gfx::ITexture* texture = TextureOf(4, 3, image);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(device->BeginScene(), gfx::kOk);
    Clear(0xFF404040);
    ASSERT_EQ(batch->Begin(kFlags), gu::kOk);
    ASSERT_EQ(batch->SetWorldViewLH(nullptr, nullptr), gu::kOk);
    DrawOne(texture, 10, 7);
    ASSERT_EQ(batch->End(), gu::kOk);
    ASSERT_EQ(device->EndScene(), gfx::kOk);
    Read();

    // The sprite is drawn at its own size, so texel (x, y) lands on pixel (10 + x, 7 + y). Each
    // expected colour is the texel blended by its alpha over the grey 64 of the clear:
    // half-transparent white gives 255 * 128 / 255 + 64 * 127 / 255 + 0.5, truncated to 160, and
    // invisible red stays 64.
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            SCOPED_TRACE("texel " + std::to_string(x) + "," + std::to_string(y));
            const std::uint8_t* t = &image[static_cast<std::size_t>((y * 4 + x) * 4)];
            const double a = t[3] / 255.0;
            EXPECT_TRUE(Near(At(10 + x, 7 + y), static_cast<int>(t[0] * a + 64 * (1 - a) + 0.5),
                             static_cast<int>(t[1] * a + 64 * (1 - a) + 0.5),
                             static_cast<int>(t[2] * a + 64 * (1 - a) + 0.5)));
        }
    }
    // Nothing around it.
    for (auto [x, y] : {std::pair{9, 7}, std::pair{14, 7}, std::pair{10, 6}, std::pair{10, 10},
                        std::pair{14, 10}, std::pair{9, 9}}) {
        EXPECT_TRUE(Near(At(x, y), 64, 64, 64)) << x << "," << y;
    }
}

TEST_F(SpriteDisplay, DrawsInDepthOrderThenInTheOrderDrawn) {
    gfx::ITexture* red = TextureOf(8, 8, Fill(8, 8, {255, 0, 0, 255}));
    gfx::ITexture* blue = TextureOf(8, 8, Fill(8, 8, {0, 0, 255, 255}));
    ASSERT_NE(red, nullptr);
    ASSERT_NE(blue, nullptr);
    ASSERT_EQ(device->BeginScene(), gfx::kOk);
    Clear(0xFF000000);
    ASSERT_EQ(batch->Begin(kFlags), gu::kOk);
    // The 8 x 8 sprites at (20, 20) and (24, 24) overlap in x and y 24 to 27, where the one drawn
    // last shows.
    DrawOne(red, 20, 20, 0.5f);  // deeper: drawn after the nearer blue one
    DrawOne(blue, 24, 24, 0.2f);
    DrawOne(red, 60, 20, 0.3f);  // equal depths: in the order drawn
    DrawOne(blue, 64, 24, 0.3f);
    ASSERT_EQ(batch->End(), gu::kOk);
    // Without depth sorting the order drawn decides.
    ASSERT_EQ(batch->Begin(gu::kSpriteAlphaBlend), gu::kOk);
    DrawOne(red, 100, 20, 0.5f);
    DrawOne(blue, 104, 24, 0.2f);
    ASSERT_EQ(batch->End(), gu::kOk);
    ASSERT_EQ(device->EndScene(), gfx::kOk);
    Read();

    // Red shows in the overlap although it was drawn first: depth sorting put it after the nearer
    // blue.
    EXPECT_TRUE(Near(At(25, 25), 255, 0, 0)) << "overlap of the depth-sorted pair";
    // (21, 21) is covered by the red sprite only, and (30, 30) by the blue one only.
    EXPECT_TRUE(Near(At(21, 21), 255, 0, 0));
    EXPECT_TRUE(Near(At(30, 30), 0, 0, 255));
    EXPECT_TRUE(Near(At(65, 25), 0, 0, 255)) << "overlap of the equal-depth pair";
    EXPECT_TRUE(Near(At(105, 25), 0, 0, 255)) << "overlap of the unsorted pair";
}

TEST_F(SpriteDisplay, DrawsTheSourceRectangleInsideTheViewport) {
    // 8 x 8 quarters: red, green / blue, white.
    std::vector<std::uint8_t> image;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool right = x >= 4, bottom = y >= 4;
            const std::vector<std::uint8_t> c = !bottom
                                                    ? (right ? std::vector<std::uint8_t>{0, 255, 0, 255}
                                                             : std::vector<std::uint8_t>{255, 0, 0, 255})
                                                    : (right ? std::vector<std::uint8_t>{255, 255, 255, 255}
                                                             : std::vector<std::uint8_t>{0, 0, 255, 255});
            image.insert(image.end(), c.begin(), c.end());
        }
    }
    gfx::ITexture* texture = TextureOf(8, 8, image);
    ASSERT_NE(texture, nullptr);
    gfx::Viewport vp;
    vp.x = 16;
    vp.y = 24;
    vp.width = 64;
    vp.height = 48;
    // Sprite positions are taken from the viewport's top-left corner, so a sprite at (0, 0) lands
    // on pixel (16, 24).
    ASSERT_EQ(device->SetViewport(&vp), gfx::kOk);
    ASSERT_EQ(device->BeginScene(), gfx::kOk);
    Clear(0xFF000000);
    ASSERT_EQ(batch->Begin(kFlags), gu::kOk);
    // Rectangles are left, top, right, bottom, with right and bottom excluded: columns 4 to 7 and
    // rows 0 to 3 are the green quarter, drawn 4 x 4 at pixels 16 to 19, 24 to 27.
    const gfx::Rect topRight{4, 0, 8, 4};
    DrawOne(texture, 0, 0, 0, &topRight);
    // The bottom half, 8 x 4, lands at pixels 26 to 33 and 29 to 32: blue in the first four
    // columns, white in the last four. The colour's alpha of 0x80 halves them over black.
    const gfx::Rect bottomHalf{0, 4, 8, 8};
    DrawOne(texture, 10, 5, 0, &bottomHalf, 0x80FFFFFF);  // half strength
    ASSERT_EQ(batch->End(), gu::kOk);
    ASSERT_EQ(device->EndScene(), gfx::kOk);
    Read();

    EXPECT_TRUE(Near(At(16, 24), 0, 255, 0));
    EXPECT_TRUE(Near(At(19, 27), 0, 255, 0));
    EXPECT_TRUE(Near(At(20, 24), 0, 0, 0)) << "only four columns";
    EXPECT_TRUE(Near(At(16, 28), 0, 0, 0)) << "only four rows";
    EXPECT_TRUE(Near(At(15, 24), 0, 0, 0)) << "nothing left of the viewport";
    EXPECT_TRUE(Near(At(26, 29), 0, 0, 128, 3)) << "blue at half strength";
    EXPECT_TRUE(Near(At(33, 32), 128, 128, 128, 3)) << "white at half strength";
    EXPECT_TRUE(Near(At(34, 33), 0, 0, 0));
}

TEST_F(SpriteDisplay, LeavesTheGLStateAsItWas) {
    gfx::ITexture* texture = TextureOf(4, 4, Fill(4, 4, {255, 255, 255, 255}));
    ASSERT_NE(texture, nullptr);
    // The device's GL context is made current before the pass, so the state snapshot reads this
    // device's state.
    ASSERT_TRUE(gfx::gl::MakeCurrent(device));
    ExpectPassKeepsGLState([&](bool) {
        ASSERT_EQ(batch->Begin(kFlags), gu::kOk);
        DrawOne(texture, 3, 3);
        ASSERT_EQ(batch->End(), gu::kOk);
    });
}

}  // namespace

namespace gfxtest {
namespace {

// A sprite pass between two mesh draws of one bucket: the device keeps drawing with its
// own state after the pass, without the bucket binding anything again.
using SpriteBetweenMeshDraws = GLFixture;

TEST_F(SpriteBetweenMeshDraws, TheSecondMeshDrawKeepsTheDevicesState) {
    ITexture* blue = nullptr;
    // One level, no special usage: the texels are written directly below.
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, kFmtA8R8G8B8, kPoolManaged, &blue), kOk);
    LockedRect locked;
    ASSERT_EQ(blue->LockRect(0, &locked, nullptr, 0), kOk);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            static_cast<std::uint32_t*>(locked.bits)[y * locked.pitch / 4 + x] = 0xFF0000FFu;
    ASSERT_EQ(blue->UnlockRect(0), kOk);
    gu::SpriteBatch* batch = nullptr;
    ASSERT_EQ(gu::CreateSprite(device, &batch), gu::kOk);

    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0xFF000000u, 1.0f, 0), kOk);
    // The mesh state: additive blending, so a lost blend state shows in the colour.
    device->SetRenderState(kRsAlphaBlendEnable, 1);
    device->SetRenderState(kRsSrcBlend, kBlendOne);
    device->SetRenderState(kRsDestBlend, kBlendOne);
    UsePair(false);
    // This quad covers the left half of the 64-pixel target in red 128.
    DrawStrip(Quad(-1, -1, 0, 1, 0.5f, 0xFF800000u));
    ASSERT_EQ(batch->Begin(gu::kSpriteAlphaBlend), gu::kOk);
    const gu::SpriteVector origin{0, 0, 0};
    const gu::SpriteVector at{40, 4, 0};
    // The 4 x 4 blue sprite covers pixels 40 to 43 and 4 to 7, in the right half where no red was
    // drawn.
    ASSERT_EQ(batch->Draw(blue, nullptr, &origin, &at, 0xFFFFFFFFu), gu::kOk);
    ASSERT_EQ(batch->End(), gu::kOk);
    // Green 128 over the whole target, added to what is already there: red plus green on the left,
    // green alone on the right, green plus the sprite's blue inside the sprite.
    DrawStrip(Quad(-1, -1, 1, 1, 0.5f, 0xFF008000u));
    ASSERT_EQ(device->EndScene(), kOk);
    Read();
    EXPECT_TRUE(Near(At(16, 32), 128, 128, 0));  // both quads, added
    EXPECT_TRUE(Near(At(48, 32), 0, 128, 0));    // the second quad only
    EXPECT_TRUE(Near(At(41, 5), 0, 128, 255));   // the sprite, then the second quad added
    // After End the batch holds no other reference, so its Release returns 0.
    EXPECT_EQ(batch->Release(), 0u);
    blue->Release();
}

}  // namespace
}  // namespace gfxtest
