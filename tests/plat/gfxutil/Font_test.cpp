// Fonts on the null device: creation, measuring and layout results without a display.
#include <gtest/gtest.h>

#include "CodePage1252.h"
#include "NullGraphics.h"
#include "plat/gfxutil/Font.h"
#include "plat/gfxutil/FontFace.h"

namespace gu = plat::gfxutil;
namespace gfx = plat::gfx;

namespace {

// A font released at the end of the scope.
struct FontRef {
    // A failed creation is recorded without ending the test, and font stays nullptr so the
    // destructor skips the release.
    FontRef(gfx::IDevice* device, int height, const std::string& face = "Arial", int weight = 600) {
        EXPECT_EQ(gu::CreateFont(device, height, weight, false, face, &font), gu::kOk);
    }
    ~FontRef() {
        if (font != nullptr) {
            // The release must drop the last reference, so any reference a test leaks shows up as
            // a failure here.
            EXPECT_EQ(font->Release(), 0u);
        }
    }
    gu::Font* operator->() const { return font; }
    gu::Font* font = nullptr;
};

// Width and height as measured with the calculate-rectangle flag.
std::pair<int, int> Measure(gu::Font* font, const std::string& text) {
    // A zeroed rectangle with the calculate flag gets the text's bounds written into it, and the
    // returned height must equal the rectangle's height.
    gfx::Rect r{};
    const int h = font->DrawText(text, &r, gu::kTextCalcRect, 0);
    EXPECT_EQ(h, r.bottom - r.top);
    return {r.right - r.left, r.bottom - r.top};
}

TEST(Font, MeasuresLinesInCells) {
    NullGraphics device;
    FontRef font(device.get(), 12);
    ASSERT_NE(font.font, nullptr);
    EXPECT_EQ(Measure(font.font, "Hello").second, 12);
    EXPECT_EQ(Measure(font.font, "Hello\nWorld").second, 24);
    // Three lines of 12 give 36, so "\r\n" counts as one break and not two.
    EXPECT_EQ(Measure(font.font, "a\r\nb\nc").second, 36);
    // A trailing newline starts an empty line that still takes a cell: 2 x 12 = 24.
    EXPECT_EQ(Measure(font.font, "trailing\n").second, 24);
    EXPECT_EQ(Measure(font.font, ""), (std::pair{0, 0}));
    // The NUL comes first, so the text is empty and measures 0 by 0.
    EXPECT_EQ(Measure(font.font, std::string("\0hidden", 7)), (std::pair{0, 0})) << "text ends at its NUL";
}

TEST(Font, WiderTextMeasuresWider) {
    NullGraphics device;
    FontRef font(device.get(), 16);
    const int i = Measure(font.font, "i").first;
    const int w = Measure(font.font, "W").first;
    const int ww = Measure(font.font, "WW").first;
    EXPECT_GT(i, 0);
    EXPECT_GT(w, i);
    // Two W's measure exactly twice one W, so nothing is added or taken away between adjacent
    // glyphs.
    EXPECT_EQ(ww, 2 * w);
    EXPECT_EQ(Measure(font.font, "WW\ni").first, ww) << "the widest line counts";
    EXPECT_GT(Measure(font.font, "   ").first, 0) << "spaces advance";
    // A bigger cell is wider too.
    FontRef big(device.get(), 32);
    EXPECT_GT(Measure(big.font, "W").first, w);
}

TEST(Font, CalculateRectangleGrowsFromTheCorner) {
    NullGraphics device;
    FontRef font(device.get(), 12);
    gfx::Rect r{100, 50, 0, 0};
    // Measuring keeps the left and top corner and puts the bottom at 50 + 12 = 62.
    const int h = font->DrawText("abc", &r, gu::kTextCalcRect | gu::kTextNoClip, 0xFFFFFFFF);
    EXPECT_EQ(h, 12);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 50);
    EXPECT_EQ(r.bottom, 62);
    EXPECT_EQ(r.right - r.left, Measure(font.font, "abc").first);
}

TEST(Font, DrawingOnTheNullDeviceReturnsTheBlockHeight) {
    NullGraphics device;
    FontRef font(device.get(), 14);
    // Every alignment returns the block height of 2 x 14 = 28 and leaves the rectangle as it was.
    for (std::uint32_t flags : {0u, gu::kTextRight, gu::kTextCenter | gu::kTextVCenter, gu::kTextBottom}) {
        gfx::Rect r{10, 10, 10, 10};
        EXPECT_EQ(font->DrawText("one\ntwo", &r, flags | gu::kTextNoClip, 0xFF00FF00), 28);
        EXPECT_EQ(r.left, 10) << "drawing leaves the rectangle alone";
        EXPECT_EQ(r.right, 10);
    }
    // A null rectangle returns 0. The null device's script records no draws at all, not even from
    // the drawing calls above.
    EXPECT_EQ(font->DrawText("x", nullptr, gu::kTextNoClip, 0), 0);
    EXPECT_TRUE(device.script->draws.empty());
}

// A byte above 0x7F is a Windows-1252 character: it is as wide as the glyph of its
// code point, alone and within a line.
TEST(Font, CodePageBytesAreAsWideAsTheGlyphsOfTheirCodePoints) {
    NullGraphics device;
    FontRef font(device.get(), 24);
    // A face with the font's name, size and weight is the reference for each glyph's advance.
    gu::FontFace face("Arial", 24, 600, false);
    int lineWidth = 0;
    std::string line;
    for (const CodePageChar& c : kCodePage1252) {
        SCOPED_TRACE(c.name);
        gu::GlyphBitmap glyph;
        ASSERT_TRUE(face.RenderGlyph(c.codePoint, &glyph));
        ASSERT_GT(glyph.advance, 0);
        // Each byte above 0x7F measures the advance of its code point's glyph. The whole line must
        // then equal the sum of these advances.
        EXPECT_EQ(Measure(font.font, std::string(1, static_cast<char>(c.byte))).first, glyph.advance);
        line += static_cast<char>(c.byte);
        lineWidth += glyph.advance;
    }
    EXPECT_EQ(Measure(font.font, line).first, lineWidth);
}

TEST(Font, UnknownFacesFallBackAndArialIsLiberationSans) {
    NullGraphics device;
    FontRef arial(device.get(), 12, "Arial");
    EXPECT_EQ(arial->FamilyName(), "Liberation Sans");
    FontRef nova(device.get(), 12, "Nova Square");
    ASSERT_NE(nova.font, nullptr);
    EXPECT_FALSE(nova->FamilyName().empty());
    EXPECT_EQ(Measure(nova.font, "Go").second, 12);
}

TEST(Font, CreationRefusesBadArgumentsAndHoldsTheDevice) {
    NullGraphics device;
    // The pointer starts non-null so the test can see that a failing creation clears it to
    // nullptr.
    gu::Font* font = reinterpret_cast<gu::Font*>(0x1);
    EXPECT_EQ(gu::CreateFont(device.get(), 0, 400, false, "Arial", &font), gu::kErrInvalidCall);
    EXPECT_EQ(font, nullptr);
    EXPECT_EQ(gu::CreateFont(device.get(), -3, 400, false, "Arial", &font), gu::kErrInvalidCall);
    EXPECT_EQ(gu::CreateFont(nullptr, 12, 400, false, "Arial", &font), gu::kErrInvalidCall);
    EXPECT_EQ(gu::CreateFont(device.get(), 12, 400, false, "Arial", nullptr), gu::kErrInvalidCall);

    ASSERT_EQ(gu::CreateFont(device.get(), 12, 400, false, "Arial", &font), gu::kOk);
    // AddRef followed by Release nets zero, so the 2 returned is the count the device has while
    // the font lives. The message takes one of these as the font's.
    device.get()->AddRef();
    EXPECT_EQ(device.get()->Release(), 2u) << "the font holds one reference on the device";
    // The font starts with one reference. The second Release frees it, so the font is not used
    // again.
    EXPECT_EQ(font->AddRef(), 2u);
    EXPECT_EQ(font->Release(), 1u);
    EXPECT_EQ(font->Release(), 0u);
}

}  // namespace
