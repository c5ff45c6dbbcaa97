/*
 * Checks the HUD against a recording engine that logs loads, sprites, models and drawn text.
 * Construction loads one coin mesh and two fonts. The first Show after construction or after Hide
 * only creates the frame sprite and a coin model parented to the camera; each later Show draws the
 * count and turns the coin. Hide removes what Show created and does nothing when repeated. Debug
 * text draws only while shown. Missing media or a null engine must still let every call run
 * through.
 */
#include "HUD.h"

#include <gtest/gtest.h>

#include "FakeEngine.h"
#include "GameGlobals.h"

namespace {

// engine is declared before hud, so it is already built when the HUD constructor loads through it;
// each test gets a fresh engine, camera and HUD.
class HUDShow : public ::testing::Test {
protected:
    // Fonts are indexed in load order: the small font must be loaded first (index 0) and the big
    // one second.
    fake::Font& BigFont() { return *engine.fonts[1]; }
    fake::Font& SmallFont() { return *engine.fonts[0]; }
    // Takes the first mesh loaded from the coin file; LoadsItsCoinAndFonts requires that there is
    // exactly one.
    fake::Mesh& CoinMesh() { return *engine.MeshesOf("TwoPence.x")[0]; }

    fake::Engine engine;
    fake::Camera camera;
    HUD hud{&engine};
};

TEST_F(HUDShow, LoadsItsCoinAndFonts) {
    // The model folder must be added before the sprite folder, with the engine's backslash
    // spelling.
    EXPECT_EQ(engine.folders, (std::vector<std::string>{"media\\models\\", "media\\sprites\\"}));
    EXPECT_EQ(engine.MeshesOf("TwoPence.x").size(), 1u);
    ASSERT_EQ(engine.fonts.size(), 2u);
    EXPECT_EQ(SmallFont().face, "Nova Square");
    EXPECT_EQ(SmallFont().size, 24);
    EXPECT_EQ(BigFont().size, 80);
}

TEST_F(HUDShow, FirstShowCreatesThenLaterShowsDraw) {
    hud.Show(&engine, 7, 0.1f, &camera);
    ASSERT_NE(engine.FindSprite("frame.png"), nullptr);
    ASSERT_EQ(CoinMesh().models.size(), 1u);
    fake::Model& coin = *CoinMesh().models[0];
    // The coin's position is in the camera's space, because the camera is its parent.
    EXPECT_FLOAT_EQ(coin.x, 0.168f);
    EXPECT_FLOAT_EQ(coin.y, 0.1f);
    EXPECT_FLOAT_EQ(coin.z, 0.25f);
    EXPECT_FLOAT_EQ(coin.scaleX, 0.00065f);
    EXPECT_EQ(coin.parent, static_cast<kove::ISceneNode*>(&camera));
    // A creating Show draws nothing, so the count first appears on the second call.
    EXPECT_TRUE(BigFont().drawn.empty());

    hud.Show(&engine, 7, 0.1f, &camera);
    ASSERT_EQ(BigFont().drawn.size(), 1u);
    EXPECT_EQ(BigFont().drawn[0].text, "7");
    // The count sits 180 to the left of the right edge of a 1920-wide screen.
    EXPECT_EQ(BigFont().drawn[0].x, 1920 - 180);
    EXPECT_EQ(BigFont().drawn[0].y, 63);
    EXPECT_EQ(BigFont().drawn[0].colour, 0xFF00FFFFu);
    EXPECT_FLOAT_EQ(coin.rotY, 23.0f);
}

TEST_F(HUDShow, HideRemovesAndTheNextShowCreatesAgain) {
    hud.Show(&engine, 0, 0.1f, &camera);
    hud.Hide(&engine);
    EXPECT_EQ(engine.FindSprite("frame.png"), nullptr);
    EXPECT_TRUE(CoinMesh().models.empty());
    hud.Hide(&engine);  // hiding twice changes nothing
    // A single recorded sprite removal proves that the second Hide removed nothing.
    EXPECT_EQ(engine.spritesRemoved, 1);
    hud.Show(&engine, 0, 0.1f, &camera);
    EXPECT_NE(engine.FindSprite("frame.png"), nullptr);
    EXPECT_EQ(CoinMesh().models.size(), 1u);
    // A Show after Hide is again a creating Show, so it draws nothing.
    EXPECT_TRUE(BigFont().drawn.empty());
}

TEST_F(HUDShow, DebugLinesOnlyWhileShown) {
    // Before any Show the HUD is not shown, so no debug line may be drawn.
    hud.DrawDebugText(60, 0.016f, 3.0f, 1.0f, "level48.txt", 120);
    EXPECT_TRUE(SmallFont().drawn.empty());
    hud.Show(&engine, 0, 0.1f, &camera);
    hud.DrawDebugText(60, 0.016f, 3.5f, -1.25f, "level48.txt", 120);
    // Six lines at x 45, 20 apart from y 40; floats are printed with six decimals, as in 0.016 to
    // "0.016000".
    const std::vector<std::pair<int, std::string>> expected = {
        {40, "FPS: 60"},       {60, "FRAME TIME: 0.016000"},     {80, "X: 3.500000"},
        {100, "Y: -1.250000"}, {120, "LEVEL NAME: level48.txt"}, {140, "LEVEL LENGTH: 120"},
    };
    ASSERT_EQ(SmallFont().drawn.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(SmallFont().drawn[i].y, expected[i].first);
        EXPECT_EQ(SmallFont().drawn[i].text, expected[i].second);
        EXPECT_EQ(SmallFont().drawn[i].x, 45);
    }
    SmallFont().drawn.clear();
    // A level length of 0 drops two of the six lines; only the count is checked.
    hud.DrawDebugText(60, 0.016f, 3.5f, -1.25f, "level48.txt", 0);
    EXPECT_EQ(SmallFont().drawn.size(), 4u);
}

TEST(HUDWithoutMedia, ShowsAndHidesWithoutItsCoinOrFonts) {
    fake::Engine engine;
    // Loads of these two files fail, so the HUD has no coin mesh and no frame.
    engine.missing = {"TwoPence.x", "frame.png"};
    fake::Camera camera;
    HUD hud(&engine);
    hud.Show(&engine, 1, 0.1f, &camera);
    hud.Show(&engine, 1, 0.1f, &camera);
    hud.DrawDebugText(1, 0.1f, 0, 0, "x", 1);
    hud.Hide(&engine);
    EXPECT_FALSE(hud.IsShown());
    // A null engine must still construct a HUD that reports itself hidden.
    HUD noEngine(nullptr);
    EXPECT_FALSE(noEngine.IsShown());
}

}  // namespace
