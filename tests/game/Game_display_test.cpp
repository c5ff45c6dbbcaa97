// The game's main loop over the real engine in a window: a run folder with a cube mesh
// for every model, one level and the shader files; the menu is told to start the level
// and the cube then plays for a few frames.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Game.h"
#include "MediaFiles.h"
#include "kove/Kove.h"

namespace {

TEST(GameDisplay, MenuStartsTheLevelAndTheCubePlays) {
    setenv("KOVE_NO_MESSAGEBOX", "1", 1);
    // No sound files: the wait for a key after the report returns at once.
    ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);

    kove::enginetest::MediaFolder run;
    namespace fs = std::filesystem;
    fs::create_directories(run.Path("media/models"));
    fs::create_directories(run.Path("maps"));
    for (const char* mesh : {"Cube.x", "TwoPence.x", "jumpPad.x", "spike.x", "Wheel.x", "stars.x"}) {
        run.Write(std::string("media/models/") + mesh, kove::enginetest::CubeX());
    }
    std::string level = "30 0 0 0 0 25 0 0";
    for (int i = 0; i < 12; ++i)
        level += "\n" + std::string(90, '0');
    level += "\n" + std::string(90, '1');
    run.Write("maps/level48.txt", level);
    for (const char* shader : {"Diffuse.vsh", "DiffuseTex.vsh", "Col.psh", "ColTex.psh"}) {
        fs::copy_file(fs::path(KOVE_GAME_DIR) / shader, run.Path(shader));
    }
    // The images the game needs, from its own run folder.
    fs::create_directories(run.Path("media/sprites"));
    for (const char* image :
         {"media/models/playertexture.png", "media/models/FloorTexture.png",
          "media/models/Background new.png", "media/sprites/frame.png", "media/sprites/logo_small.png",
          "media/sprites/menu1.png", "media/sprites/menu2.png", "media/sprites/menu3.png"}) {
        fs::copy_file(fs::path(KOVE_GAME_DIR) / image, run.Path(image));
    }
    kove::enginetest::InFolder inRun(run.Path(""));

    kove::I3DEngine* engine = kove::New3DEngine(kove::kVRN);
    engine->StartWindowed(320, 240);
    {
        testing::internal::CaptureStdout();
        Game game(engine);
        for (int i = 0; i < 3 && engine->IsRunning(); ++i)
            game.Frame();
        game.menu->SetState(kMenuStartLevel);
        for (int i = 0; i < 2 && engine->IsRunning(); ++i)
            game.Frame();
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_NE(output.find("Level successfully built!"), std::string::npos) << output;
        ASSERT_EQ(game.game, kGamePlaying);
        EXPECT_EQ(game.levelObject->blocks.size(), 30u);

        for (int i = 0; i < 40 && engine->IsRunning(); ++i)
            game.Frame();
        EXPECT_LT(game.player->GetY(), 3.0f);  // it fell towards the floor
        EXPECT_EQ(game.game, kGamePlaying);
    }
    engine->Delete();
}

}  // namespace
