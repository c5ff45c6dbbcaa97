/*
 * Drives Menu::Update frame by frame against a fake engine and checks what the menu shows, plays
 * and changes. The fixture writes a small level file into a temporary map folder. Every update
 * passes the same level, grid, level name, game flag and camera, so a start from the menu reads
 * and builds that file. The menu first shows the logo, then the screen of the selected item, and
 * reacts to keys put into the fake engine's hit set before an update. Sound calls are recorded by
 * the fake sound module and cleared wherever a test counts only the later ones.
 */
#include "Menu.h"

#include <gtest/gtest.h>

#include <string>

#include "FakeEngine.h"
#include "FakeSound.h"
#include "GameGlobals.h"
#include "TempFolder.h"

namespace {

class MenuFlow : public ::testing::Test {
protected:
    void SetUp() override {
        fake::SoundCalls().clear();
        level.mapFolder = folder.Path() + "/";
        // The start test expects a level of length 2 with 13 blocks from this text: one header
        // line followed by 13 identical rows.
        std::string text = "2 0 0 0 0 1 0 0";
        for (int i = 0; i < 13; ++i)
            text += "\n100600";
        folder.Write("level48.txt", text);
    }

    void Update() { menu.Update(level, grid, level.maxRows, levelName, &engine, &game, &camera); }

    // Shows the screens and leaves the menu waiting for keys on item 1.
    void ToScreens() {
        // The first update shows the logo and plays the menu music, and the second shows
        // menu1.png; clearing the calls then leaves later sound checks to count only what follows.
        Update();
        Update();
        fake::SoundCalls().clear();
    }

    TempFolder folder;
    fake::Engine engine;
    fake::Camera camera;
    Level level;
    LevelGrid grid;
    std::string levelName = "level48.txt";
    int game = kGameMenu;
    Menu menu;
};

TEST_F(MenuFlow, TheLogoComesFirstWithTheMenuMusic) {
    Update();
    const fake::Sprite* logo = engine.FindSprite("logo_small.png");
    ASSERT_NE(logo, nullptr);
    EXPECT_FLOAT_EQ(logo->x, 460.0f);
    EXPECT_FLOAT_EQ(logo->y, 160.0f);
    EXPECT_EQ(fake::SoundCalls(), std::vector<std::string>{"MenuMusic"});
    EXPECT_EQ(menu.GetState(), kMenuScreens);
}

TEST_F(MenuFlow, TheScreenOfTheItemIsCentred) {
    engine.width = 1921;  // odd sizes halve by integer division
    engine.height = 1081;
    ToScreens();
    const fake::Sprite* screen = engine.FindSprite("menu1.png");
    ASSERT_NE(screen, nullptr);
    // 1921 / 2 gives 960 and 852 = 960 - 108; 1081 / 2 gives 540 and 430 = 540 - 110. Exact
    // division would give 852.5 and 430.5 instead.
    EXPECT_FLOAT_EQ(screen->x, 852.0f);
    EXPECT_FLOAT_EQ(screen->y, 430.0f);
}

TEST_F(MenuFlow, KeysMoveBetweenTheItems) {
    struct SCase {
        int item;  // reached with Down presses from item 1
        std::vector<int> keys;
        int expectedItem;
        MenuState expectedState;
        bool stops;
    };
    // 83 and 40 move one item down and 87 and 38 one up, wrapping from 3 to 1 and from 1 to 3. The
    // mixed rows expect up to outrank down in one frame (1 with both goes to 3), and Enter to act
    // on the item held when the frame began (3 with all three stops the engine and still moves up
    // to 2).
    const SCase cases[] = {
        {1, {83}, 2, kMenuScreens, false},        {1, {40}, 2, kMenuScreens, false},
        {1, {87}, 3, kMenuScreens, false},        {1, {38}, 3, kMenuScreens, false},
        {2, {83}, 3, kMenuScreens, false},        {2, {87}, 1, kMenuScreens, false},
        {3, {40}, 1, kMenuScreens, false},        {3, {38}, 2, kMenuScreens, false},
        {1, {13}, 1, kMenuStartLevel, false},     {2, {13}, 1, kMenuScreens, false},
        {3, {13}, 3, kMenuScreens, true},         {1, {83, 87}, 3, kMenuScreens, false},
        {3, {83, 87, 13}, 2, kMenuScreens, true}, {2, {87, 13}, 1, kMenuScreens, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "item " << c.item << ", first key " << c.keys[0]);
        // A fresh engine and menu per case keep the sprite counts and the starting item clean. The
        // fixture's level and game flag are shared, but no case updates past the start state, so
        // no case builds a level.
        fake::Engine engine;
        Menu menu;
        auto update = [&] { menu.Update(level, grid, level.maxRows, levelName, &engine, &game, &camera); };
        update();
        update();
        // Each Down press takes two updates: the first moves the item and removes the screen, and
        // the second shows the new one.
        for (int i = 1; i < c.item; ++i) {
            engine.hits.insert(40);
            update();
            update();
        }
        ASSERT_EQ(menu.GetItem(), c.item);
        const int removedBefore = engine.spritesRemoved;
        for (int key : c.keys)
            engine.hits.insert(key);
        update();
        EXPECT_EQ(menu.GetItem(), c.expectedItem);
        EXPECT_EQ(menu.GetState(), c.expectedState);
        EXPECT_EQ(engine.stopped, c.stops);
        EXPECT_EQ(engine.spritesRemoved - removedBefore, 1);  // the screen, once
        if (c.expectedState == kMenuScreens) {
            // One more update draws the screen of the item now selected.
            update();
            const std::string file = "menu" + std::to_string(c.expectedItem) + ".png";
            EXPECT_NE(engine.FindSprite(file), nullptr) << file;
        }
    }
}

TEST_F(MenuFlow, StartReadsAndBuildsTheLevelThenPlayStarts) {
    ToScreens();
    // Enter on item 1 only switches to the start-level state. The level is read and built on the
    // following update, whose stdout is captured.
    engine.hits.insert(13);
    Update();
    testing::internal::CaptureStdout();
    Update();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Level successfully built!\n");
    EXPECT_EQ(level.GetLength(), 2);
    EXPECT_EQ(level.blocks.size(), 13u);
    EXPECT_EQ(fake::SoundCalls(), std::vector<std::string>{"LevelMusic"});
    EXPECT_EQ(game, kGameMenu);
    // A further update hands over to play: the game becomes kGamePlaying, the logo is removed and
    // the camera is turned to 180 degrees.
    Update();
    EXPECT_EQ(game, kGamePlaying);
    EXPECT_EQ(engine.FindSprite("logo_small.png"), nullptr);
    EXPECT_FLOAT_EQ(camera.rotY, 180.0f);
    EXPECT_EQ(menu.GetState(), kMenuStartPlay);
}

TEST_F(MenuFlow, AStartWithoutItsLevelFileStaysInTheMenu) {
    levelName = "level9.txt";
    ToScreens();
    engine.hits.insert(13);
    Update();
    testing::internal::CaptureStderr();
    Update();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Level file level9.txt could not be opened.\n");
    // A failed read creates no meshes and starts no music, and the menu drops back to its screens.
    // The next update shows menu1.png again.
    EXPECT_TRUE(engine.meshes.empty());
    EXPECT_TRUE(fake::SoundCalls().empty());
    EXPECT_EQ(menu.GetState(), kMenuScreens);
    Update();
    EXPECT_NE(engine.FindSprite("menu1.png"), nullptr);
    EXPECT_EQ(game, kGameMenu);
}

TEST_F(MenuFlow, MissingSpriteImagesDoNotStopTheMenu) {
    // Sprites whose images fail to load must not halt key handling: Down still reaches item 2, and
    // Enter there returns to item 1.
    engine.missing = {"logo_small.png", "menu1.png", "menu2.png"};
    ToScreens();
    engine.hits.insert(83);
    Update();
    Update();
    EXPECT_EQ(menu.GetItem(), 2);
    engine.hits.insert(13);
    Update();
    EXPECT_EQ(menu.GetItem(), 1);
}

}  // namespace
