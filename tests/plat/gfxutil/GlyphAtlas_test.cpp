// Packing of glyph bitmaps into the coverage atlas.
#include <gtest/gtest.h>

#include <vector>

#include "plat/gfxutil/GlyphAtlas.h"

namespace gu = plat::gfxutil;

namespace {

// Rectangle a bitmap was given in the atlas: top-left corner and size in pixels, as reported by
// Add.
struct Placed {
    int x, y, w, h;
};

// Half-open test: two rectangles overlap only if each starts before the other ends on both axes,
// so rectangles whose edges merely touch (a.x + a.w == b.x) don't count as overlapping.
bool Overlap(const Placed& a, const Placed& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

TEST(GlyphAtlas, PlacesBitmapsApartUntilFull) {
    // With size 64 the checks below expect a one-pixel border kept free on every side: x and y at
    // least 1, and x + w and y + h at most 63.
    gu::GlyphAtlas atlas(64);
    std::vector<Placed> placed;
    const int sizes[][2] = {{10, 12}, {30, 5}, {20, 20}, {15, 9}, {7, 30}, {25, 14}, {9, 9}, {40, 10}};
    // Ten rounds of the eight sizes ask for far more area than the atlas holds, so later requests
    // must fail; each failure is checked against what Fits predicted beforehand.
    for (int round = 0; round < 10; ++round) {
        for (auto [w, h] : sizes) {
            // Each bitmap is filled with its own value, placed.size() + 1, so the final loop can
            // tell which bitmap's pixels lie where; 80 requests at most keep the value below 256.
            std::vector<std::uint8_t> bitmap(static_cast<std::size_t>(w * h),
                                             static_cast<std::uint8_t>(placed.size() + 1));
            const bool fits = atlas.Fits(w, h);
            int x = -1, y = -1;
            // The row pitch passed is w, since the bitmap rows are packed with no gap.
            EXPECT_EQ(atlas.Add(w, h, bitmap.data(), w, &x, &y), fits) << "Fits agrees with Add";
            if (!fits) continue;
            const Placed p{x, y, w, h};
            EXPECT_GE(x, 1);
            EXPECT_GE(y, 1);
            EXPECT_LE(x + w, 63);
            EXPECT_LE(y + h, 63);
            for (const Placed& q : placed)
                EXPECT_FALSE(Overlap(p, q)) << "placed over an earlier bitmap";
            placed.push_back(p);
        }
    }
    // At least six bitmaps must have found room before the atlas ran out.
    EXPECT_GT(placed.size(), 5u);
    EXPECT_FALSE(atlas.Fits(40, 40)) << "the atlas filled up";
    // The pixels of each bitmap are where it was placed.
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const Placed& p = placed[i];
        // Checks the bottom-right pixel of each bitmap at (y + h - 1) * 64 + x + w - 1, with 64 as
        // the row pitch; a 10 x 12 bitmap at (1, 1) would be read at 12 * 64 + 10 = 778. As no
        // rectangles overlap, only bitmap i can have written there.
        EXPECT_EQ(atlas.Pixels()[static_cast<std::size_t>((p.y + p.h - 1) * 64 + p.x + p.w - 1)], i + 1);
    }
}

TEST(GlyphAtlas, TracksChangedRowsAndGenerations) {
    gu::GlyphAtlas atlas(32);
    // An empty dirty range has top equal to bottom: nothing has changed yet.
    EXPECT_EQ(atlas.DirtyTop(), atlas.DirtyBottom());
    const std::uint8_t ink[4] = {255, 255, 255, 255};
    int x = 0, y = 0;
    ASSERT_TRUE(atlas.Add(2, 2, ink, 2, &x, &y));
    // The dirty rows after one 2-pixel-high Add run from y up to, but not including, y + 2.
    EXPECT_EQ(atlas.DirtyTop(), y);
    EXPECT_EQ(atlas.DirtyBottom(), y + 2);
    atlas.MarkClean();
    EXPECT_EQ(atlas.DirtyTop(), atlas.DirtyBottom());
    const unsigned generation = atlas.Generation();
    // Clear must change the generation, mark every row of the 32-row atlas dirty and zero the
    // pixels the earlier Add wrote.
    atlas.Clear();
    EXPECT_NE(atlas.Generation(), generation);
    EXPECT_EQ(atlas.DirtyTop(), 0);
    EXPECT_EQ(atlas.DirtyBottom(), 32);
    EXPECT_EQ(atlas.Pixels()[static_cast<std::size_t>(y * 32 + x)], 0);
    // With one free pixel on each side, a 32-pixel atlas has room for at most 30 columns, so 31
    // can't fit.
    EXPECT_FALSE(atlas.Fits(31, 2)) << "larger than the atlas with its border";
    // Add must refuse the same size as well.
    EXPECT_FALSE(atlas.Add(31, 2, nullptr, 31, &x, &y));
}

}  // namespace
