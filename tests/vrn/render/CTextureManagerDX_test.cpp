/*
 * Checks the font and sprite side of CTextureManagerDX without a real GPU. Two CFontDX helpers are
 * tested as plain functions: converting a colour to packed ARGB, and mapping an alignment to a
 * format word and an anchor rectangle. The fixture creates the null graphics first, then the
 * resource manager and the texture manager, and tears them down in reverse. Its script lets a test
 * make a chosen device call fail. Through the fixture, fonts are measured, created and removed,
 * and sprites share the texture of one file, move, and queue into the manager's sprite batch
 * between StartSpriteBatch and FinishSpriteBatch.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CodePage1252.h"
#include "TextureTestKit.h"
#include "plat/gfxutil/Font.h"
#include "plat/gfxutil/FontFace.h"
#include "plat/gfxutil/SpriteBatch.h"
#include "vrn/common/CFatalException.h"
#include "vrn/common/ResultCodes.h"
#include "vrn/render/CResourceManager.h"
#include "vrn/render/ITexture.h"
#include "vrn/render/ITextureSurface.h"
#include "vrn/render/dx/CFontDX.h"
#include "vrn/render/dx/CSpriteDX.h"
#include "vrn/render/dx/CTextureManagerDX.h"

namespace {

namespace gfx = plat::gfx;
using vrn::CColour;
using vrn::CFontDX;
using vrn::CSpriteDX;
using vrn::CVector3;

TEST(FontColour, ComponentsAreClampedScaledAndRounded) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each component is clamped to 0..1, multiplied by 255 and rounded. 0.5 gives 127.5, which
    // rounds to 0x80; 0.25 gives 63.75, so 0x40; 0.998 gives 254.49, so 0xFE. 2 and -1 clamp to
    // 0xFF and 0x00, and a NaN component becomes 0.
    struct Case {
        CColour colour;
        std::uint32_t argb;
    } cases[] = {
        {{1.0f, 0.5f, 0.0f, 1.0f}, 0xFFFF8000u}, {{2.0f, -1.0f, 0.25f, 0.5f}, 0x80FF0040u},
        {{0.0f, 0.0f, 0.0f, 0.0f}, 0x00000000u}, {{1.0f / 255.0f, 0.999f, 0.001f, 0.998f}, 0xFE01FF00u},
        {{nan, 1.0f, 1.0f, 1.0f}, 0xFF00FFFFu},
    };
    for (const Case& c : cases) {
        // The trace shows the expected value, which identifies the failing case.
        SCOPED_TRACE(c.argb);
        EXPECT_EQ(CFontDX::ColourToARGB(c.colour), c.argb);
    }
}

TEST(FontAlignment, FlagsAndAnchorsOfEachAlignment) {
    // For width 100 and height 50, the anchor lands where the alignment puts it. Left alignment
    // sets left to 100 and right to 0, right alignment does the reverse, and centre sets both.
    // Top, middle and bottom put 50 into top, into both, or into bottom in the same way. Each
    // format is 0x100 plus a horizontal part of 0, 1 or 2 and a vertical part of 0, 4 or 8.
    struct Case {
        int hAlign, vAlign;
        std::uint32_t format;
        gfx::Rect rect;  // left, top, right, bottom
    } cases[] = {
        {0, 0, 0x100, {100, 50, 0, 0}},  {1, 0, 0x101, {100, 50, 100, 0}},  {2, 0, 0x102, {0, 50, 100, 0}},
        {0, 1, 0x104, {100, 50, 0, 50}}, {1, 1, 0x105, {100, 50, 100, 50}}, {2, 1, 0x106, {0, 50, 100, 50}},
        {0, 2, 0x108, {100, 0, 0, 50}},  {1, 2, 0x109, {100, 0, 100, 50}},  {2, 2, 0x10A, {0, 0, 100, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hAlign << "," << c.vAlign);
        // Filled with -1 so that each field must be written by the call to match.
        gfx::Rect rect{-1, -1, -1, -1};
        EXPECT_EQ(CFontDX::AlignmentFormat(100, 50, c.hAlign, c.vAlign, &rect), c.format);
        EXPECT_EQ(rect.left, c.rect.left);
        EXPECT_EQ(rect.top, c.rect.top);
        EXPECT_EQ(rect.right, c.rect.right);
        EXPECT_EQ(rect.bottom, c.rect.bottom);
    }
}

// NullGraphics is constructed with kLater and created in SetUp, before the managers that take its
// device and caps.
class FontSpriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        graphics.Create();
        resources = std::make_unique<vrn::CResourceManager>(nullptr);
        manager = std::make_unique<vrn::CTextureManagerDX>(resources.get(), graphics.device, &graphics.caps);
    }
    // The texture manager goes before the resource manager it was built from.
    void TearDown() override {
        manager.reset();
        resources.reset();
    }

    ImageFolder images;
    NullGraphics graphics{NullGraphics::kLater};
    std::unique_ptr<vrn::CResourceManager> resources;
    std::unique_ptr<vrn::CTextureManagerDX> manager;
};

TEST_F(FontSpriteTest, FontsMeasureTextThroughTheNullDevice) {
    vrn::IFont* font = manager->CreateFont("Arial", 20);
    ASSERT_NE(font, nullptr);
    int width = -1, height = -1;
    // A font of size 20 measures one line as 20 high.
    font->MeasureText("Hello", &width, &height);
    EXPECT_GT(width, 20);
    EXPECT_EQ(height, 20);

    // Either output pointer may be null while the other is still filled. A newline starts a second
    // line and doubles the height to 40.
    int wider = -1;
    font->MeasureText("Hello, world", &wider, nullptr);
    EXPECT_GT(wider, width);
    int twoLines = -1;
    font->MeasureText("Hello\nworld", nullptr, &twoLines);
    EXPECT_EQ(twoLines, 40) << "a null width pointer still gets the height";
    int emptyW = -1, emptyH = -1;
    // An empty string measures 0 by 0, not as one empty line.
    font->MeasureText("", &emptyW, &emptyH);
    EXPECT_EQ(emptyW, 0);
    EXPECT_EQ(emptyH, 0);

    // Drawing through the null device still returns 20, the height of the single line, here with
    // right and middle alignment.
    EXPECT_EQ(font->Draw("Hello", 100, 50, CColour(1, 1, 1, 1), 2, 1), 20);
}

// The renderer's font hands its bytes on as Windows-1252 characters: each byte above
// 0x7F measures as wide as the glyph of its code point.
TEST_F(FontSpriteTest, FontsMeasureCodePageBytesAsTheGlyphsOfTheirCodePoints) {
    vrn::IFont* font = manager->CreateFont("Arial", 20);
    ASSERT_NE(font, nullptr);
    // The expected advances come from a face made apart from the manager's font.
    plat::gfxutil::FontFace face("Arial", 20, 600, false);
    for (const CodePageChar& c : kCodePage1252) {
        SCOPED_TRACE(c.name);
        plat::gfxutil::GlyphBitmap glyph;
        ASSERT_TRUE(face.RenderGlyph(c.codePoint, &glyph));
        int width = -1;
        // A one-byte string of the code-page byte; the cast keeps bytes above 0x7F unchanged.
        font->MeasureText(std::string(1, static_cast<char>(c.byte)), &width, nullptr);
        EXPECT_EQ(width, glyph.advance);
    }
}

TEST_F(FontSpriteTest, FontsAreRemovedOnlyOnce) {
    vrn::IFont* font = manager->CreateFont("no such face at all", 12);
    ASSERT_NE(font, nullptr) << "an unknown face falls back to a default one";
    EXPECT_EQ(manager->CreateFont("Arial", 0), nullptr) << "a height of 0 makes no font";
    // Only the first removal succeeds. Removing the same font again, or a null font, reports
    // false.
    EXPECT_TRUE(manager->RemoveFont(font));
    EXPECT_FALSE(manager->RemoveFont(font));
    EXPECT_FALSE(manager->RemoveFont(nullptr));
}

TEST_F(FontSpriteTest, SpritesShareTheirImageAndAreAllocatedAtOnce) {
    const std::string file = images.SolidPng("ship.png", 12, 10, 4, {255, 255, 255, 255});
    // The dynamic casts give null for a sprite that is not a CSpriteDX, and the asserts catch
    // that.
    auto* a = dynamic_cast<CSpriteDX*>(manager->CreateSprite(file, CVector3(10, 20, 0.5f)));
    auto* b = dynamic_cast<CSpriteDX*>(manager->CreateSprite(file, CVector3(0, 0, 0)));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->GetTexture(), b->GetTexture());
    // The shared surface is already allocated at sprite creation, without a call to
    // AllocateGroupResources.
    EXPECT_TRUE(a->GetTexture()->GetSurface()->IsAllocated());
    EXPECT_EQ(manager->GetSurfaces().size(), 1u);
    EXPECT_EQ(manager->GetSurfaces().front().second, 0u) << "sprites use group 0";
    // The source rectangle covers the whole 12 by 10 image.
    const gfx::Rect& source = a->GetSourceRect();
    EXPECT_EQ(source.left, 0);
    EXPECT_EQ(source.top, 0);
    EXPECT_EQ(source.right, 12);
    EXPECT_EQ(source.bottom, 10);

    a->SetPosition(3, 4);
    EXPECT_EQ(a->GetX(), 3.0f);
    EXPECT_EQ(a->GetY(), 4.0f);
    EXPECT_EQ(a->GetZ(), 0.5f) << "SetPosition keeps z";
    // Starting from (3, 4), Move(1, -2) gives (4, 2), then MoveX and MoveY add 0.5 and 0.25 for
    // (4.5, 2.25). These sums are exact in float, so the equality checks hold.
    a->Move(1, -2);
    a->MoveX(0.5f);
    a->MoveY(0.25f);
    EXPECT_EQ(a->GetX(), 4.5f);
    EXPECT_EQ(a->GetY(), 2.25f);
    a->SetX(7);
    a->SetY(8);
    a->SetZ(0.25f);
    EXPECT_EQ(a->GetX(), 7.0f);
    EXPECT_EQ(a->GetY(), 8.0f);
    EXPECT_EQ(a->GetZ(), 0.25f);

    // Both sprites are drawn before one of them is removed.
    manager->RenderSprites();
    EXPECT_TRUE(manager->RemoveSprite(a));
    // A second removal of the same sprite reports false.
    EXPECT_FALSE(manager->RemoveSprite(a));
    // The removed sprite's texture stays: a new sprite of the file finds it.
    auto* c = dynamic_cast<CSpriteDX*>(manager->CreateSprite(file, CVector3(0, 0, 0)));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetTexture(), b->GetTexture());
}

TEST_F(FontSpriteTest, UnreadableImagesMakeNoSprite) {
    // A missing file and a file of non-image bytes both make no sprite.
    EXPECT_EQ(manager->CreateSprite(images.Path("missing.png"), CVector3(0, 0, 0)), nullptr);
    EXPECT_EQ(manager->CreateSprite(images.Raw("bad.png", "garbage"), CVector3(0, 0, 0)), nullptr);
    manager->RenderSprites();  // no sprites: the batch still opens and closes
    manager->RenderSprites();
}

TEST_F(FontSpriteTest, ASpriteWhoseSurfaceCouldNotBeAllocatedIsSkipped) {
    auto* drawn = dynamic_cast<CSpriteDX*>(
        manager->CreateSprite(images.SolidPng("d.png", 8, 8, 3, {4, 5, 6}), CVector3(0, 0, 0)));
    ASSERT_NE(drawn, nullptr);
    // The failure is scripted only after the first sprite exists, so it reaches the texture
    // creation of the second sprite.
    graphics.script->Fail(gfx::NullOp::CreateTexture, gfx::kErrOutOfVideoMemory);
    auto* sprite = dynamic_cast<CSpriteDX*>(
        manager->CreateSprite(images.SolidPng("s.png", 8, 8, 3, {1, 2, 3}), CVector3(0, 0, 0)));
    ASSERT_NE(sprite, nullptr) << "the allocation result is not examined";
    EXPECT_FALSE(sprite->GetTexture()->GetSurface()->IsAllocated());
    ASSERT_NE(manager->GetSpriteBatch(), nullptr);

    // Draw queues only inside StartSpriteBatch and FinishSpriteBatch, and Queued counts what the
    // batch holds.
    manager->StartSpriteBatch();
    sprite->Draw();
    EXPECT_EQ(manager->GetSpriteBatch()->Queued(), 0u) << "the sprite without a device texture was queued";
    drawn->Draw();
    EXPECT_EQ(manager->GetSpriteBatch()->Queued(), 1u) << "the allocated sprite is queued";
    manager->FinishSpriteBatch();
    manager->RenderSprites();
}

TEST_F(FontSpriteTest, ASpriteWithoutABatchIsNotDrawn) {
    // This sprite is built directly with a null batch. The second sprite reads s.png through
    // images.Path, the file the first one wrote.
    CSpriteDX sprite(nullptr, manager.get(), images.SolidPng("s.png", 8, 8, 3, {1, 2, 3}), CVector3(0, 0, 0));
    CSpriteDX batched(manager->GetSpriteBatch(), manager.get(), images.Path("s.png"), CVector3(0, 0, 0));
    manager->StartSpriteBatch();
    sprite.Draw();
    EXPECT_EQ(manager->GetSpriteBatch()->Queued(), 0u);
    batched.Draw();
    EXPECT_EQ(manager->GetSpriteBatch()->Queued(), 1u);
    manager->FinishSpriteBatch();
    const std::string missing = images.Path("none.png");
    // Constructing a sprite from a missing file throws, whereas CreateSprite returns null for such
    // a file.
    EXPECT_THROW({ CSpriteDX failed(nullptr, manager.get(), missing, CVector3(0, 0, 0)); },
                 vrn::CErrorException);
}

}  // namespace
