// A program of the engine's own kind: it includes only the public engine headers,
// starts a window, loads a textured cube, draws it through a camera with a sprite
// and text, and reads back what the window shows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "MediaFiles.h"
#include "kove/Kove.h"

// Last: Xlib defines macros (None, Bool) that clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "XClient.h"

namespace {

constexpr int kSize = 256;
constexpr std::uint32_t kGrey = 0xC0C0C0;
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kBlue = 0x0000FF;

// The X window whose name is title, searched below root.
Window FindWindow(Display* display, Window root, const std::string& title) {
    if (WindowName(display, root) == title) return root;
    Window parent = 0, rootReturn = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i)
        found = FindWindow(display, children[i], title);
    if (children != nullptr) XFree(children);
    return found;
}

// What the window shows, as 0xRRGGBB.
class Screen {
public:
    Screen(Display* display, Window window) {
        XSync(display, False);
        image_ = XGetImage(display, window, 0, 0, kSize, kSize, AllPlanes, ZPixmap);
    }
    ~Screen() {
        if (image_ != nullptr) XDestroyImage(image_);
    }
    bool Valid() const { return image_ != nullptr; }
    std::uint32_t At(int x, int y) const {
        return static_cast<std::uint32_t>(XGetPixel(image_, x, y)) & 0xFFFFFF;
    }

private:
    XImage* image_ = nullptr;
};

bool IsRed(std::uint32_t c) {
    return (c >> 16) > 0x80 && ((c >> 8) & 0xFF) < 0x60 && (c & 0xFF) < 0x60;
}

// Draws frames until the window shows what `ready` looks for, and returns what it
// shows then (the last frame's picture after about two seconds without it). The X
// server may show a frame a little after its present returns, and the window's first
// frames may come before it is mapped.
template <class BeforeFrame, class Ready>
std::unique_ptr<Screen> DrawUntil(kove::I3DEngine* engine, kove::ICamera* camera, Display* display,
                                  Window window, BeforeFrame beforeFrame, Ready ready) {
    std::unique_ptr<Screen> screen;
    for (int attempt = 0; attempt < 100; ++attempt) {
        beforeFrame();
        engine->IsRunning();
        engine->DrawScene(camera);
        screen = std::make_unique<Screen>(display, window);
        if (screen->Valid() && ready(*screen)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return screen;
}

struct EngineDeleter {
    void operator()(kove::I3DEngine* e) const { e->Delete(); }
};

TEST(VRNEngineDisplay, DrawsACubeASpriteAndTextThroughThePublicInterface) {
    setenv("KOVE_NO_MESSAGEBOX", "1", 1);
    kove::enginetest::MediaFolder media;
    media.Write("cube.x", kove::enginetest::CubeX("green.png"));
    media.SolidPng("green.png", 8, 8, kGreen);
    media.SolidPng("blue.png", 16, 16, kBlue);
    kove::enginetest::InFolder inGame(KOVE_GAME_DIR);  // the shader files

    std::unique_ptr<kove::I3DEngine, EngineDeleter> engine(kove::New3DEngine(kove::kVRN));
    engine->StartWindowed(kSize, kSize);
    ASSERT_TRUE(engine->IsRunning());
    EXPECT_EQ(engine->GetWidth(), kSize);
    const std::string title = "kove engine display test " + std::to_string(getpid());
    engine->SetWindowCaption(title);
    engine->AddMediaFolder(media.SystemPath());

    kove::IMesh* mesh = engine->LoadMesh("cube.x");
    ASSERT_NE(mesh, nullptr);
    kove::IModel* cube = mesh->CreateModel(0, 0, 6);
    ASSERT_NE(cube, nullptr);
    kove::ICamera* camera = engine->CreateCamera(kove::kManual, 0, 0, 0);
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(engine->CreateSprite("blue.png", 10, 10, 0), nullptr);
    kove::IFont* font = engine->GetDefaultFont();
    ASSERT_NE(font, nullptr);
    const int textX = 150, textY = 200;
    const int textW = font->MeasureTextWidth("HHHH");
    const int textH = font->MeasureTextHeight("HHHH");
    ASSERT_GT(textW, 0);
    ASSERT_GT(textH, 0);

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    Window window = 0;
    for (int i = 0; i < 50 && window == 0; ++i) {
        engine->IsRunning();
        window = FindWindow(display, DefaultRootWindow(display), title);
    }
    ASSERT_NE(window, 0u) << "the engine window was not found";

    {
        const auto shown = DrawUntil(
            engine.get(), camera, display, window,
            [&] { font->Draw("HHHH", textX, textY, 0xFFFF0000, kove::kLeft, kove::kTop); },
            [](const Screen& screen) { return screen.At(kSize / 2, kSize / 2) == kGreen; });
        ASSERT_TRUE(shown->Valid());
        const Screen& screen = *shown;
        EXPECT_EQ(screen.At(kSize / 2, kSize / 2), kGreen) << std::hex << screen.At(kSize / 2, kSize / 2);
        EXPECT_EQ(screen.At(2, kSize - 3), kGrey);
        // The sprite: 16 x 16 from (10, 10).
        EXPECT_EQ(screen.At(18, 18), kBlue);
        EXPECT_EQ(screen.At(10, 10), kBlue);
        EXPECT_EQ(screen.At(25, 25), kBlue);
        EXPECT_EQ(screen.At(27, 18), kGrey);
        EXPECT_EQ(screen.At(18, 27), kGrey);
        // The text: red pixels inside its measured box only.
        int inside = 0, outside = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (IsRed(screen.At(x, y))) {
                    const bool in = x >= textX && x < textX + textW && y >= textY && y < textY + textH;
                    (in ? inside : outside)++;
                }
        EXPECT_GT(inside, 10);
        EXPECT_EQ(outside, 0);
    }

    // Moved right, the cube leaves the centre; the text was drawn once only.
    cube->MoveX(2.5f);
    {
        const auto shown = DrawUntil(
            engine.get(), camera, display, window, [] {},
            [](const Screen& screen) { return screen.At(kSize / 2, kSize / 2) == kGrey; });
        ASSERT_TRUE(shown->Valid());
        const Screen& screen = *shown;
        EXPECT_EQ(screen.At(kSize / 2, kSize / 2), kGrey);
        EXPECT_EQ(screen.At(kSize / 2 + 60, kSize / 2), kGreen);
        EXPECT_EQ(screen.At(textX + 2, textY + textH / 2), kGrey);
    }
    XCloseDisplay(display);
    engine->Stop();
    EXPECT_FALSE(engine->IsRunning());
}

// On the GL device, shader files that the driver compiles but that cannot make a program
// are refused by the load that first needs them, naming the file (a stage without its
// entry point, such as the vertex stage cut after its inputs) or both files (a pixel
// stage whose input does not match the vertex stage's output): never loaded and drawn
// as nothing. The plain cube is drawn with Diffuse.vsh and Col.psh.
TEST(VRNEngineDisplay, ShaderFilesThatCompileButMakeNoProgramAreRefusedByTheLoad) {
    setenv("KOVE_NO_MESSAGEBOX", "1", 1);
    kove::enginetest::MediaFolder media;
    media.Write("plain.x", kove::enginetest::CubeX());
    std::string vertexStage;
    {
        std::ifstream in(std::filesystem::path(KOVE_GAME_DIR) / "Diffuse.vsh", std::ios::binary);
        vertexStage.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const struct {
        const char* what;
        const char* file;
        std::string text;
        const char* message;
    } cases[] = {
        {"the vertex stage cut at half its bytes", "Diffuse.vsh",
         vertexStage.substr(0, vertexStage.size() / 2), "Cannot compile shader file Diffuse.vsh"},
        {"a pixel stage reading its input as another type than the vertex stage writes", "Col.psh",
         "#version 330 core\nin vec3 vColour;\nout vec4 outColour;\n"
         "void main()\n{\n    outColour = vec4(vColour, 1.0);\n}\n",
         "Cannot link shader files Diffuse.vsh and Col.psh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kove::enginetest::MediaFolder shaders;
        for (const char* shader : {"Diffuse.vsh", "DiffuseTex.vsh", "Col.psh", "ColTex.psh"})
            std::filesystem::copy_file(std::filesystem::path(KOVE_GAME_DIR) / shader, shaders.Path(shader));
        shaders.Write(c.file, c.text);
        kove::enginetest::InFolder inShaders(shaders.Path());

        std::unique_ptr<kove::I3DEngine, EngineDeleter> engine(kove::New3DEngine(kove::kVRN));
        engine->StartWindowed(kSize, kSize);
        engine->AddMediaFolder(media.SystemPath());
        try {
            kove::IMesh* mesh = engine->LoadMesh("plain.x");
            ADD_FAILURE() << "the load did not raise; it answered " << (mesh ? "a mesh" : "null");
        } catch (const kove::CKovException& e) {
            EXPECT_EQ(e.message, c.message);
        }
    }
}

// One engine of a program that runs two: its window, found by its caption and put where
// the other does not cover it, and a cube of its own colour in front of its camera.
struct SOneOfTwo {
    std::unique_ptr<kove::I3DEngine, EngineDeleter> engine;
    kove::ICamera* camera = nullptr;
    Window window = 0;
};

void StartOneOfTwo(SOneOfTwo& one, kove::EEngineType type, const std::string& title,
                   const std::string& mediaFolder, const std::string& cubeFile, Display* display,
                   int screenX) {
    one.engine.reset(kove::New3DEngine(type));
    one.engine->StartWindowed(kSize, kSize);
    one.engine->SetWindowCaption(title);
    one.engine->AddMediaFolder(mediaFolder);
    kove::IMesh* mesh = one.engine->LoadMesh(cubeFile);
    ASSERT_NE(mesh, nullptr) << title;
    ASSERT_NE(mesh->CreateModel(0, 0, 6), nullptr);
    one.camera = one.engine->CreateCamera(kove::kManual, 0, 0, 0);
    ASSERT_NE(one.camera, nullptr);
    for (int i = 0; i < 50 && one.window == 0; ++i) {
        one.engine->IsRunning();
        one.window = FindWindow(display, DefaultRootWindow(display), title);
    }
    ASSERT_NE(one.window, 0u) << title << ": the window was not found";
    XMoveWindow(display, one.window, screenX, 0);
    XSync(display, False);
}

// Both engines draw a frame, the first before the second, until each window shows its own
// cube; the colour each window's centre shows then.
std::pair<std::uint32_t, std::uint32_t> DrawBothUntilShown(SOneOfTwo& first, SOneOfTwo& second,
                                                           Display* display, std::uint32_t firstColour,
                                                           std::uint32_t secondColour) {
    std::pair<std::uint32_t, std::uint32_t> shown{0, 0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (SOneOfTwo* one : {&first, &second}) {
            one->engine->IsRunning();
            one->engine->DrawScene(one->camera);
        }
        const Screen a(display, first.window);
        const Screen b(display, second.window);
        if (a.Valid()) shown.first = a.At(kSize / 2, kSize / 2);
        if (b.Valid()) shown.second = b.At(kSize / 2, kSize / 2);
        if (shown.first == firstColour && shown.second == secondColour) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return shown;
}

// A green cube "green.x" and a blue one "blue.x", each with its picture.
void WriteGreenAndBlueCubes(kove::enginetest::MediaFolder& media) {
    media.Write("green.x", kove::enginetest::CubeX("green.png"));
    media.Write("blue.x", kove::enginetest::CubeX("blue.png"));
    media.SolidPng("green.png", 8, 8, kGreen);
    media.SolidPng("blue.png", 8, 8, kBlue);
}

// Two engines alive at once each draw into their own window, and each, deleted in either
// order, releases what it holds on its own graphics context.
TEST(VRNEngineDisplay, TwoEnginesEachShowTheirOwnSceneAndEitherCanBeDeletedFirst) {
    setenv("KOVE_NO_MESSAGEBOX", "1", 1);
    kove::enginetest::MediaFolder media;
    WriteGreenAndBlueCubes(media);
    kove::enginetest::InFolder inGame(KOVE_GAME_DIR);  // the shader files
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);

    for (bool firstGoesFirst : {true, false}) {
        SCOPED_TRACE(firstGoesFirst ? "the first engine deleted first" : "the second engine deleted first");
        const std::string stem =
            "kove two engines " + std::to_string(getpid()) + (firstGoesFirst ? "a" : "b");
        SOneOfTwo first, second;
        ASSERT_NO_FATAL_FAILURE(
            StartOneOfTwo(first, kove::kVRN, stem + " first", media.SystemPath(), "green.x", display, 0));
        ASSERT_NO_FATAL_FAILURE(StartOneOfTwo(second, kove::kVRN, stem + " second", media.SystemPath(),
                                              "blue.x", display, kSize + 40));

        const auto both = DrawBothUntilShown(first, second, display, kGreen, kBlue);
        EXPECT_EQ(both.first, kGreen) << std::hex << both.first;
        EXPECT_EQ(both.second, kBlue) << std::hex << both.second;

        SOneOfTwo& gone = firstGoesFirst ? first : second;
        SOneOfTwo& kept = firstGoesFirst ? second : first;
        const std::uint32_t keptColour = firstGoesFirst ? kBlue : kGreen;
        gone.engine.reset();
        const auto shown = DrawUntil(
            kept.engine.get(), kept.camera, display, kept.window, [] {},
            [&](const Screen& screen) { return screen.At(kSize / 2, kSize / 2) == keptColour; });
        ASSERT_TRUE(shown->Valid());
        EXPECT_EQ(shown->At(kSize / 2, kSize / 2), keptColour) << "the engine left draws on";
        kept.engine.reset();  // releases its objects on its own context
    }
    XCloseDisplay(display);
}

// Engines of both kinds alive at once, made and deleted in every order: each draws its
// own cube in its own window, and the one left still draws its cube right after the
// other went. An Irrlicht engine's device sets its own GL context current only when it
// starts, and leaves none current when it goes.
struct SMixedOrder {
    const char* name;
    kove::EEngineType madeFirst;
    kove::EEngineType deletedFirst;
};

constexpr SMixedOrder kMixedOrders[] = {
    {"Vantro made first, Vantro deleted first", kove::kVRN, kove::kVRN},
    {"Vantro made first, Irrlicht deleted first", kove::kVRN, kove::kIrrlicht},
    {"Irrlicht made first, Vantro deleted first", kove::kIrrlicht, kove::kVRN},
    {"Irrlicht made first, Irrlicht deleted first", kove::kIrrlicht, kove::kIrrlicht},
};

kove::EEngineType OtherType(kove::EEngineType type) {
    return type == kove::kVRN ? kove::kIrrlicht : kove::kVRN;
}

// The Vantro engine draws a green cube, the Irrlicht one a blue cube.
std::uint32_t CubeColour(kove::EEngineType type) {
    return type == kove::kVRN ? kGreen : kBlue;
}

// Runs one order; what went wrong, empty when nothing did.
std::string MixedOrderFault(const SMixedOrder& order, const std::string& mediaFolder, Display* display) {
    char text[160];
    const std::string stem = "kove mixed engines " + std::to_string(getpid());
    const kove::EEngineType madeSecond = OtherType(order.madeFirst);
    SOneOfTwo first, second;
    StartOneOfTwo(first, order.madeFirst, stem + " first", mediaFolder,
                  order.madeFirst == kove::kVRN ? "green.x" : "blue.x", display, 0);
    if (testing::Test::HasFatalFailure()) return "the engine made first did not start with its cube";
    StartOneOfTwo(second, madeSecond, stem + " second", mediaFolder,
                  madeSecond == kove::kVRN ? "green.x" : "blue.x", display, kSize + 40);
    if (testing::Test::HasFatalFailure()) return "the engine made second did not start with its cube";

    const auto both =
        DrawBothUntilShown(first, second, display, CubeColour(order.madeFirst), CubeColour(madeSecond));
    if (both.first != CubeColour(order.madeFirst) || both.second != CubeColour(madeSecond)) {
        std::snprintf(text, sizeof text, "both alive, the windows show %06x and %06x", both.first,
                      both.second);
        return text;
    }

    SOneOfTwo& gone = order.deletedFirst == order.madeFirst ? first : second;
    SOneOfTwo& kept = order.deletedFirst == order.madeFirst ? second : first;
    const std::uint32_t keptColour = CubeColour(OtherType(order.deletedFirst));
    gone.engine.reset();
    const auto shown = DrawUntil(
        kept.engine.get(), kept.camera, display, kept.window, [] {},
        [&](const Screen& screen) { return screen.At(kSize / 2, kSize / 2) == keptColour; });
    if (!shown->Valid()) return "the window of the engine left cannot be read";
    if (shown->At(kSize / 2, kSize / 2) != keptColour) {
        std::snprintf(text, sizeof text, "the engine left draws %06x instead of its cube",
                      shown->At(kSize / 2, kSize / 2));
        return text;
    }
    kept.engine.reset();
    return {};
}

[[noreturn]] void RunMixedOrder(const SMixedOrder& order, const std::string& mediaFolder) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("no X display\n", stderr);
        std::exit(1);
    }
    const std::string fault = MixedOrderFault(order, mediaFolder, display);
    XCloseDisplay(display);
    if (!fault.empty()) {
        std::fprintf(stderr, "%s\n", fault.c_str());
        std::exit(1);
    }
    std::exit(0);
}

// Each order in a fresh process, where the GL entry points a delete calls are looked up
// for the first time: without a context current that lookup aborts the program.
TEST(VRNEngineDisplayDeathTest, EnginesOfBothKindsDrawTheirOwnCubeAndGoInEveryOrder) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("KOVE_NO_MESSAGEBOX", "1", 1);
    kove::enginetest::MediaFolder media;
    WriteGreenAndBlueCubes(media);
    kove::enginetest::InFolder inGame(KOVE_GAME_DIR);  // the shader files

    for (const SMixedOrder& order : kMixedOrders)
        EXPECT_EXIT(RunMixedOrder(order, media.SystemPath()), testing::ExitedWithCode(0), "") << order.name;
}

// The engine made first never draws; deleting it leaves no graphics context current, and
// the engine left then releases its own objects on its own context. Run in a fresh
// process: the GL entry points the deletes call are then looked up for the first time.
TEST(VRNEngineDisplayDeathTest, TheLastOfTwoEnginesIsDeletedCleanlyWhenTheFirstNeverDrew) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("KOVE_NO_MESSAGEBOX", "1", 1);
    kove::enginetest::MediaFolder media;
    media.Write("blue.x", kove::enginetest::CubeX("blue.png"));
    media.SolidPng("blue.png", 8, 8, kBlue);
    kove::enginetest::InFolder inGame(KOVE_GAME_DIR);  // the shader files
    EXPECT_EXIT(
        {
            kove::I3DEngine* first = kove::New3DEngine(kove::kVRN);
            first->StartWindowed(kSize, kSize);
            kove::I3DEngine* second = kove::New3DEngine(kove::kVRN);
            second->StartWindowed(kSize, kSize);
            second->AddMediaFolder(media.SystemPath());
            kove::IMesh* mesh = second->LoadMesh("blue.x");
            if (mesh == nullptr || mesh->CreateModel(0, 0, 6) == nullptr) std::exit(2);
            kove::ICamera* camera = second->CreateCamera(kove::kManual, 0, 0, 0);
            for (int frame = 0; frame < 3; ++frame) {
                second->IsRunning();
                second->DrawScene(camera);
            }
            first->Delete();
            second->Delete();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// Starts an engine with a cube and the default font's text on screen, sends its window
// the close request and deletes it once IsRunning answers false; what went wrong, empty
// when nothing did.
std::string CloseRequestFault(kove::EEngineType type, const std::string& mediaFolder, Display* display) {
    const std::string title = "kove close request " + std::to_string(getpid());
    SOneOfTwo one;
    StartOneOfTwo(one, type, title, mediaFolder, type == kove::kVRN ? "green.x" : "blue.x", display, 0);
    if (testing::Test::HasFatalFailure()) return "the engine did not start with its cube";
    kove::IFont* font = one.engine->GetDefaultFont();
    if (font == nullptr) return "no default font";
    const auto shown = DrawUntil(
        one.engine.get(), one.camera, display, one.window,
        [&] { font->Draw("HHHH", 10, 10, 0xFFFF0000, kove::kLeft, kove::kTop); },
        [&](const Screen& screen) { return screen.At(kSize / 2, kSize / 2) == CubeColour(type); });
    if (!shown->Valid() || shown->At(kSize / 2, kSize / 2) != CubeColour(type))
        return "the cube was not shown";

    SendCloseRequest(display, one.window);
    // The request reaches the engine through the X server: a few pumps at most.
    bool running = true;
    for (int pump = 0; pump < 1000 && running; ++pump) {
        running = one.engine->IsRunning();
        if (running) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (running) return "IsRunning still answers true after the close request";
    if (one.engine->IsRunning()) return "IsRunning answers true again";
    one.engine.reset();  // releases the cube, the camera and the font on the engine's context
    return {};
}

[[noreturn]] void RunCloseRequest(kove::EEngineType type, const std::string& mediaFolder) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("no X display\n", stderr);
        std::exit(1);
    }
    const std::string fault = CloseRequestFault(type, mediaFolder, display);
    XCloseDisplay(display);
    if (!fault.empty()) {
        std::fprintf(stderr, "%s\n", fault.c_str());
        std::exit(1);
    }
    std::exit(0);
}

// The window manager's close request (close button, Alt+F4) ends an engine of either
// kind: IsRunning answers false, and Delete releases everything on the engine's own
// context, without a word on standard error. Each kind in a fresh process, where the GL
// entry points a release calls are looked up for the first time: without a context
// current that lookup aborts the program.
TEST(VRNEngineDisplayDeathTest, ACloseRequestEndsTheEngineAndDeleteReleasesEverythingCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("KOVE_NO_MESSAGEBOX", "1", 1);
    kove::enginetest::MediaFolder media;
    WriteGreenAndBlueCubes(media);
    kove::enginetest::InFolder inGame(KOVE_GAME_DIR);  // the shader files

    for (kove::EEngineType type : {kove::kVRN, kove::kIrrlicht})
        EXPECT_EXIT(RunCloseRequest(type, media.SystemPath()), testing::ExitedWithCode(0),
                    testing::Matcher<const std::string&>(std::string()))
            << "engine type " << static_cast<int>(type);
}

}  // namespace
