#include "kove/irrlicht/CIrrlichtEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "IrrlichtFixtures.h"
#include "OwnXServer.h"
#include "TempFolder.h"

// Last: Xlib's macros would clash with the headers above.
#include "XClient.h"

namespace kove::test {
namespace {

// The window's title as X keeps it.
std::string WindowTitle(void* window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return "no display";
    const std::string title = WindowName(display, reinterpret_cast<Window>(window));
    XCloseDisplay(display);
    return title;
}

TEST(IrrlichtEngineDisplay, TheWindowOpensOnARealDriverWithTheEnginesCaption) {
    CIrrlichtEngine* engine = new CIrrlichtEngine();
    engine->StartWindowed(160, 120);
    const irr::video::E_DRIVER_TYPE type = engine->Driver()->getDriverType();
    EXPECT_TRUE(type == irr::video::EDT_OPENGL || type == irr::video::EDT_BURNINGSVIDEO) << type;
    EXPECT_EQ(engine->GetWidth(), 160);
    EXPECT_EQ(engine->GetHeight(), 120);
    EXPECT_TRUE(engine->IsRunning());
    if (type == irr::video::EDT_OPENGL) {
        ASSERT_NE(engine->GetWindowHandle(), nullptr);
        EXPECT_EQ(WindowTitle(engine->GetWindowHandle()), "Kov-Engine (Irrlicht)");
        engine->SetWindowCaption("fps: 60");
        engine->IsRunning();  // lets the request reach the server
        EXPECT_EQ(WindowTitle(engine->GetWindowHandle()), "fps: 60");
    }
    engine->DrawScene(nullptr);
    engine->Delete();
}

// A white square of side 2 in the plane z = 0, facing both ways.
std::string SquareX() {
    return "xof 0303txt 0032\n"
           "Mesh { 4; -1.0;-1.0;0.0;, 1.0;-1.0;0.0;, 1.0;1.0;0.0;, -1.0;1.0;0.0;;\n"
           "4; 3;0,1,2;, 3;0,2,3;, 3;2,1,0;, 3;3,2,0;;\n"
           "MeshTextureCoords { 4; 0.0;1.0;, 1.0;1.0;, 1.0;0.0;, 0.0;0.0;; }\n"
           "MeshMaterialList { 1; 4; 0,0,0,0;; Material { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; "
           "} }\n"
           "}\n";
}

TEST(IrrlichtEngineDisplay, AModelDrawnWithBurningsVideoReadsBackInTheMiddle) {
    TempFolder folder;
    WorkingFolder cwd(folder.Path());
    WriteFile("square.x", SquareX());
    WriteFile("red.tga", TgaBytes(2, 2, 255, 0, 0));
    CIrrlichtEngine* engine = new CIrrlichtEngine();
    engine->StartWithDrivers({irr::video::EDT_BURNINGSVIDEO}, 64, 64);
    IMesh* mesh = engine->LoadMesh("square.x");
    ASSERT_NE(mesh, nullptr);
    IModel* model = mesh->CreateModel(0, 0, 0);
    ASSERT_NE(model, nullptr);
    model->SetSkin("red.tga", 0);
    engine->CreateCamera(kManual, 0, 0, -5);
    engine->DrawScene(nullptr);
    irr::video::IImage* shot = engine->Driver()->createScreenShot();
    ASSERT_NE(shot, nullptr);
    const irr::video::SColor middle = shot->getPixel(32, 32);
    const irr::video::SColor corner = shot->getPixel(2, 2);
    EXPECT_GT(middle.getRed(), 200u);
    EXPECT_LT(middle.getGreen(), 60u);
    EXPECT_NEAR(static_cast<int>(corner.getRed()), 200, 8);
    EXPECT_NEAR(static_cast<int>(corner.getGreen()), 200, 8);
    shot->drop();
    engine->Delete();
}

// DISPLAY set for a scope.
class DisplayVariable {
public:
    explicit DisplayVariable(const std::string& display) {
        const char* previous = std::getenv("DISPLAY");
        had_ = previous != nullptr;
        if (had_) previous_ = previous;
        setenv("DISPLAY", display.c_str(), 1);
    }
    ~DisplayVariable() {
        if (had_)
            setenv("DISPLAY", previous_.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }

private:
    bool had_ = false;
    std::string previous_;
};

// OpenGL fails after opening its display connection and closes it again. Were that
// the program's only connection, the server would reset and could drop Burning's
// Video's: the start holds a connection while it goes from one driver to the next.
// Each server is fresh, so nothing else of the program is connected to it.
TEST(IrrlichtEngineDisplay, WhenOpenGLCannotStartOnTheServerBurningsVideoDoes) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Without GLX, Irrlicht's OpenGL driver opens its connection and fails. Until it
        // is asked, the program has no other client on this server.
        testsupport::OwnXServer server(320, 240, {"-extension", "GLX"});
        ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
        DisplayVariable display(server.Display());
        CIrrlichtEngine* engine = new CIrrlichtEngine();
        engine->StartWindowed(64, 64);
        EXPECT_EQ(engine->Driver()->getDriverType(), irr::video::EDT_BURNINGSVIDEO);
        engine->Delete();
    }
}

}  // namespace
}  // namespace kove::test
