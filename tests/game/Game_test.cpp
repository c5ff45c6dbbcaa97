#include "Game.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "FakeEngine.h"
#include "FakeSound.h"
#include "TempFolder.h"

namespace {

// The images the game needs, where its run folder keeps them.
const char* const kImages[] = {
    "media/models/playertexture.png", "media/models/FloorTexture.png", "media/models/Background new.png",
    "media/sprites/frame.png",        "media/sprites/logo_small.png",  "media/sprites/menu1.png",
    "media/sprites/menu2.png",        "media/sprites/menu3.png",       "media/models/menu_floor.png",
};

// The game's other files, each with what the game says when it is missing: the
// renderer's shaders, the background's layout, the first level and the models.
struct SRunFile {
    const char* path;
    const char* missing;
};
const SRunFile kOtherFiles[] = {
    {"Diffuse.vsh", "Zimblo cannot find the shader file \"Diffuse.vsh\" in its run folder."},
    {"DiffuseTex.vsh", "Zimblo cannot find the shader file \"DiffuseTex.vsh\" in its run folder."},
    {"Col.psh", "Zimblo cannot find the shader file \"Col.psh\" in its run folder."},
    {"ColTex.psh", "Zimblo cannot find the shader file \"ColTex.psh\" in its run folder."},
    {"Scenery.txt", "Zimblo cannot find the scenery file \"Scenery.txt\" in its run folder."},
    {"maps/level48.txt", "Zimblo cannot find the level file \"level48.txt\" in its maps folder."},
    {"media/models/Cube.x", "Zimblo cannot find the model file \"Cube.x\" in its media folder."},
    {"media/models/TwoPence.x", "Zimblo cannot find the model file \"TwoPence.x\" in its media folder."},
    {"media/models/jumpPad.x", "Zimblo cannot find the model file \"jumpPad.x\" in its media folder."},
    {"media/models/spike.x", "Zimblo cannot find the model file \"spike.x\" in its media folder."},
    {"media/models/Wheel.x", "Zimblo cannot find the model file \"Wheel.x\" in its media folder."},
    {"media/models/skyscraper02.x",
     "Zimblo cannot find the model file \"skyscraper02.x\" in its media folder."},
    {"media/models/floor.x", "Zimblo cannot find the model file \"floor.x\" in its media folder."},
    {"media/models/Building03.x", "Zimblo cannot find the model file \"Building03.x\" in its media folder."},
    {"media/models/Building09.x", "Zimblo cannot find the model file \"Building09.x\" in its media folder."},
    {"media/models/Building07.x", "Zimblo cannot find the model file \"Building07.x\" in its media folder."},
};

// Writes stand-ins for the game's files that are not there yet (the recording engine
// reads none of them).
void WriteRunFiles(const TempFolder& folder) {
    for (const char* image : kImages) {
        if (!std::filesystem::exists(folder.Path(image))) folder.Write(image);
    }
    for (const SRunFile& file : kOtherFiles) {
        if (!std::filesystem::exists(folder.Path(file.path))) folder.Write(file.path);
    }
}

// A run folder with two short levels (finish at x 8) over a floor, and the game
// started in it over a recording engine.
class GameLoop : public ::testing::Test {
protected:
    GameLoop() : inside_(WriteRunFolder(folder_)) {
        fake::SoundCalls().clear();
        game = std::make_unique<Game>(&engine);
    }

    static const std::string& WriteRunFolder(TempFolder& folder) {
        std::string level = "20 0 0 0 0 8 0 0";
        for (int i = 0; i < 12; ++i)
            level += "\n" + std::string(60, '0');
        level += "\n" + std::string(60, '1');
        folder.Write("maps/level48.txt", level);
        folder.Write("maps/level1.txt", level);
        folder.Write("Scenery.txt", "3");
        folder.Write("media/models/stars.x");  // the star background is shown
        WriteRunFiles(folder);
        return folder.Path();
    }

    void Frames(int count) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        for (int i = 0; i < count && engine.IsRunning(); ++i)
            game->Frame();
        errors += testing::internal::GetCapturedStderr();
        output += testing::internal::GetCapturedStdout();
    }

    // Logo, screens, Enter, level start, play.
    void StartPlaying() {
        Frames(2);
        engine.hits.insert(kove::kKeyEnter);
        Frames(3);
        ASSERT_EQ(game->game, kGamePlaying);
    }

    // Plays until the game state changes (at most `seconds`).
    void PlayUntilStateChanges(float seconds) {
        const int state = game->game;
        for (float t = 0; t < seconds && game->game == state; t += engine.frameTime)
            Frames(1);
    }

    TempFolder folder_;
    WorkingFolder inside_;
    fake::Engine engine;
    std::unique_ptr<Game> game;
    std::string output;  // standard output of the frames
    std::string errors;  // standard error of the frames
};

TEST_F(GameLoop, StartUpBuildsTheCameraTheStarsAndTheSounds) {
    EXPECT_EQ(engine.folders.at(0), ".\\media");
    EXPECT_EQ(game->levelName, "level48.txt");
    EXPECT_EQ(game->game, kGameMenu);
    ASSERT_EQ(engine.cameras.size(), 1u);
    EXPECT_FLOAT_EQ(engine.cameras[0]->y, 5.23f);
    EXPECT_FLOAT_EQ(engine.cameras[0]->z, -12.0f);
    EXPECT_FLOAT_EQ(engine.cameras[0]->rotY, 180.0f);
    auto* stars = dynamic_cast<fake::Model*>(game->stars);
    ASSERT_NE(stars, nullptr);
    EXPECT_FLOAT_EQ(stars->y, 300.0f);
    EXPECT_EQ(stars->skin, "Background new.png");
    EXPECT_EQ(fake::SoundCalls(), std::vector<std::string>{"LoadSounds"});
}

TEST_F(GameLoop, TheCaptionCountsFramesPerSecond) {
    engine.frameTime = 0.125f;
    Frames(8);
    EXPECT_EQ(engine.caption, "Zimblo (FPS: 0)");  // exactly one second is not more than one
    Frames(1);
    EXPECT_EQ(engine.caption, "Zimblo (FPS: 9)");
    Frames(8);
    EXPECT_EQ(engine.caption, "Zimblo (FPS: 9)");
    Frames(1);
    EXPECT_EQ(engine.caption, "Zimblo (FPS: 9)");
    EXPECT_EQ(engine.frames, 18);
}

TEST_F(GameLoop, MenuStartsTheFirstLevelAndFinishingLoadsTheNext) {
    StartPlaying();
    EXPECT_EQ(game->levelObject->GetLength(), 20);
    EXPECT_FLOAT_EQ(engine.cameras[0]->rotY, 360.0f);
    PlayUntilStateChanges(5.0f);
    ASSERT_EQ(game->game, kGameLoadLevel);
    EXPECT_EQ(game->levelChar, '1');
    EXPECT_EQ(game->levelName, "level1.txt");
    EXPECT_FLOAT_EQ(game->player->GetX(), 3.0f);
    EXPECT_TRUE(game->levelObject->blocks.empty());
    const std::vector<std::string> last(fake::SoundCalls().end() - 2, fake::SoundCalls().end());
    EXPECT_EQ(last, (std::vector<std::string>{"StopMusic", "Portal"}));

    Frames(1);
    EXPECT_EQ(game->game, kGamePlaying);
    EXPECT_EQ(game->levelObject->blocks.size(), 20u);
    EXPECT_EQ(fake::SoundCalls().back(), "LevelMusic");
}

TEST_F(GameLoop, AfterTheLastLevelTheMenuStartsAgainAtTheFirst) {
    // What follows level1.txt: nothing (the normal end of the game), or a file that
    // cannot be read.
    struct SCase {
        const char* next;   // null: no file
        const char* said;   // on standard output
        const char* error;  // on standard error
    };
    const SCase cases[] = {
        {nullptr, "The last level was finished.\n", ""},
        {"not a level", "", "Level file level2.txt has no valid header.\n"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.next == nullptr ? "no next level" : c.next);
        if (c.next != nullptr) folder_.Write("maps/level2.txt", c.next);
        // Two play-throughs, each from level48.txt over level1.txt to the end.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            output.clear();
            StartPlaying();
            EXPECT_NE(output.find("Level successfully built!"), std::string::npos);
            PlayUntilStateChanges(5.0f);  // level48 done
            EXPECT_EQ(game->levelName, "level1.txt");
            Frames(1);  // level1 loaded
            ASSERT_EQ(game->game, kGamePlaying);
            PlayUntilStateChanges(5.0f);  // level1 done
            EXPECT_EQ(game->levelName, "level2.txt");
            output.clear();
            errors.clear();
            Frames(1);
            EXPECT_EQ(output, c.said);
            EXPECT_EQ(errors, c.error);
            EXPECT_EQ(game->game, kGameMenu);
            EXPECT_EQ(game->levelChar, '0');
            EXPECT_EQ(game->levelName, "level48.txt");
            EXPECT_FALSE(game->hud->IsShown());
            EXPECT_EQ(fake::SoundCalls().back(), "StopMusic");
        }
        std::filesystem::remove(folder_.Path("maps/level2.txt"));
    }
}

TEST_F(GameLoop, ALevelTooLargeToBuildIsRefusedAndAWideOneIsPlayed) {
    // A header claiming two thousand million columns over rows of a few cells: the
    // menu comes back at once, as for a level that cannot be opened.
    std::string absurd = "2000000000 0 0 0 0 8 0 0";
    for (int i = 0; i < 13; ++i)
        absurd += "\n" + std::string(60, '1');
    folder_.Write("maps/level48.txt", absurd);
    Frames(2);
    engine.hits.insert(kove::kKeyEnter);
    Frames(3);
    EXPECT_EQ(game->game, kGameMenu);
    EXPECT_EQ(errors, "Level file level48.txt is too large: 2000000000 columns, at most 500.\n");
    EXPECT_EQ(output.find("too large"), std::string::npos);
    EXPECT_TRUE(game->levelObject->blocks.empty());

    // The widest level allowed, over a floor, is played.
    const int columns = Level::kMaxColumns;
    std::string wide = std::to_string(columns) + " 0 0 0 0 " + std::to_string(columns - 10) + " 0 0";
    for (int i = 0; i < 12; ++i)
        wide += "\n" + std::string(3 * columns, '0');
    wide += "\n" + std::string(3 * columns, '1');
    folder_.Write("maps/level48.txt", wide);
    output.clear();
    StartPlaying();
    EXPECT_NE(output.find("Level successfully built!"), std::string::npos) << output;
    EXPECT_EQ(game->levelObject->GetLength(), columns);
    EXPECT_EQ(game->levelObject->blocks.size(), static_cast<size_t>(columns));
    Frames(3);
    EXPECT_EQ(game->game, kGamePlaying);
}

// A level of 20 columns over a floor, finish at x 8, with the given cells (column,
// code) in the row at height y; the other rows are empty.
std::string LevelWith(int y, const std::vector<std::pair<int, std::string>>& cells) {
    std::string text = "20 0 0 0 0 8 0 0";
    for (int row = 12; row >= 1; --row) {
        std::string line(60, '0');
        if (row == y) {
            for (const auto& [column, code] : cells)
                line.replace(column * 3, 3, code);
        }
        text += "\n" + line;
    }
    return text + "\n" + std::string(60, '1');
}

// Every model and image the game loads while it runs is one the start-up checks.
TEST_F(GameLoop, EveryFileLoadedInPlayIsCheckedAtStartUp) {
    folder_.Write("maps/level48.txt",
                  LevelWith(1, {{2, "600"}, {4, "200"}, {5, "303"}, {6, "500"}, {7, "400"}}));
    StartPlaying();
    Frames(3);
    auto checked = [](const std::string& file) {
        const std::string name = file.substr(file.find_last_of("\\/") + 1);
        for (const SRunFile& f : kOtherFiles) {
            if (std::filesystem::path(f.path).filename() == name) return true;
        }
        for (const char* image : kImages) {
            if (std::filesystem::path(image).filename() == name) return true;
        }
        return false;
    };
    std::set<std::string> meshes;
    for (const auto& mesh : engine.meshes) {
        meshes.insert(mesh->file);
        for (const auto& model : mesh->models) {
            if (!model->skin.empty()) {
                EXPECT_TRUE(checked(model->skin)) << model->skin;
            }
        }
    }
    EXPECT_EQ(meshes.size(), 11u);  // the star background's too
    for (const std::string& mesh : meshes) {
        if (mesh != "stars.x") {
            EXPECT_TRUE(checked(mesh)) << mesh;
        }
    }
    for (const auto& sprite : engine.sprites)
        EXPECT_TRUE(checked(sprite->file)) << sprite->file;
}

TEST_F(GameLoop, ASecondPlayThroughLooksAndStartsAsTheFirst) {
    // A coin on the way through both levels; the last level is left in a double jump.
    folder_.Write("maps/level48.txt", LevelWith(1, {{6, "600"}}));
    folder_.Write("maps/level1.txt", LevelWith(1, {{6, "600"}}));
    fake::Camera& camera = *engine.cameras[0];
    auto* stars = dynamic_cast<fake::Model*>(game->stars);
    fake::Model& cube = *engine.MeshesOf("Cube.x")[0]->models[0];
    StartPlaying();
    const float playTurn = camera.rotY;
    EXPECT_FLOAT_EQ(playTurn, 360.0f);       // facing the level
    PlayUntilStateChanges(5.0f);             // level48 done
    Frames(1);                               // level1 loaded
    EXPECT_EQ(game->player->GetCoins(), 1);  // coins carry over from level to level
    while (game->game == kGamePlaying && game->player->GetX() < 6.5f)
        Frames(1);
    engine.hits.insert(kove::kKeySpace);
    Frames(1);
    engine.hits.insert(kove::kKeySpace);
    Frames(1);
    ASSERT_EQ(game->player->GetJumpState(), 2);
    EXPECT_EQ(game->player->GetCoins(), 2);
    PlayUntilStateChanges(5.0f);  // level1 done in the air, spinning
    ASSERT_NE(cube.rotZ, 0.0f);
    Frames(1);  // no level2: back to the menu
    ASSERT_EQ(game->game, kGameMenu);

    // The menu as at start-up.
    EXPECT_FLOAT_EQ(camera.rotY, 180.0f);
    EXPECT_FLOAT_EQ(camera.x, 0.0f);
    EXPECT_FLOAT_EQ(camera.y, 5.23f);
    EXPECT_FLOAT_EQ(camera.z, -12.0f);
    EXPECT_FLOAT_EQ(stars->x, 0.0f);
    EXPECT_FLOAT_EQ(stars->y, 300.0f);
    // The cube as at start-up.
    EXPECT_FLOAT_EQ(cube.x, 3.0f);
    EXPECT_FLOAT_EQ(cube.y, 3.0f);
    EXPECT_NEAR(cube.rotZ, 0.0f, 1e-3f);
    EXPECT_EQ(game->player->GetCoins(), 0);
    EXPECT_EQ(game->player->GetJumpState(), 0);
    EXPECT_FALSE(game->player->IsGrounded());
    EXPECT_FLOAT_EQ(game->player->GetVerticalSpeed(), 0.0f);

    StartPlaying();
    EXPECT_FLOAT_EQ(camera.rotY, playTurn);  // facing the level again, not the sky
    EXPECT_FLOAT_EQ(game->player->GetX(), 3.0f);
    Frames(10);
    EXPECT_FLOAT_EQ(game->player->GetX(), 3.0f);  // falls from rest before it runs
    EXPECT_LT(game->player->GetY(), 3.0f);
}

TEST_F(GameLoop, AFinishPastTheLastColumnIsReachedInTheAir) {
    // 20 columns of floor (the last at x 19); the cube runs off the end and falls.
    struct SCase {
        const char* finish;
        float jumpAt;  // where space is pressed; 0: never
    };
    const SCase cases[] = {{"20", 0.0f}, {"21.5", 0.0f}, {"24", 18.5f}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.finish);
        std::string text = std::string("20 0 0 0 0 ") + c.finish + " 0 0";
        for (int row = 12; row >= 1; --row)
            text += "\n" + std::string(60, '0');
        folder_.Write("maps/level48.txt", text + "\n" + std::string(60, '1'));
        game = std::make_unique<Game>(&engine);
        StartPlaying();
        bool jumped = c.jumpAt == 0.0f;
        for (float t = 0; t < 5.0f && game->game == kGamePlaying; t += engine.frameTime) {
            if (!jumped && game->player->GetX() >= c.jumpAt) {
                engine.hits.insert(kove::kKeySpace);
                jumped = true;
            }
            Frames(1);
        }
        EXPECT_EQ(game->game, kGameLoadLevel);
        EXPECT_EQ(game->levelName, "level1.txt");
    }
}

// Every coin turns about y and every wheel about z at 230 degrees a second, during
// play only.
TEST_F(GameLoop, CoinsAndWheelsTurnDuringPlay) {
    folder_.Write("maps/level48.txt",
                  LevelWith(7, {{10, "600"}, {12, "500"}, {13, "501"}, {14, "502"}, {15, "503"}}));
    engine.frameTime = 0.02f;
    StartPlaying();
    ASSERT_EQ(game->levelObject->coins.size(), 1u);
    ASSERT_EQ(game->levelObject->wheels.size(), 4u);
    auto turns = [&] {
        std::vector<float> angles;
        for (kove::IModel* coin : game->levelObject->coins)
            angles.push_back(dynamic_cast<fake::Model*>(coin)->rotY);
        for (kove::IModel* wheel : game->levelObject->wheels) {
            auto* model = dynamic_cast<fake::Model*>(wheel);
            angles.push_back(model->rotZ);
            angles.push_back(model->rotY);
        }
        return angles;
    };
    const std::vector<float> before = turns();
    Frames(10);
    const std::vector<float> after = turns();
    const float turn = 230.0f * 0.02f * 10;
    EXPECT_NEAR(after[0] - before[0], turn, 1e-3f);
    for (size_t wheel = 0; wheel < 4; ++wheel) {
        SCOPED_TRACE(wheel);
        EXPECT_NEAR(after[1 + 2 * wheel] - before[1 + 2 * wheel], turn, 1e-3f);  // about z
        EXPECT_FLOAT_EQ(after[2 + 2 * wheel], before[2 + 2 * wheel]);            // not about y
    }

    engine.hits.insert(kove::kKeyP);
    Frames(1);
    const std::vector<float> paused = turns();
    Frames(10);
    EXPECT_EQ(turns(), paused);
}

TEST_F(GameLoop, PauseFreezesPlayButNotDrawingOrEscape) {
    StartPlaying();
    Frames(30);
    engine.hits.insert(kove::kKeyP);
    Frames(1);
    const float x = game->player->GetX();
    const int drawn = engine.frames;
    Frames(20);
    EXPECT_FLOAT_EQ(game->player->GetX(), x);
    EXPECT_EQ(engine.frames, drawn + 20);
    engine.hits.insert(kove::kKeyP);
    Frames(2);
    EXPECT_GT(game->player->GetX(), x);
    engine.hits.insert(kove::kKeyP);
    engine.hits.insert(kove::kKeyEscape);
    Frames(1);
    EXPECT_EQ(game->running, 0);
    EXPECT_TRUE(engine.stopped);
}

TEST_F(GameLoop, F1TogglesTheHudAndF3TheDebugText) {
    StartPlaying();
    Frames(2);
    EXPECT_TRUE(game->hud->IsShown());
    engine.hits.insert(kove::kKeyF1);
    Frames(2);
    EXPECT_FALSE(game->hud->IsShown());
    engine.hits.insert(kove::kKeyF1);
    engine.hits.insert(kove::kKeyF3);
    Frames(2);
    EXPECT_TRUE(game->showDebugText);
    EXPECT_TRUE(game->hud->IsShown());
    Frames(1);
    const fake::Font& small = *engine.fonts[0];
    ASSERT_FALSE(small.drawn.empty());
    EXPECT_EQ(small.drawn.back().text, "LEVEL LENGTH: 20");
}

TEST_F(GameLoop, PlayTurnsCoinsWheelsAndStarsAndSlidesTheFloor) {
    StartPlaying();
    auto* stars = dynamic_cast<fake::Model*>(game->stars);
    const float starTurn = stars->rotY;
    Frames(5);
    const float x = game->player->GetX();
    const float y = game->player->GetY();
    Frames(1);
    EXPECT_NEAR(stars->rotY - starTurn, 100.0f * 6 * engine.frameTime, 1e-3f);
    EXPECT_FLOAT_EQ(stars->x, x);  // the cube as the frame found it
    EXPECT_FLOAT_EQ(stars->y, y * 25.0f);
    EXPECT_NEAR(game->scenery->GetFloor()->GetZ(), 10.0f * 6 * engine.frameTime, 1e-3f);
}

TEST(GameStart, AMissingPlayerMeshIsAClearError) {
    TempFolder folder;
    WorkingFolder inside(folder.Path());
    WriteRunFiles(folder);
    std::filesystem::remove(folder.Path("media/models/Cube.x"));
    fake::Engine engine;
    engine.missing = {"Cube.x", "stars.x"};
    try {
        Game game(&engine);
        ADD_FAILURE() << "the game started without its cube";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Zimblo cannot find the model file \"Cube.x\" in its media folder.");
    }
    WriteRunFiles(folder);
    engine.missing = {"stars.x"};
    Game withoutStars(&engine);
    EXPECT_EQ(withoutStars.stars, nullptr);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; ++i)
        withoutStars.Frame();
    testing::internal::GetCapturedStdout();
}

// Every image the game uses is there and decodes before the menu: a missing or damaged
// one is named, and nothing of the menu is shown.
TEST(GameStart, AMissingOrDamagedImageIsAClearError) {
    for (const bool damaged : {false, true}) {
        for (const char* image : kImages) {
            const std::string name = std::filesystem::path(image).filename().string();
            SCOPED_TRACE(name + (damaged ? " damaged" : " missing"));
            TempFolder folder;
            WorkingFolder inside(folder.Path());
            WriteRunFiles(folder);
            folder.Write("media/models/stars.x", "TextureFilename { \"Background new.png\"; }");
            fake::Engine engine;
            if (damaged) {
                engine.damaged = {name};
            } else {
                std::filesystem::remove(folder.Path(image));
            }
            try {
                Game game(&engine);
                ADD_FAILURE() << "the game started";
            } catch (const std::runtime_error& e) {
                // The stand-in models name no texture, but for the star background's.
                const bool texture = name == "Background new.png";
                const std::string model = "stars.x";
                const std::string kind = texture ? "texture" : "image";
                const std::string uses = texture ? " (the model \"" + model + "\" uses it)" : "";
                EXPECT_EQ(e.what(), damaged ? "Zimblo could not load the " + kind + " file \"" + name +
                                                  "\": it is damaged" + uses + "."
                                            : "Zimblo cannot find the " + kind + " file \"" + name +
                                                  "\" in its media folder" + uses + ".");
            }
            EXPECT_TRUE(engine.sprites.empty()) << "the menu showed";
        }
    }
    // The star background is optional, and so is its image when it is not shown: no
    // model file, or one the engine cannot load.
    for (const bool withModelFile : {false, true}) {
        SCOPED_TRACE(withModelFile ? "a damaged star model" : "no star model");
        TempFolder folder;
        WorkingFolder inside(folder.Path());
        WriteRunFiles(folder);
        std::filesystem::remove(folder.Path("media/models/Background new.png"));
        if (withModelFile) folder.Write("media/models/stars.x", "xof 0303txt 0032\nMesh {");
        fake::Engine engine;
        engine.missing = {"stars.x"};
        EXPECT_NO_THROW(Game game(&engine));
    }
}

// A name the game needs that is there as a FIFO or a folder is named as no regular file
// before anything is loaded, and never opened (a FIFO would hold the game). The star
// background's model is the optional one: left out, said in one line, and play goes on.
TEST(GameStart, AFileThatIsNoRegularFileIsNamedBeforeAnythingIsLoaded) {
    const struct {
        const char* path;
        bool folder;  // else a FIFO
        const char* said;
    } cases[] = {
        {"Col.psh", false,
         "Zimblo could not load the shader file \"Col.psh\": it is a FIFO, not a regular file."},
        {"Scenery.txt", false,
         "Zimblo could not load the scenery file \"Scenery.txt\": it is a FIFO, not a regular file."},
        {"maps/level48.txt", true,
         "Zimblo could not load the level file \"level48.txt\": it is a folder, not a regular file."},
        {"media/models/Wheel.x", false,
         "Zimblo could not load the model file \"Wheel.x\": it is a FIFO, not a regular file."},
        {"media/models/FloorTexture.png", false,
         "Zimblo could not load the texture file \"FloorTexture.png\": it is a FIFO, not a regular file (the "
         "model \"Cube.x\" uses it)."},
        {"media/models/playertexture.png", false,
         "Zimblo could not load the image file \"playertexture.png\": it is a FIFO, not a regular file."},
        {"media/models/playertexture.png", true,
         "Zimblo could not load the image file \"playertexture.png\": it is a folder, not a regular file."},
        {"media/sprites/frame.png", false,
         "Zimblo could not load the image file \"frame.png\": it is a FIFO, not a regular file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.folder ? " a folder" : " a FIFO"));
        TempFolder folder;
        WorkingFolder inside(folder.Path());
        WriteRunFiles(folder);
        folder.Write("media/models/Cube.x", "TextureFilename { \"FloorTexture.png\"; }");
        std::filesystem::remove(folder.Path(c.path));
        if (c.folder) {
            std::filesystem::create_directories(folder.Path(c.path));
        } else {
            ASSERT_EQ(mkfifo(folder.Path(c.path).c_str(), 0600), 0);
        }
        fake::Engine engine;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunGame(&engine), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("Zimblo Error\n") + c.said + "\n");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(engine.meshes.empty()) << "a model was loaded before the check";
        EXPECT_TRUE(engine.sprites.empty()) << "the menu showed";
        EXPECT_EQ(engine.deletes, 1);
    }
}

TEST(GameStart, AStarBackgroundThatIsNoRegularFileIsLeftOutAndPlayGoesOn) {
    for (const bool isFolder : {false, true}) {
        SCOPED_TRACE(isFolder ? "a folder" : "a FIFO");
        TempFolder folder;
        WorkingFolder inside(folder.Path());
        folder.Write("maps/level48.txt", "20 0 0 0 0 8 0 0" + std::string(13, '\n') + std::string(60, '1'));
        WriteRunFiles(folder);
        if (isFolder) {
            std::filesystem::create_directories(folder.Path("media/models/stars.x"));
        } else {
            ASSERT_EQ(mkfifo(folder.Path("media/models/stars.x").c_str(), 0600), 0);
        }
        fake::Engine engine;
        testing::internal::CaptureStderr();
        Game game(&engine);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("Zimblo could not load the model file \"stars.x\": it is ") +
                      (isFolder ? "a folder" : "a FIFO") +
                      ", not a regular file. Zimblo plays without the star background.\n");
        EXPECT_EQ(game.stars, nullptr);
        EXPECT_TRUE(engine.MeshesOf("stars.x").empty()) << "the engine was asked for it";
        testing::internal::CaptureStdout();
        engine.hits.insert(kove::kKeyEnter);
        for (int i = 0; i < 6; ++i)
            game.Frame();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(game.game, kGamePlaying);
    }
}

// Every image is decoded by the engine once, before the menu, where the game finds it.
TEST(GameStart, EveryImageIsDecodedBeforeTheMenu) {
    TempFolder folder;
    WorkingFolder inside(folder.Path());
    WriteRunFiles(folder);
    folder.Write("media/models/Cube.x", "TextureFilename { \"FloorTexture.png\"; }");
    folder.Write("media/models/floor.x", "TextureFilename { \"menu_floor.png\"; }");
    folder.Write("media/models/stars.x", "TextureFilename { \"Background new.png\"; }");
    fake::Engine engine;
    Game game(&engine);
    std::set<std::string> asked(engine.spritesAsked.begin(), engine.spritesAsked.end());
    std::set<std::string> wanted;
    for (const char* image : kImages) {
        std::string path = image;
        std::replace(path.begin(), path.end(), '/', '\\');
        wanted.insert(path);
    }
    EXPECT_EQ(asked, wanted);
    EXPECT_TRUE(engine.sprites.empty());
    EXPECT_EQ(engine.frames, 0);
}

// The whole run over an engine: what the player sees when it cannot go on.
class GameRun : public ::testing::Test {
protected:
    GameRun() : inside_(folder_.Path()) { WriteRunFiles(folder_); }

    int Run() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = RunGame(&engine);
        errors = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        return status;
    }

    TempFolder folder_;
    WorkingFolder inside_;
    fake::Engine engine;
    std::string errors;
};

TEST_F(GameRun, AFullScreenStartThatFailsSaysSo) {
    engine.fullscreenStarts = false;
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(
        errors,
        "Zimblo Error\nZimblo could not start full screen on this display: it needs a display mode with "
        "32-bit colour.\n");
    EXPECT_TRUE(engine.cameras.empty());  // no game was built on an engine that did not start
    EXPECT_EQ(engine.deletes, 1);
}

TEST_F(GameRun, AFatalErrorGoesToStandardErrorOnceWithoutADoubledName) {
    std::filesystem::remove(folder_.Path("media/models/Cube.x"));
    engine.missing = {"Cube.x"};
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(errors, "Zimblo Error\nZimblo cannot find the model file \"Cube.x\" in its media folder.\n");
    EXPECT_EQ(engine.deletes, 1);  // before the report, so no window hides its box
}

// Every file the game opens is there before the menu shows, or the game ends naming
// the missing one, before it loads anything.
TEST_F(GameRun, AMissingFileEndsTheGameBeforeTheMenuNamingIt) {
    for (const SRunFile& file : kOtherFiles) {
        SCOPED_TRACE(file.path);
        std::filesystem::remove(folder_.Path(file.path));
        fake::Engine fresh;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunGame(&fresh), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("Zimblo Error\n") + file.missing + "\n");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(fresh.meshes.empty());
        EXPECT_TRUE(fresh.sprites.empty());
        EXPECT_EQ(fresh.deletes, 1);
        folder_.Write(file.path);
    }
}

// A level piece that is there but cannot be loaded, or names a texture that is not or
// that the engine cannot decode, ends the game before the menu too, not at the level's
// start; only a model the engine cannot load with whole textures is called damaged.
TEST_F(GameRun, ALevelPieceThatCannotBeLoadedEndsTheGameBeforeTheMenu) {
    folder_.Write("media/models/Wheel.x", "xof 0303txt 0032\nTextureFilename { \"saw.png\"; }");
    struct SCase {
        const char* name;
        bool sawThere;
        std::set<std::string> missing;  // what the engine does not load
        std::set<std::string> damaged;  // images it cannot decode
        const char* said;
    } const cases[] = {
        {"its texture missing",
         false,
         {},
         {},
         "Zimblo cannot find the texture file \"saw.png\" in its media folder (the model \"Wheel.x\" uses "
         "it)."},
        {"its texture damaged",
         true,
         {"Wheel.x"},
         {"saw.png"},
         "Zimblo could not load the texture file \"saw.png\": it is damaged (the model \"Wheel.x\" uses "
         "it)."},
        {"the model damaged",
         true,
         {"Wheel.x"},
         {},
         "Zimblo could not load the model file \"Wheel.x\": it is damaged."},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sawThere) folder_.Write("media/models/saw.png");
        fake::Engine damaged;
        damaged.missing = c.missing;
        damaged.damaged = c.damaged;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunGame(&damaged), 1);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("Zimblo Error\n") + c.said + "\n");
        EXPECT_TRUE(damaged.sprites.empty()) << "the menu showed";
        EXPECT_EQ(damaged.frames, 0);
    }
}

TEST_F(GameRun, AnEngineErrorShowsTheEngineBox) {
    // An engine that raises its own exception during the game's start-up.
    struct SRefusingEngine : fake::Engine {
        kove::ICamera* CreateCamera(int, float, float, float) override {
            throw kove::CKovException("Engine not started", "CVRNEngine.cpp", 7);
        }
    } refusing;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunGame(&refusing), 1);
    testing::internal::GetCapturedStdout();
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(text.rfind("Kov-Engine Error\nEngine not started\nIn CVRNEngine.cpp at line 7", 0), 0u) << text;
    EXPECT_EQ(refusing.deletes, 1);
}

// A shader file the engine refuses at the load that first needs it (it names the file,
// or both files of a pair that does not link) is the game's own file: named in the
// game's line, before the menu, with status 1.
TEST_F(GameRun, AShaderFileTheEngineCannotUseIsNamedInTheGamesLine) {
    const struct {
        const char* engineSays;
        const char* said;
    } cases[] = {
        {"Cannot compile shader file Diffuse.vsh",
         "Zimblo could not load the shader file \"Diffuse.vsh\": it is damaged."},
        {"Cannot compile shader file ColTex.psh",
         "Zimblo could not load the shader file \"ColTex.psh\": it is damaged."},
        {"Cannot link shader files DiffuseTex.vsh and ColTex.psh",
         "Zimblo could not load the shader files \"DiffuseTex.vsh\" and \"ColTex.psh\": they do not fit "
         "together."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engineSays);
        struct SShaderRefusingEngine : fake::Engine {
            std::string says;
            kove::IMesh* LoadMesh(const std::string&) override {
                throw kove::CKovException(says, "CGenericProcessDX.cpp", 42);
            }
        } refusing;
        refusing.says = c.engineSays;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunGame(&refusing), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("Zimblo Error\n") + c.said + "\n");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(refusing.sprites.empty()) << "the menu showed";
        EXPECT_EQ(refusing.deletes, 1);
    }
}

TEST_F(GameRun, APlayerWhoQuitsEndsWithStatusZero) {
    engine.hits.insert(kove::kKeyEscape);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(engine.frames, 1);
    EXPECT_EQ(engine.deletes, 1);
}

// Runs a scope with an environment variable set (or unset, for null); the old value
// comes back at the end.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old, had_ = true;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (had_) {
            setenv(name_, saved_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::string saved_;
    bool had_ = false;
};

TEST(GameStartProblem, AFolderNotTheGamesAndNoDisplayAreSaidBeforeAnEngineIsMade) {
    TempFolder folder;
    WorkingFolder inside(folder.Path());
    ScopedEnv display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr),
        driver("SDL_VIDEODRIVER", nullptr);
    // Folders that are not the game's: empty, or with a media folder of something else
    // (the root of the system has one), or with parts of the game's only.
    const char* const notTheGame[] = {nullptr, "media/cdrom/x", "media/models/Cube.x", "maps/level48.txt"};
    for (const char* file : notTheGame) {
        SCOPED_TRACE(file == nullptr ? "empty" : file);
        if (file != nullptr) folder.Write(file);
        const std::string problem = StartProblem();
        EXPECT_EQ(problem, "Zimblo cannot find its own files in " + std::filesystem::current_path().string() +
                               ": run it from the game's folder (game/), as scripts/play does.");
    }

    folder.Write("media/sprites/menu1.png");
    EXPECT_EQ(StartProblem(),
              "Zimblo needs a display to show its window on, and there is no display (DISPLAY is "
              "not set).");
    ScopedEnv dummy("SDL_VIDEODRIVER", "dummy");
    EXPECT_EQ(StartProblem(), "");
}

}  // namespace
