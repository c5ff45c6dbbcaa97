#include "kove/irrlicht/CIrrlichtEngine.h"

#include <gtest/gtest.h>

#include "IrrlichtFixtures.h"
#include "TempFolder.h"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>

namespace kove::test {
namespace {

// The window's title as X keeps it.
std::string WindowTitle(void* window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return "no display";
    char* name = nullptr;
    std::string title = "no name";
    if (XFetchName(display, reinterpret_cast<Window>(window), &name) && name) {
        title = name;
        XFree(name);
    }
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

}  // namespace
}  // namespace kove::test
