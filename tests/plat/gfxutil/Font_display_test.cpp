// Text drawn on the GL device, read back: alignment edges, colour, clipping, state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "CodePage1252.h"
#include "GLDevice.h"
#include "GLStateSnapshot.h"
#include "plat/gfx/GLInternal.h"
#include "plat/gfxutil/Font.h"
#include "plat/gfxutil/FontFace.h"

namespace gu = plat::gfxutil;
namespace gfx = plat::gfx;

namespace {

// Bounds of the pixels that differ from the black background.
struct Ink {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
    bool Any() const { return right >= 0; }
};

class TextDisplay : public GLDeviceTest {
public:
    void SetUp() override {
        GLDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(gu::CreateFont(device, 16, 600, false, "Arial", &font), gu::kOk);
    }
    void TearDown() override {
        if (font != nullptr) {
            EXPECT_EQ(font->Release(), 0u);
        }
        GLDeviceTest::TearDown();
    }

    // Draws text with the flags on black and returns where ink landed.
    Ink DrawAndFind(const std::string& text, gfx::Rect rect, std::uint32_t flags,
                    std::uint32_t colour = 0xFFFFFFFF) {
        EXPECT_EQ(device->BeginScene(), gfx::kOk);
        Clear(0xFF000000);
        font->DrawText(text, &rect, flags, colour);
        EXPECT_EQ(device->EndScene(), gfx::kOk);
        Read();
        return InkInRows(0, static_cast<int>(kHeight));
    }

    // Where ink landed in the rows from top up to bottom (exclusive) of the last drawing.
    Ink InkInRows(int top, int bottom) {
        Ink ink;
        for (int y = std::max(top, 0); y < std::min(bottom, static_cast<int>(kHeight)); ++y) {
            for (int x = 0; x < static_cast<int>(kWidth); ++x) {
                const Rgba p = At(x, y);
                if (p.r + p.g + p.b > 60) {
                    ink.left = std::min(ink.left, x);
                    ink.right = std::max(ink.right, x);
                    ink.top = std::min(ink.top, y);
                    ink.bottom = std::max(ink.bottom, y);
                }
            }
        }
        return ink;
    }

    int Width(const std::string& text) {
        gfx::Rect r{};
        font->DrawText(text, &r, gu::kTextCalcRect, 0);
        return r.right - r.left;
    }

    gu::Font* font = nullptr;
};

TEST_F(TextDisplay, HorizontalAlignmentEndsAtTheGivenEdge) {
    const std::string text = "Kove";
    const int width = Width(text);
    // Left: starts at x. Right (rectangle 0..x): ends at x. Centre (x..x): centred on x.
    const Ink left = DrawAndFind(text, {40, 30, 0, 0}, gu::kTextNoClip);
    ASSERT_TRUE(left.Any());
    EXPECT_GE(left.left, 40);
    EXPECT_LE(left.left, 42);
    EXPECT_LE(left.right, 40 + width);

    const Ink right = DrawAndFind(text, {0, 30, 100, 0}, gu::kTextRight | gu::kTextNoClip);
    ASSERT_TRUE(right.Any());
    EXPECT_LT(right.right, 100) << "nothing at or past the edge";
    EXPECT_GE(right.right, 96) << "the text ends at the edge";
    EXPECT_EQ(right.left - left.left, 100 - width - 40) << "the same text, moved";

    const Ink centre = DrawAndFind(text, {80, 30, 80, 0}, gu::kTextCenter | gu::kTextNoClip);
    ASSERT_TRUE(centre.Any());
    EXPECT_NEAR((centre.left + centre.right + 1) / 2.0, 80, 2.5);
}

TEST_F(TextDisplay, VerticalAlignmentPlacesTheWholeBlock) {
    const Ink top = DrawAndFind("Hg\nHg", {20, 10, 0, 0}, gu::kTextNoClip);
    ASSERT_TRUE(top.Any());
    EXPECT_GE(top.top, 10);
    EXPECT_LT(top.bottom, 10 + 32);
    EXPECT_GT(top.bottom, 10 + 16) << "two lines";

    const Ink bottom = DrawAndFind("Hg\nHg", {20, 0, 0, 100}, gu::kTextBottom | gu::kTextNoClip);
    ASSERT_TRUE(bottom.Any());
    EXPECT_LT(bottom.bottom, 100) << "nothing at or below the edge";
    EXPECT_GE(bottom.bottom, 100 - 5) << "the block ends at the edge";
    EXPECT_EQ(bottom.top - top.top, 100 - 32 - 10) << "the same block, moved";

    const Ink middle = DrawAndFind("Hg\nHg", {20, 60, 0, 60}, gu::kTextVCenter | gu::kTextNoClip);
    ASSERT_TRUE(middle.Any());
    EXPECT_EQ(middle.top - top.top, 60 - 16 - 10) << "block of 32 centred on 60";
}

// Each line of a block is placed by its own width: right-aligned it ends at the edge,
// centred it is centred, just as when it is drawn alone. The lines' rows are looked at
// one by one, since the ink of the whole block has the longest line's bounds.
TEST_F(TextDisplay, LinesAlignEachOnTheirOwn) {
    const std::vector<std::string> lines = {"W", "WWWW", "WW"};
    const std::string block = lines[0] + "\n" + lines[1] + "\n" + lines[2];
    const int cell = font->CellHeight();
    struct Case {
        const char* name;
        std::uint32_t flags;
    };
    const Case cases[] = {{"right", gu::kTextRight}, {"centre", gu::kTextCenter}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Ink> alone;
        for (const std::string& line : lines)
            alone.push_back(DrawAndFind(line, {0, 10, 120, 0}, c.flags | gu::kTextNoClip));
        DrawAndFind(block, {0, 10, 120, 0}, c.flags | gu::kTextNoClip);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(lines[i]);
            const int top = 10 + static_cast<int>(i) * cell;
            const Ink ink = InkInRows(top, top + cell);
            ASSERT_TRUE(ink.Any());
            EXPECT_EQ(ink.left, alone[i].left);
            EXPECT_EQ(ink.right, alone[i].right);
        }
    }
}

// A byte above 0x7F draws the glyph of the Windows-1252 character it stands for: in
// white on black, each pixel is the coverage of that glyph as the face renders it, and
// nothing is drawn elsewhere.
TEST_F(TextDisplay, CodePageBytesDrawTheGlyphsOfTheirCodePoints) {
    gu::FontFace face("Arial", 16, 600, false);
    constexpr int kLeft = 40, kTop = 30;
    for (const CodePageChar& c : kCodePage1252) {
        SCOPED_TRACE(c.name);
        gu::GlyphBitmap glyph;
        ASSERT_TRUE(face.RenderGlyph(c.codePoint, &glyph));
        std::vector<int> expected(kWidth * kHeight, 0);
        const int x0 = kLeft + glyph.left, y0 = kTop + face.Ascent() - glyph.top;
        for (int j = 0; j < glyph.height; ++j) {
            for (int i = 0; i < glyph.width; ++i) {
                const int x = x0 + i, y = y0 + j;
                ASSERT_TRUE(x >= 0 && y >= 0 && x < static_cast<int>(kWidth) &&
                            y < static_cast<int>(kHeight));
                expected[static_cast<std::size_t>(y) * kWidth + x] = glyph.pixels[j * glyph.pitch + i];
            }
        }
        DrawAndFind(std::string(1, static_cast<char>(c.byte)), {kLeft, kTop, 0, 0}, gu::kTextNoClip);
        int wrong = 0;
        for (int y = 0; y < static_cast<int>(kHeight); ++y)
            for (int x = 0; x < static_cast<int>(kWidth); ++x)
                if (std::abs(At(x, y).r - expected[static_cast<std::size_t>(y) * kWidth + x]) > 3) ++wrong;
        EXPECT_EQ(wrong, 0) << "pixels that differ from the glyph of U+" << std::hex << c.codePoint;
    }
}

TEST_F(TextDisplay, DrawsInItsColour) {
    const Ink ink = DrawAndFind("Go", {10, 10, 0, 0}, gu::kTextNoClip, 0xFF00FF00);
    ASSERT_TRUE(ink.Any());
    int greenest = 0;
    for (int y = ink.top; y <= ink.bottom; ++y) {
        for (int x = ink.left; x <= ink.right; ++x) {
            const Rgba p = At(x, y);
            EXPECT_LE(p.r, 2);
            EXPECT_LE(p.b, 2);
            greenest = std::max(greenest, p.g);
        }
    }
    EXPECT_GE(greenest, 250);
    // Half alpha: half as bright.
    const Ink half = DrawAndFind("Go", {10, 10, 0, 0}, gu::kTextNoClip, 0x8000FF00);
    int halfGreenest = 0;
    for (int y = half.top; y <= half.bottom; ++y)
        for (int x = half.left; x <= half.right; ++x)
            halfGreenest = std::max(halfGreenest, At(x, y).g);
    EXPECT_NEAR(halfGreenest, 128, 3);
}

TEST_F(TextDisplay, ClipsToTheRectangleUnlessToldNotTo) {
    const Ink clipped = DrawAndFind("WWWWWW", {10, 10, 30, 20}, 0);
    ASSERT_TRUE(clipped.Any());
    EXPECT_LT(clipped.right, 30);
    EXPECT_LT(clipped.bottom, 20);
    const Ink free = DrawAndFind("WWWWWW", {10, 10, 30, 20}, gu::kTextNoClip);
    EXPECT_GT(free.right, 30);
}

TEST_F(TextDisplay, MeasuringAndEmptyTextDrawNothing) {
    gfx::Rect r{10, 10, 0, 0};
    EXPECT_FALSE(DrawAndFind("Hello", r, gu::kTextCalcRect | gu::kTextNoClip).Any());
    EXPECT_FALSE(DrawAndFind("", r, gu::kTextNoClip).Any());
}

TEST_F(TextDisplay, AFullAtlasStartsAgainWithoutSpoilingTheText) {
    // Glyphs of a 300-pixel cell: a few dozen of them fill the atlas within one draw.
    gu::Font* big = nullptr;
    ASSERT_EQ(gu::CreateFont(device, 300, 400, false, "Arial", &big), gu::kOk);
    std::swap(big, font);
    const Ink alone = DrawAndFind("W", {5, -150, 0, 0}, gu::kTextNoClip);
    const std::vector<std::uint8_t> expected = pixels;
    // The glyphs after the first start beyond the right edge.
    DrawAndFind("WABCDEFGHIJKLMNOPQRSTUVXYZabcdefghijklmnop", {5, -150, 0, 0}, gu::kTextNoClip);
    std::swap(big, font);
    EXPECT_EQ(big->Release(), 0u);
    ASSERT_TRUE(alone.Any());
    EXPECT_TRUE(pixels == expected) << "the first glyph looks different once the atlas filled up";
}

TEST_F(TextDisplay, LeavesTheGLStateAsItWas) {
    ASSERT_TRUE(gfx::gl::MakeCurrent(device));
    ExpectPassKeepsGLState([&](bool unusual) {
        gfx::Rect r{5, 5, 0, 0};
        // New glyphs too, so that the atlas is uploaded during the pass.
        font->DrawText(unusual ? "Zebra 0123" : "Hello", &r, gu::kTextNoClip, 0xFFFFFFFF);
    });
}

}  // namespace
