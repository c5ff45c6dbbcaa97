/*
 * Wraps a recording Irrlicht GUI font in CIrrlichtFont to check that Draw only queues a request.
 * FlushDrawRequests works out each text's box from the point and its alignments, draws the
 * requests in order and empties the queue. A request with a bad alignment is skipped while the
 * rest are drawn, and the error is raised afterwards. Measuring and WidenText are checked against
 * the recording font's fixed glyph size.
 */
#include "kove/irrlicht/CIrrlichtFont.h"

#include <gtest/gtest.h>

#include "IrrlichtFixtures.h"

namespace kove::test {
namespace {

TEST(IrrlichtFont, AlignmentsPlaceTheTextsBoxAroundThePoint) {
    // The recording font's glyphs are 6 x 10: "abcd" is 24 x 10.
    struct SCase {
        int hAlign, vAlign;
        int left, top;
    };
    // For "abcd", 24 x 10 at (100, 50): centre gives a left edge of 100 - 12 = 88 and right gives
    // 100 - 24 = 76. Middle gives a top of 50 - 5 = 45 and bottom gives 50 - 10 = 40.
    const SCase cases[] = {
        {kLeft, kTop, 100, 50},    {kCentre, kTop, 88, 50},    {kRight, kTop, 76, 50},
        {kLeft, kMiddle, 100, 45}, {kCentre, kMiddle, 88, 45}, {kRight, kMiddle, 76, 45},
        {kLeft, kBottom, 100, 40}, {kCentre, kBottom, 88, 40}, {kRight, kBottom, 76, 40},
    };
    CRecordingFont guiFont;
    CIrrlichtFont font(&guiFont);
    for (const SCase& c : cases)
        font.Draw("abcd", 100, 50, 0xFF102030u, c.hAlign, c.vAlign);
    EXPECT_TRUE(guiFont.draws.empty());  // nothing before the flush
    font.FlushDrawRequests();
    ASSERT_EQ(guiFont.draws.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& box = guiFont.draws[i].box;
        EXPECT_EQ(box.UpperLeftCorner.X, cases[i].left) << i;
        EXPECT_EQ(box.UpperLeftCorner.Y, cases[i].top) << i;
        EXPECT_EQ(box.getWidth(), 24);
        EXPECT_EQ(box.getHeight(), 10);
        EXPECT_EQ(guiFont.draws[i].colour, 0xFF102030u);
        EXPECT_EQ(guiFont.draws[i].text, L"abcd");
    }
    // The flush emptied the queue, so the second flush below draws nothing more.
    EXPECT_TRUE(font.DrawRequests().empty());
    font.FlushDrawRequests();
    EXPECT_EQ(guiFont.draws.size(), std::size(cases));  // drawn in one frame only
}

TEST(IrrlichtFont, ABadAlignmentIsDroppedTheQueueEmptiedThenRaised) {
    struct SCase {
        int hAlign, vAlign;
        const char* message;
    };
    const SCase cases[] = {{3, kTop, "Invalid horizontal alignment"},
                           {-1, kTop, "Invalid horizontal alignment"},
                           {kLeft, 7, "Invalid vertical alignment"}};
    for (const SCase& c : cases) {
        CRecordingFont guiFont;
        CIrrlichtFont font(&guiFont);
        font.Draw("first", 0, 0, 0, kLeft, kTop);
        font.Draw("bad", 0, 0, 0, c.hAlign, c.vAlign);
        font.Draw("last", 0, 0, 0, kLeft, kTop);
        try {
            font.FlushDrawRequests();
            ADD_FAILURE() << "no error raised";
        } catch (const CKovException& error) {
            EXPECT_EQ(error.message, c.message);
        }
        // Both neighbours of the bad request were drawn, so the error comes only after the whole
        // queue has been gone through and cleared.
        ASSERT_EQ(guiFont.draws.size(), 2u);
        EXPECT_EQ(guiFont.draws[0].text, L"first");
        EXPECT_EQ(guiFont.draws[1].text, L"last");
        EXPECT_TRUE(font.DrawRequests().empty());
    }
}

TEST(IrrlichtFont, MeasuresAndWidensBytesAsUnsigned) {
    CRecordingFont guiFont;
    CIrrlichtFont font(&guiFont);
    // Six glyphs of width 6 make 36, and the height is the glyph height, 10.
    EXPECT_EQ(font.MeasureTextWidth("abcdef"), 36);
    EXPECT_EQ(font.MeasureTextHeight("abcdef"), 10);
    // Each byte is widened as an unsigned value, so 0xE9 becomes the character 0xE9 rather than a
    // negative, sign-extended code.
    const irr::core::stringw wide = WidenText("a\xe9\xff");
    ASSERT_EQ(wide.size(), 3u);
    EXPECT_EQ(wide[1], static_cast<wchar_t>(0xE9));
    EXPECT_EQ(wide[2], static_cast<wchar_t>(0xFF));
    EXPECT_EQ(WidenText("").size(), 0u);
}

}  // namespace
}  // namespace kove::test
