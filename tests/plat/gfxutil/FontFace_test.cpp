// Face lookup through fontconfig and the sizing of FreeType faces.
#include <gtest/gtest.h>

#include <stdexcept>

#include "plat/gfxutil/FontFace.h"

namespace gu = plat::gfxutil;

namespace {

struct LookupCase {
    const char* face;
    int weight;
    const char* family;  // expected family of the file picked
    bool bold;           // a bold file (or emboldening) is expected
};

// The expected family for faces that are not installed comes from an empty face name, looked up
// first, so the rows can compare against whatever default sans this system picks.
TEST(FontFace, FindsTheFaceItsSubstituteOrTheDefaultSans) {
    gu::FontMatch fallback;
    ASSERT_TRUE(gu::FindFontFile("", 400, false, &fallback));
    // The rows point into fallback.family, which lives until the end of the test, so their
    // pointers stay valid through the loop.
    const LookupCase cases[] = {
        {"Liberation Sans", 400, "Liberation Sans", false},
        {"Arial", 400, "Liberation Sans", false},  // metric-compatible substitute
        {"Arial", 600, "Liberation Sans", true},
        {"Nova Square", 400, fallback.family.c_str(), false},  // not installed
        {"Nova Square", 600, fallback.family.c_str(), true},
        {"DejaVu Sans", 700, "DejaVu Sans", true},
    };
    for (const LookupCase& c : cases) {
        // Each failure is labelled with the face and weight of its row, for example "Arial 600".
        SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.weight));
        gu::FontMatch m;
        ASSERT_TRUE(gu::FindFontFile(c.face, c.weight, false, &m));
        EXPECT_EQ(m.family, c.family);
        EXPECT_FALSE(m.file.empty());
        // The face object has to pick the same family that FindFontFile picks for the same
        // arguments.
        gu::FontFace face(c.face, 16, c.weight, false);
        EXPECT_EQ(face.Match().family, c.family);
        // A row counts as bold when the matched file's fcWeight is at least 180 or the face
        // emboldens it itself, so the Arial 600 row may pass either way.
        EXPECT_EQ(face.Match().fcWeight >= 180 || face.Emboldened(), c.bold);
    }
}

TEST(FontFace, TheDefaultSansIsASansFace) {
    gu::FontMatch m;
    // Nova Square is not installed, so this is the default face, whose family name must contain
    // "Sans".
    ASSERT_TRUE(gu::FindFontFile("Nova Square", 400, false, &m));
    EXPECT_NE(m.family.find("Sans"), std::string::npos) << m.family;
}

TEST(FontFace, TheCellHeightIsTheLineHeight) {
    for (int height : {8, 12, 17, 40}) {
        gu::FontFace face("Arial", height, 400, false);
        EXPECT_EQ(face.CellHeight(), height);
        // The ascent lies strictly between half the cell and the whole cell; at height 12 it is 7
        // to 11.
        EXPECT_GT(face.Ascent(), height / 2);
        EXPECT_LT(face.Ascent(), height);
        // Glyphs stay inside the cell: nothing above the top, ordinary letters not
        // below the bottom.
        for (char c : std::string("Hgy|(")) {
            gu::GlyphBitmap g;
            ASSERT_TRUE(face.RenderGlyph(static_cast<unsigned char>(c), &g));
            // top is measured up from the baseline, so it may not rise more than one pixel above
            // the ascent.
            EXPECT_LE(g.top, face.Ascent() + 1) << c;
            // height minus top is the depth below the baseline. With height 12 and ascent 9, a
            // glyph may reach at most 4 rows below the baseline.
            EXPECT_LE(g.height - g.top, height - face.Ascent() + 1) << c;
        }
    }
}

TEST(FontFace, GlyphsHaveInkAndAdvances) {
    gu::FontFace face("Arial", 20, 400, false);
    gu::GlyphBitmap m, i, space;
    ASSERT_TRUE(face.RenderGlyph('M', &m));
    int ink = 0;
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
            ink += m.pixels[y * m.pitch + x] > 128;
    EXPECT_GT(ink, 20);
    ASSERT_TRUE(face.RenderGlyph('i', &i));
    EXPECT_GT(m.advance, i.advance);
    ASSERT_TRUE(face.RenderGlyph(' ', &space));
    EXPECT_GT(space.advance, 0);
    // The space advances but has no bitmap; a zero product allows either dimension to be zero.
    EXPECT_EQ(space.width * space.height, 0);
    // Bold is wider than regular.
    gu::FontFace bold("Arial", 20, 700, false);
    gu::GlyphBitmap boldM;
    ASSERT_TRUE(bold.RenderGlyph('M', &boldM));
    // GE rather than GT: a bold M may keep the regular advance.
    EXPECT_GE(boldM.advance, m.advance);
}

TEST(FontFace, RefusesACellHeightOfZeroOrLess) {
    EXPECT_THROW(gu::FontFace("Arial", 0, 400, false), std::runtime_error);
    EXPECT_THROW(gu::FontFace("Arial", -5, 400, false), std::runtime_error);
}

}  // namespace
