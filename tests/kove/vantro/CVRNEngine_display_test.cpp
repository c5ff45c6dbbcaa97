// A program of the engine's own kind: it includes only the public engine headers,
// starts a window, loads a textured cube, draws it through a camera with a sprite
// and text, and reads back what the window shows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "MediaFiles.h"
#include "kove/Kove.h"

// Last: Xlib defines macros (None, Bool) that clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr int kSize = 256;
constexpr std::uint32_t kGrey = 0xC0C0C0;
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kBlue = 0x0000FF;

// The X window whose name is title, searched below root.
Window FindWindow(Display* display, Window root, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display, root, &name) && name != nullptr) {
        const bool match = title == name;
        XFree(name);
        if (match) return root;
    }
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

}  // namespace
