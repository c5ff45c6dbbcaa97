/*
 * Unit tests of CVRNFont over a FakeTextureManager whose fonts are RecordingFont objects that keep
 * every draw in `drawn`. Draw only adds a copy of the request to a queue. FlushDrawRequests hands
 * the queue to the renderer font in call order, turning the ARGB word into float channels and
 * unknown alignments into 0, and then empties it, even when drawing throws. Destroying the public
 * font gives its renderer font back to the manager.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include "FakeTextureManager.h"
#include "kove/CKovException.h"
#include "kove/vantro/CVRNFont.h"

namespace {

using kove::test::FakeTextureManager;
using kove::test::RecordingFont;

class VRNFont : public testing::Test {
protected:
    // renderer_ is initialised from manager_ before font_ is built, which works only because the
    // members are declared in that order.
    VRNFont()
        : renderer_(static_cast<RecordingFont*>(manager_.CreateFont("Arial", 12))),
          font_(&manager_, renderer_) {}

    FakeTextureManager manager_;
    RecordingFont* renderer_;
    kove::CVRNFont font_;
};

TEST_F(VRNFont, MeasuresThroughTheRendererFont) {
    EXPECT_EQ(font_.MeasureTextWidth("Coins"), 35);
    EXPECT_EQ(font_.MeasureTextHeight("Coins"), 12);
}

TEST_F(VRNFont, DrawOnlyQueues) {
    font_.Draw("Score", 10, 20, 0xFFFF0000u, 1, 2);
    EXPECT_TRUE(renderer_->drawn.empty());
    ASSERT_EQ(font_.DrawRequests().size(), 1u);
}

struct ColourCase {
    std::uint32_t argb;
    float r, g, b, a;
};

// Each byte is divided by 255, with alpha in the top byte: 0x80102030 gives a = 128/255, r =
// 16/255, g = 32/255 and b = 48/255.
TEST_F(VRNFont, FlushSplitsTheColourWordIntoFloats) {
    const ColourCase cases[] = {
        {0xFFFF0000u, 1.0f, 0.0f, 0.0f, 1.0f},
        {0x00FFFFFFu, 1.0f, 1.0f, 1.0f, 0.0f},
        {0x80102030u, 16.0f / 255.0f, 32.0f / 255.0f, 48.0f / 255.0f, 128.0f / 255.0f},
        {0xFF0000FFu, 0.0f, 0.0f, 1.0f, 1.0f},
    };
    for (const ColourCase& c : cases)
        font_.Draw("t", 0, 0, c.argb, 0, 0);
    font_.FlushDrawRequests();
    ASSERT_EQ(renderer_->drawn.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const vrn::CColour& got = renderer_->drawn[i].colour;
        EXPECT_EQ(got.r, cases[i].r);
        EXPECT_EQ(got.g, cases[i].g);
        EXPECT_EQ(got.b, cases[i].b);
        EXPECT_EQ(got.a, cases[i].a);
    }
}

// Each axis is checked on its own: 0, 1 and 2 pass through, 3, 7 and -1 become 0, so {2, 3} keeps
// 2 across and gets 0 down.
TEST_F(VRNFont, FlushClampsUnknownAlignmentsToLeftAndTop) {
    const int given[][2] = {{1, 2}, {2, 1}, {0, 0}, {3, 7}, {-1, -1}, {2, 3}};
    const int expected[][2] = {{1, 2}, {2, 1}, {0, 0}, {0, 0}, {0, 0}, {2, 0}};
    for (const auto& g : given)
        font_.Draw("t", 10, 20, 0xFFFFFFFFu, g[0], g[1]);
    font_.FlushDrawRequests();
    ASSERT_EQ(renderer_->drawn.size(), std::size(given));
    for (size_t i = 0; i < std::size(given); ++i) {
        EXPECT_EQ(renderer_->drawn[i].hAlign, expected[i][0]) << i;
        EXPECT_EQ(renderer_->drawn[i].vAlign, expected[i][1]) << i;
    }
}

TEST_F(VRNFont, EachTextIsDrawnInTheNextFrameOnlyInCallOrder) {
    font_.Draw("first", 1, 2, 0xFFFFFFFFu, 0, 0);
    font_.Draw("second", 3, 4, 0xFFFFFFFFu, 0, 0);
    font_.FlushDrawRequests();
    ASSERT_EQ(renderer_->drawn.size(), 2u);
    EXPECT_EQ(renderer_->drawn[0].text, "first");
    EXPECT_EQ(renderer_->drawn[0].x, 1);
    EXPECT_EQ(renderer_->drawn[0].y, 2);
    EXPECT_EQ(renderer_->drawn[1].text, "second");
    EXPECT_TRUE(font_.DrawRequests().empty());

    // The queue was emptied by the first flush, so a second flush draws nothing more.
    font_.FlushDrawRequests();
    EXPECT_EQ(renderer_->drawn.size(), 2u);
}

// The queue holds its own copy of the text, so changing the caller's string after Draw does not
// change what is drawn.
TEST_F(VRNFont, QueuedTextIsACopy) {
    std::string text = "before";
    font_.Draw(text, 0, 0, 0xFFFFFFFFu, 0, 0);
    text = "after";
    font_.FlushDrawRequests();
    ASSERT_EQ(renderer_->drawn.size(), 1u);
    EXPECT_EQ(renderer_->drawn[0].text, "before");
}

// failDraws makes the renderer font throw; the throw is turned into a CKovException naming
// FlushDrawRequests, and the queue is still emptied.
TEST_F(VRNFont, FailedDrawEmptiesTheQueueAndReachesTheCallerAsKovException) {
    font_.Draw("a", 0, 0, 0xFFFFFFFFu, 0, 0);
    renderer_->failDraws = true;
    try {
        font_.FlushDrawRequests();
        FAIL() << "no exception";
    } catch (const kove::CKovException& e) {
        EXPECT_EQ(e.message, "Unknown exception");
        EXPECT_EQ(e.callStack, "CVRNFont::FlushDrawRequests<-");
    }
    EXPECT_TRUE(font_.DrawRequests().empty());
}

// fontsRemoved counts the fonts given back; leaving the scope must give back the one font the
// manager made.
TEST(VRNFontLifetime, DestructionGivesTheRendererFontBack) {
    FakeTextureManager manager;
    {
        kove::CVRNFont font(&manager, manager.CreateFont("Arial", 12));
        EXPECT_EQ(manager.fonts.size(), 1u);
    }
    EXPECT_EQ(manager.fontsRemoved, 1);
    EXPECT_TRUE(manager.fonts.empty());
}

}  // namespace
