// The game's main loop over the real engine in a window: a run folder with a cube mesh
// for every model, one level and the shader files; the menu is told to start the level
// and the cube then plays for a few frames. And the game full screen on X servers of
// several sizes of the test's own: the menu and the heads-up display look alike on each.
// And the game's program from a copy of its run folder that lacks a file or holds a
// damaged one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Game.h"
#include "MediaFiles.h"
#include "OwnXServer.h"
#include "kove/Kove.h"

namespace {

using testsupport::OwnXServer;
using testsupport::Spawn;

TEST(GameDisplay, MenuStartsTheLevelAndTheCubePlays) {
    setenv("KOVE_NO_MESSAGEBOX", "1", 1);
    // No sound files: the wait for a key after the report returns at once.
    ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);

    kove::enginetest::MediaFolder run;
    namespace fs = std::filesystem;
    fs::create_directories(run.Path("media/models"));
    fs::create_directories(run.Path("maps"));
    for (const char* mesh : {"Cube.x", "TwoPence.x", "jumpPad.x", "spike.x", "Wheel.x", "stars.x",
                             "skyscraper02.x", "floor.x", "Building03.x", "Building09.x", "Building07.x"}) {
        run.Write(std::string("media/models/") + mesh, kove::enginetest::CubeX());
    }
    run.Write("Scenery.txt", "");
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
          "media/sprites/menu1.png", "media/sprites/menu2.png", "media/sprites/menu3.png",
          "media/models/menu_floor.png"}) {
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

// ---- The program itself ----

struct SRun {
    int status = -1;  // exit status, or -1 when it had to be killed
    std::string err;
};

// Runs the game's program in `folder` on the display the test has, without a sound
// device and with standard input from /dev/null. A program still running after a
// minute is killed: it was waiting in its menu.
SRun RunProgram(const std::string& folder) {
    char errPath[] = "/tmp/zimblo-err-XXXXXX";
    const int errFd = mkstemp(errPath);
    if (errFd == -1) return SRun{};
    const pid_t child = fork();
    if (child == 0) {
        setenv("KOVE_NO_MESSAGEBOX", "1", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        // Built with the sanitizers, the game leaves the leak check out: it does not keep
        // the GL driver loaded to its end as the test programs do, so the driver's own
        // leaks would reach the check without the names its suppressions match.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        if (chdir(folder.c_str()) != 0) _exit(100);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open("/dev/null", O_WRONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(errFd, 2);
        execl(ZIMBLO_PROGRAM, "zimblo", static_cast<char*>(nullptr));
        _exit(101);
    }
    close(errFd);
    SRun run;
    int status = 0;
    for (int i = 0; i < 60 * 50 && waitpid(child, &status, WNOHANG) == 0; ++i)
        usleep(20 * 1000);
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    } else if (WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    std::ifstream in(errPath);
    run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    unlink(errPath);
    return run;
}

TEST(GameProgram, AMissingFileIsNamedBeforeTheMenuAndEndsTheGame) {
    kove::enginetest::MediaFolder work;
    namespace fs = std::filesystem;
    const struct {
        const char* file;
        const char* said;
    } cases[] = {
        {"Col.psh", "Zimblo cannot find the shader file \"Col.psh\" in its run folder."},
        {"media/models/Wheel.x", "Zimblo cannot find the model file \"Wheel.x\" in its media folder."},
        {"Scenery.txt", "Zimblo cannot find the scenery file \"Scenery.txt\" in its run folder."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string runFolder = work.Path(fs::path(c.file).filename().string());
        fs::copy(KOVE_GAME_DIR, runFolder, fs::copy_options::recursive);
        fs::remove(fs::path(runFolder) / c.file);
        const SRun run = RunProgram(runFolder);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, std::string("Zimblo Error\n") + c.said + "\n");
    }
}

// A picture the game uses that the engine cannot decode is named before the menu, and
// the game ends; a model is called damaged only for its own bytes. The game's fonts are
// faces of the system, not pictures of the run folder. (The whole run folder starting is
// ZimbloWindowClose's test.)
TEST(GameProgram, ADamagedPictureIsNamedBeforeTheMenuAndEndsTheGame) {
    kove::enginetest::MediaFolder work;
    namespace fs = std::filesystem;
    enum EDamage { kCutInHalf, kNotAPicture, kTooWideForTheEngine, kFifo };
    const struct {
        const char* file;
        EDamage damage;
        const char* said;
    } cases[] = {
        // Textures that models name.
        {"media/models/FloorTexture.png", kCutInHalf,
         "Zimblo could not load the texture file \"FloorTexture.png\": it is damaged (the model \"Cube.x\" "
         "uses it)."},
        {"media/models/TwoPence.png", kNotAPicture,
         "Zimblo could not load the texture file \"TwoPence.png\": it is damaged (the model \"TwoPence.x\" "
         "uses it)."},
        {"media/models/saw.png", kTooWideForTheEngine,
         "Zimblo could not load the texture file \"saw.png\": it is damaged (the model \"Wheel.x\" uses "
         "it)."},
        // The player's skin and the sprites of the menu and of the heads-up display.
        {"media/models/playertexture.png", kCutInHalf,
         "Zimblo could not load the image file \"playertexture.png\": it is damaged."},
        {"media/sprites/menu1.png", kCutInHalf,
         "Zimblo could not load the image file \"menu1.png\": it is damaged."},
        {"media/sprites/frame.png", kTooWideForTheEngine,
         "Zimblo could not load the image file \"frame.png\": it is damaged."},
        // A FIFO without a writer, which the game would wait on forever if it opened it.
        {"media/models/playertexture.png", kFifo,
         "Zimblo could not load the image file \"playertexture.png\": it is a FIFO, not a regular file."},
    };
    int count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A run folder of its own for each case.
        const std::string name = std::to_string(++count) + "-" + fs::path(c.file).filename().string();
        const std::string runFolder = work.Path(name);
        fs::copy(KOVE_GAME_DIR, runFolder, fs::copy_options::recursive);
        const std::string picture = runFolder + "/" + c.file;
        switch (c.damage) {
        case kCutInHalf:
            fs::resize_file(picture, fs::file_size(picture) / 2);
            break;
        case kNotAPicture:
            work.Write(name + "/" + c.file, "not a picture\n");
            break;
        case kTooWideForTheEngine:
            // A whole PNG, but wider than the engine's decoder takes.
            fs::remove(picture);
            work.SolidPng(name + "/" + c.file, 17000, 1, 0x336699);
            break;
        case kFifo:
            fs::remove(picture);
            ASSERT_EQ(mkfifo(picture.c_str(), 0600), 0);
            break;
        }
        const SRun run = RunProgram(runFolder);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, std::string("Zimblo Error\n") + c.said + "\n");
    }
}

// A shader file the game cannot draw with is named in the game's line before the menu,
// and the game ends: a FIFO (never opened), the vertex stage cut at half its bytes (its
// uniforms and inputs, no main: the driver compiles it, but it makes no program), and a
// pixel stage whose input does not match the vertex stage's output (each compiles, the
// pair does not link).
TEST(GameProgram, AShaderFileThatCannotBeUsedIsNamedBeforeTheMenuAndEndsTheGame) {
    kove::enginetest::MediaFolder work;
    namespace fs = std::filesystem;
    const struct {
        const char* name;
        const char* file;
        const char* said;
    } cases[] = {
        {"fifo", "Col.psh",
         "Zimblo could not load the shader file \"Col.psh\": it is a FIFO, not a regular file."},
        {"half", "Diffuse.vsh", "Zimblo could not load the shader file \"Diffuse.vsh\": it is damaged."},
        {"mismatch", "Col.psh",
         "Zimblo could not load the shader files \"Diffuse.vsh\" and \"Col.psh\": they do not fit together."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string runFolder = work.Path(c.name);
        fs::copy(KOVE_GAME_DIR, runFolder, fs::copy_options::recursive);
        const std::string shader = runFolder + "/" + c.file;
        if (std::string(c.name) == "fifo") {
            fs::remove(shader);
            ASSERT_EQ(mkfifo(shader.c_str(), 0600), 0);
        } else if (std::string(c.name) == "half") {
            fs::resize_file(shader, fs::file_size(shader) / 2);
        } else {
            std::ofstream(shader, std::ios::binary | std::ios::trunc)
                << "#version 330 core\nin vec3 vColour;\nout vec4 outColour;\n"
                   "void main()\n{\n    outColour = vec4(vColour, 1.0);\n}\n";
        }
        const SRun run = RunProgram(runFolder);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, std::string("Zimblo Error\n") + c.said + "\n");
    }
}

// ---- The same layout on every screen size ----

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // top row first

    const std::uint8_t* At(int x, int y) const {
        return rgb.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 3;
    }
};

// A binary PPM as the screen shot program writes it; empty when unreadable.
Picture ReadPpm(const std::string& path) {
    Picture p;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> p.width >> p.height >> maxValue;
    in.get();
    if (!in || magic != "P6" || maxValue != 255 || p.width <= 0 || p.height <= 0) return Picture{};
    p.rgb.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 3);
    in.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
    return in ? p : Picture{};
}

// The mean colour of the pixels whose centres lie in [x0, x1) x [y0, y1).
std::array<double, 3> Mean(const Picture& p, double x0, double y0, double x1, double y1) {
    std::array<double, 3> sum = {0, 0, 0};
    int count = 0;
    for (int y = static_cast<int>(std::ceil(y0 - 0.5)); y + 0.5 < y1 && y < p.height; ++y) {
        for (int x = static_cast<int>(std::ceil(x0 - 0.5)); x + 0.5 < x1 && x < p.width; ++x) {
            for (int k = 0; k < 3; ++k)
                sum[k] += p.At(x, y)[k];
            ++count;
        }
    }
    for (double& v : sum)
        v /= std::max(count, 1);
    return sum;
}

// How a picture of the game on another screen departs from the one on a 1920 x 1080
// screen: the 1920 x 1080 picture is expected scaled to fit, centred, with black bars on
// the rest. Compared in squares of 40 pixels of the 1920 x 1080 picture, by their mean
// colour, so that the scaling's blending of neighbours does not count.
struct Departure {
    double worstSquare = 0;  // largest difference of a square's mean, in any channel
    int worstX = 0, worstY = 0;
    int litBarPixels = 0;  // pixels of the bars that are not black
};

Departure Compare(const Picture& reference, const Picture& shown) {
    Departure d;
    const double scale = std::min(shown.width / 1920.0, shown.height / 1080.0);
    const double left = (shown.width - 1920.0 * scale) / 2;
    const double top = (shown.height - 1080.0 * scale) / 2;
    constexpr int kSquare = 40;
    for (int y = 0; y < 1080; y += kSquare) {
        for (int x = 0; x < 1920; x += kSquare) {
            const auto want = Mean(reference, x, y, x + kSquare, y + kSquare);
            const auto got = Mean(shown, left + x * scale, top + y * scale, left + (x + kSquare) * scale,
                                  top + (y + kSquare) * scale);
            for (int k = 0; k < 3; ++k) {
                const double diff = std::abs(want[k] - got[k]);
                if (diff > d.worstSquare) {
                    d.worstSquare = diff;
                    d.worstX = x;
                    d.worstY = y;
                }
            }
        }
    }
    // The bars, but for a pixel next to the picture, which the scaling may blend.
    for (int y = 0; y < shown.height; ++y) {
        for (int x = 0; x < shown.width; ++x) {
            const bool bar = x + 1 < left - 1 || x > left + 1920.0 * scale + 1 || y + 1 < top - 1 ||
                             y > top + 1080.0 * scale + 1;
            const std::uint8_t* c = shown.At(x, y);
            if (bar && (c[0] > 8 || c[1] > 8 || c[2] > 8)) ++d.litBarPixels;
        }
    }
    return d;
}

// The game full screen on an X server of its own of width x height: what the screen
// shows with the heads-up display (`hud`) and with the menu (`menu`). The back buffer's
// size as the game got it goes to `backBuffer`.
void ShootGame(const std::string& runFolder, const std::string& prefix, int width, int height,
               std::string* backBuffer, Picture* hud, Picture* menu) {
    OwnXServer server(width, height);
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    const std::string output = prefix + "-out.txt";
    const pid_t shot =
        Spawn({GAME_SCREEN_SHOT, runFolder, prefix}, {"DISPLAY=" + server.Display()}, output, -1);
    ASSERT_NE(shot, -1);
    int status = 0;
    ASSERT_EQ(waitpid(shot, &status, 0), shot);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::ifstream in(output);
    std::getline(in, *backBuffer);
    *hud = ReadPpm(prefix + "-hud.ppm");
    *menu = ReadPpm(prefix + "-menu.ppm");
    ASSERT_EQ(hud->width, width);
    ASSERT_EQ(hud->height, height);
    ASSERT_EQ(menu->width, width);
    ASSERT_EQ(menu->height, height);
}

TEST(GameDisplay, MenuAndHeadsUpDisplayLookAlikeOnEveryScreenSize) {
    // The game's own run folder but for the star background, which turns with time.
    kove::enginetest::MediaFolder work;
    namespace fs = std::filesystem;
    const std::string runFolder = work.Path("game");
    fs::copy(KOVE_GAME_DIR, runFolder, fs::copy_options::recursive);
    fs::remove(fs::path(runFolder) / "media" / "models" / "stars.x");

    std::string backBuffer;
    Picture hud, menu;
    ASSERT_NO_FATAL_FAILURE(
        ShootGame(runFolder, work.Path("1920x1080"), 1920, 1080, &backBuffer, &hud, &menu));
    EXPECT_EQ(backBuffer, "back buffer 1920 x 1080");
    // The pictures show something, not one colour: the menu's logo, the box of the
    // heads-up display.
    for (const Picture* p : {&hud, &menu}) {
        double darkest = 255, lightest = 0;
        for (int y = 0; y < 1080; y += 40) {
            for (int x = 0; x < 1920; x += 40) {
                const auto m = Mean(*p, x, y, x + 40, y + 40);
                darkest = std::min(darkest, m[0] + m[1] + m[2]);
                lightest = std::max(lightest, m[0] + m[1] + m[2]);
            }
        }
        EXPECT_GT(lightest - darkest, 300.0);
    }

    struct Screen {
        int width, height;
    };
    const Screen screens[] = {{1280, 720}, {800, 600}, {1366, 768}, {2560, 1440}};
    for (const Screen& s : screens) {
        const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
        SCOPED_TRACE("a screen of " + size);
        std::string otherBackBuffer;
        Picture otherHud, otherMenu;
        ASSERT_NO_FATAL_FAILURE(ShootGame(runFolder, work.Path(size), s.width, s.height, &otherBackBuffer,
                                          &otherHud, &otherMenu));
        EXPECT_EQ(otherBackBuffer, "back buffer 1920 x 1080");
        for (const auto& [what, reference, shown] :
             {std::tuple{"heads-up display", &hud, &otherHud}, std::tuple{"menu", &menu, &otherMenu}}) {
            SCOPED_TRACE(what);
            const Departure d = Compare(*reference, *shown);
            EXPECT_LT(d.worstSquare, 20.0)
                << "at " << d.worstX << ", " << d.worstY << " of the 1920 x 1080 picture";
            EXPECT_EQ(d.litBarPixels, 0);
        }
    }
}

}  // namespace
