// A program over the public interface that draws with GL itself, as any program does
// that uses GL directly or through another GL library: its own X window and a GLX
// context of its own, made current with glXMakeCurrent. The engine loads, draws frames
// with text, and releases a model, a mesh, a drawn font and a sprite while that context
// is current, and is deleted while none is: the program's picture and textures stay as the
// program left them, the engine still shows its own scene, and Delete ends cleanly.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "MediaFiles.h"
#include "kove/Kove.h"

// Last: Xlib defines macros (None, Bool) that clash with names in the headers above.
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "XClient.h"

namespace {

constexpr int kSize = 256;            // the engine's window
constexpr int kProgramSize = 64;      // the program's own window: another size than the engine's
constexpr int kProgramTextures = 16;  // enough that a release on the wrong context meets one
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kRed = 0xFF0000;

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

// The pixel (x, y) a window shows, 0xRRGGBB; 0xFFFFFFFF when it cannot be read.
std::uint32_t ShownAt(Display* display, Window window, int x, int y) {
    XSync(display, False);
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0xFFFFFFFF;
    const auto pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

// The program's own GL: a window of its own (never shown: its picture is read back from
// its back buffer, never swapped), a GLX context on it, and textures on that context.
class ProgramGL {
public:
    explicit ProgramGL(Display* display) : display_(display) {
        int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                            None};
        visual_ = glXChooseVisual(display_, DefaultScreen(display_), attributes);
        if (visual_ == nullptr) return;
        const Window root = RootWindow(display_, visual_->screen);
        XSetWindowAttributes settings{};
        colormap_ = XCreateColormap(display_, root, visual_->visual, AllocNone);
        settings.colormap = colormap_;
        window_ = XCreateWindow(display_, root, 0, 0, kProgramSize, kProgramSize, 0, visual_->depth,
                                InputOutput, visual_->visual, CWColormap | CWBorderPixel, &settings);
        context_ = glXCreateContext(display_, visual_, nullptr, True);
    }
    ~ProgramGL() {
        if (context_ != nullptr) {
            glXMakeCurrent(display_, 0, nullptr);
            glXDestroyContext(display_, context_);
        }
        if (window_ != 0) XDestroyWindow(display_, window_);
        if (colormap_ != 0) XFreeColormap(display_, colormap_);
        if (visual_ != nullptr) XFree(visual_);
    }
    ProgramGL(const ProgramGL&) = delete;
    ProgramGL& operator=(const ProgramGL&) = delete;

    bool Valid() const { return context_ != nullptr && window_ != 0; }

    // As the program does before it draws with GL.
    bool MakeCurrent() const { return glXMakeCurrent(display_, window_, context_) == True; }
    // Leaves no context current on the thread.
    void LeaveNone() const { glXMakeCurrent(display_, 0, nullptr); }

    // Its picture cleared to blue, and its textures made; its context is current.
    void Paint() {
        MakeCurrent();
        glViewport(0, 0, kProgramSize, kProgramSize);
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        textures_.resize(kProgramTextures);
        glGenTextures(kProgramTextures, textures_.data());
        for (GLuint t : textures_)
            glBindTexture(GL_TEXTURE_2D, t);  // a name names a texture once bound
        glBindTexture(GL_TEXTURE_2D, 0);
        glFinish();
    }

    // The centre of its picture, 0xRRGGBB, read on its own context (made current).
    std::uint32_t Centre() const {
        MakeCurrent();
        glReadBuffer(GL_BACK);
        GLubyte rgba[4] = {};
        glReadPixels(kProgramSize / 2, kProgramSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return (std::uint32_t{rgba[0]} << 16) | (std::uint32_t{rgba[1]} << 8) | rgba[2];
    }

    // How many of its textures no longer exist on its context (made current).
    int LostTextures() const {
        MakeCurrent();
        int lost = 0;
        for (GLuint t : textures_)
            if (glIsTexture(t) != GL_TRUE) ++lost;
        return lost;
    }

private:
    Display* display_;
    XVisualInfo* visual_ = nullptr;
    Colormap colormap_ = 0;
    Window window_ = 0;
    GLXContext context_ = nullptr;
    std::vector<GLuint> textures_;
};

// Every fault found is written to standard error as it is found; the count of them.
class Faults {
public:
    void Add(const std::string& text) {
        std::fprintf(stderr, "%s\n", text.c_str());
        ++count_;
    }
    void CheckProgram(const ProgramGL& program, const char* after) {
        const std::uint32_t centre = program.Centre();
        if (centre != kBlue) Add(std::string(after) + ": the program's picture shows " + Hex(centre));
        if (const int lost = program.LostTextures(); lost > 0)
            Add(std::string(after) + ": " + std::to_string(lost) + " of the program's textures are gone");
    }
    int Count() const { return count_; }

private:
    static std::string Hex(std::uint32_t colour) {
        char text[16];
        std::snprintf(text, sizeof text, "%06x", colour);
        return text;
    }
    int count_ = 0;
};

struct SEngineCase {
    const char* name;
    kove::EEngineType type;
    bool sprites;  // the Irrlicht engine refuses them
};

constexpr SEngineCase kEngines[] = {
    {"Kov-Vantro (type 0)", kove::kVRN, true},
    {"Irrlicht (type 2)", kove::kIrrlicht, false},
};

// The whole program for one engine type; its exit status is the number of faults.
[[noreturn]] void RunProgram(const SEngineCase& engineCase, const std::string& mediaFolder) {
    Faults faults;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("no X display\n", stderr);
        std::exit(100);
    }
    {
        ProgramGL program(display);
        if (!program.Valid()) {
            std::fputs("the program's own GLX context cannot be made\n", stderr);
            std::exit(100);
        }
        program.Paint();
        faults.CheckProgram(program, "before the engine");

        kove::I3DEngine* engine = kove::New3DEngine(engineCase.type);
        engine->StartWindowed(kSize, kSize);
        const std::string title = "kove program GL " + std::to_string(getpid());
        engine->SetWindowCaption(title);
        engine->AddMediaFolder(mediaFolder);
        // Loaded while the engine's own context is current, removed later while the
        // program's is: its texture's name is also one of the program's.
        kove::IMesh* removed = engine->LoadMesh("green.x");

        // Loads, with the program's context current: a mesh, a sprite, a skin.
        program.MakeCurrent();
        kove::IMesh* mesh = engine->LoadMesh("green.x");
        kove::IModel* skinned = mesh != nullptr ? mesh->CreateModel(2.5f, 0, 6) : nullptr;
        if (removed == nullptr || mesh == nullptr || mesh->CreateModel(0, 0, 6) == nullptr ||
            skinned == nullptr) {
            std::fputs("the cube did not load\n", stderr);
            std::exit(100);
        }
        program.MakeCurrent();
        kove::ISprite* sprite =
            engineCase.sprites ? engine->CreateSprite("blue.png", 10, 10, 0) : nullptr;  // 16 x 16
        if (engineCase.sprites && sprite == nullptr) {
            std::fputs("the sprite did not load\n", stderr);
            std::exit(100);
        }
        program.MakeCurrent();
        skinned->SetSkin("red.png", 0);
        kove::ICamera* camera = engine->CreateCamera(kove::kManual, 0, 0, 0);
        kove::IFont* font = engine->GetDefaultFont();
        Window window = 0;
        for (int i = 0; i < 50 && window == 0; ++i) {
            engine->IsRunning();
            window = FindWindow(display, DefaultRootWindow(display), title);
        }
        if (window == 0) {
            std::fputs("the engine window was not found\n", stderr);
            std::exit(100);
        }
        faults.CheckProgram(program, "after the loads");

        // Frames, each begun with the program's context current: the engine shows its
        // cube, its skinned cube to the right and its sprite.
        bool shown = false;
        for (int attempt = 0; attempt < 100 && !shown; ++attempt) {
            program.MakeCurrent();
            if (font != nullptr) font->Draw("HHHH", 150, 200, 0xFFFF0000, kove::kLeft, kove::kTop);
            engine->IsRunning();
            engine->DrawScene(camera);
            shown = ShownAt(display, window, kSize / 2, kSize / 2) == kGreen &&
                    ShownAt(display, window, kSize / 2 + 60, kSize / 2) == kRed &&
                    (sprite == nullptr || ShownAt(display, window, 18, 18) == kBlue);
            if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!shown) faults.Add("the engine's window does not show its cubes (and its sprite)");
        faults.CheckProgram(program, "after the frames");

        // Each release below follows a frame of the engine's, so it is the release's own
        // call that finds the program's context current.
        const auto frame = [&] {
            engine->IsRunning();
            engine->DrawScene(camera);
        };
        frame();
        program.MakeCurrent();
        mesh->RemoveModel(skinned);  // the last user of its skin
        faults.CheckProgram(program, "after RemoveModel");
        frame();
        program.MakeCurrent();
        engine->RemoveMesh(removed);
        faults.CheckProgram(program, "after RemoveMesh");
        frame();
        program.MakeCurrent();
        if (font != nullptr) engine->RemoveFont(font);  // drawn in the frames above
        faults.CheckProgram(program, "after RemoveFont");
        frame();
        program.MakeCurrent();
        if (sprite != nullptr) engine->RemoveSprite(sprite);
        faults.CheckProgram(program, "after RemoveSprite");

        // Delete, with no context current at all.
        frame();
        program.LeaveNone();
        engine->Delete();
        faults.CheckProgram(program, "after Delete");
    }
    XCloseDisplay(display);
    std::exit(faults.Count());
}

// Each engine type in a fresh process, where the GL entry points the engine's calls use are
// looked up for the first time: without a context current that lookup aborts the program.
TEST(I3DEngineProgramGLDeathTest, TheProgramsOwnContextKeepsItsPictureAndTexturesBesideTheEngine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("KOVE_NO_MESSAGEBOX", "1", 1);
    kove::enginetest::MediaFolder media;
    media.Write("green.x", kove::enginetest::CubeX("green.png"));
    media.SolidPng("green.png", 8, 8, kGreen);
    media.SolidPng("blue.png", 16, 16, kBlue);
    media.SolidPng("red.png", 8, 8, kRed);
    kove::enginetest::InFolder inGame(KOVE_GAME_DIR);  // the shader files

    for (const SEngineCase& engine : kEngines)
        EXPECT_EXIT(RunProgram(engine, media.SystemPath()), testing::ExitedWithCode(0), "") << engine.name;
}

}  // namespace
