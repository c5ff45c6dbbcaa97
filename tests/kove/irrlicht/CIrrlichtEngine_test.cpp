/*
 * Exercises CIrrlichtEngine mostly through NullEngine, which comes already started at 320 x 240,
 * and through engines that are never started or whose start fails. The areas covered are starting,
 * media folders and path splitting, loading and removing meshes, cameras, lights, fonts, input
 * through the device, errors raised from the pump, teardown, and the operations that are
 * unsupported. Every error arrives as a CKovException, and Raised joins its message and call stack
 * with "|". Each check therefore pins both the text and the method that raised it, and the stack
 * ends in "<-" after that method's name.
 */
#include "kove/irrlicht/CIrrlichtEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "IrrlichtFixtures.h"
#include "TempFolder.h"
#include "kove/irrlicht/CIrrlichtCamera.h"
#include "kove/irrlicht/CIrrlichtFont.h"
#include "kove/irrlicht/IrrlichtEngineFactory.h"

namespace kove::test {
namespace {

using irr::core::vector3df;

// "message|callStack" of the CKovException the call raises.
std::string Raised(const std::function<void()>& call) {
    // Only CKovException is caught, so any other exception escapes and fails the test. A call that
    // returns normally gives "no exception", so an error that was expected but never came shows up
    // as a mismatch of that text.
    try {
        call();
    } catch (const CKovException& error) {
        return error.message + "|" + error.callStack;
    }
    return "no exception";
}

// An engine that was never started answers its queries with defaults: no font and a frame time of
// zero. Drawing a frame is refused because there is no device to draw with.
TEST(IrrlichtEngine, ANeverStartedEngineIsNotRunning) {
    I3DEngine* engine = NewIrrlichtEngine();
    EXPECT_FALSE(engine->IsRunning());
    EXPECT_EQ(engine->GetDefaultFont(), nullptr);
    EXPECT_EQ(engine->GetFrameTime(), 0.0f);
    // The call stack names the method that detected the state, DrawScene, followed by "<-".
    EXPECT_EQ(Raised([&] { engine->DrawScene(nullptr); }), "Engine not started|CIrrlichtEngine::DrawScene<-");
    engine->Delete();
}

TEST(IrrlichtEngine, StartingTwiceOrWithoutASizeIsAnError) {
    NullEngine engine;
    EXPECT_TRUE(engine->IsRunning());
    EXPECT_EQ(engine->GetWidth(), 320);
    EXPECT_EQ(engine->GetHeight(), 240);
    // StartWithDrivers reports its errors under StartWindowed's name, so the two share one
    // call-stack entry.
    EXPECT_EQ(Raised([&] { engine->StartWithDrivers({irr::video::EDT_NULL}, 320, 240); }),
              "Engine already started|CIrrlichtEngine::StartWindowed<-");
    CIrrlichtEngine* fresh = new CIrrlichtEngine();
    // A fresh engine is used so the check for a second start cannot answer first. A width of 0 is
    // refused before any driver is tried.
    EXPECT_EQ(Raised([&] { fresh->StartWithDrivers({irr::video::EDT_NULL}, 0, 240); }),
              "Invalid window size|CIrrlichtEngine::StartWindowed<-");
    fresh->Delete();
}

// A start that fails says why in Irrlicht's words, driver by driver; the engine stays
// unstarted and can be started afterwards.
TEST(IrrlichtEngine, AFailedStartSaysWhyForEachDriverTried) {
    // The old value is saved so it can be put back. An unset variable is told apart from an empty
    // one, so it is unset again afterwards rather than set to "".
    const char* const previous = std::getenv("DISPLAY");
    const std::string saved = previous ? previous : "";
    // Pointing DISPLAY at display :9999 makes Burning's Video fail while opening its connection,
    // and the message then quotes that name.
    setenv("DISPLAY", ":9999", 1);
    CIrrlichtEngine* engine = new CIrrlichtEngine();
    const std::string noDisplay =
        Raised([&] { engine->StartWithDrivers({irr::video::EDT_BURNINGSVIDEO}, 64, 64); });
    // Drivers this Irrlicht lacks are not tried, so they have nothing to say.
    const std::string noDriver =
        Raised([&] { engine->StartWithDrivers({irr::video::EDT_DIRECT3D9}, 64, 64); });
    // DISPLAY is restored before the checks, so the null-driver start below and every later test
    // see the caller's value.
    if (previous)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");

    // rfind with position 0 is a prefix test. The message begins with the headline, then one line
    // for each driver tried, led by that driver's name.
    EXPECT_EQ(noDisplay.rfind("No Irrlicht video driver could be started\nBurning's Video: ", 0), 0u)
        << noDisplay;
    EXPECT_NE(noDisplay.find("Could not open display: :9999"), std::string::npos) << noDisplay;
    // Everything from the first "|" on is the call stack, so the driver lines carry no "|" of
    // their own.
    EXPECT_EQ(noDisplay.substr(noDisplay.find('|')), "|CIrrlichtEngine::StartWindowed<-");
    // When no driver was tried, the message is the headline alone, with no driver lines after it.
    EXPECT_EQ(noDriver, "No Irrlicht video driver could be started|CIrrlichtEngine::StartWindowed<-");
    EXPECT_FALSE(engine->IsRunning());
    // The failed starts left nothing behind that blocks a start: the same engine now starts on the
    // null driver.
    engine->StartWithDrivers({irr::video::EDT_NULL}, 64, 64);
    EXPECT_TRUE(engine->IsRunning());
    engine->Delete();
}

// AddMediaFolder appends a backslash when the name lacks one and keeps duplicate entries. Only the
// end of the name changes, so the inner separator of "other\\models" stays.
TEST(IrrlichtEngine, MediaFoldersEndInABackslash) {
    CIrrlichtEngine* engine = new CIrrlichtEngine();
    engine->AddMediaFolder("media");
    engine->AddMediaFolder("media\\");
    engine->AddMediaFolder("other\\models");
    EXPECT_EQ(engine->MediaFolders(), (std::list<std::string>{"media\\", "media\\", "other\\models\\"}));
    // The argument is given the same trailing backslash before matching, so "media" finds
    // "media\\". Only one of the two equal entries goes. A folder not in the list gives false.
    EXPECT_TRUE(engine->RemoveMediaFolder("media"));
    EXPECT_EQ(engine->MediaFolders(), (std::list<std::string>{"media\\", "other\\models\\"}));
    EXPECT_FALSE(engine->RemoveMediaFolder("nowhere"));
    engine->ClearMediaFolders();
    EXPECT_TRUE(engine->MediaFolders().empty());
    engine->Delete();
}

// FindMediaFile first tries the name as given, relative to the working folder. It then tries each
// media folder in the order the folders were added and answers with the folder joined to the name,
// or an empty string if nothing matches.
TEST(IrrlichtEngine, MediaSearchTriesTheNameThenTheFoldersInOrder) {
    TempFolder folder;
    WorkingFolder cwd(folder.Path());
    folder.Write("here.x");
    folder.Write("a/both.x");
    folder.Write("b/both.x");
    folder.Write("b/only.x");
    folder.Write("a/here.x");
    CIrrlichtEngine* engine = new CIrrlichtEngine();
    engine->AddMediaFolder("a");
    engine->AddMediaFolder("b\\");
    struct SCase {
        const char* name;
        const char* expected;
    };
    // "here.x" exists both at the top and in a, and the top wins. "both.x" is in a and b, and a
    // wins because it was added first. "b\\only.x" already names its folder and comes back
    // unchanged.
    const SCase cases[] = {{"here.x", "here.x"},
                           {"both.x", "a\\both.x"},
                           {"only.x", "b\\only.x"},
                           {"missing.x", ""},
                           {"b\\only.x", "b\\only.x"}};
    for (const SCase& c : cases)
        EXPECT_EQ(engine->FindMediaFile(c.name), c.expected) << c.name;
    engine->Delete();
}

// The folder runs up to and including the last slash, backslash or colon. The extension starts at
// the last dot after that point and keeps the dot, and the base name is what lies between. Tracing
// "a\\b.c\\d.e.f": the last separator follows "c", giving the folder "a\\b.c\\". The last dot of
// "d.e.f" then gives ".f", leaving "d.e" as the base. A dot inside the folder, as in
// "my.media\\ogre", never yields an extension.
TEST(IrrlichtEngine, PathsSplitIntoFolderBaseNameAndExtension) {
    struct SCase {
        const char* path;
        const char* folder;
        const char* base;
        const char* extension;
    };
    const SCase cases[] = {
        {"media\\levels\\arena.pk3", "media\\levels\\", "arena", ".pk3"},
        {"ogre.md2", "", "ogre", ".md2"},
        {"C:level.pk3", "C:", "level", ".pk3"},
        {"my.media\\ogre", "my.media\\", "ogre", ""},
        {"noextension", "", "noextension", ""},
        {"a\\b.c\\d.e.f", "a\\b.c\\", "d.e", ".f"},
        {"folder\\", "folder\\", "", ""},
        // Folders written with slashes, or with both kinds.
        {"media/models/ogre.md2", "media/models/", "ogre", ".md2"},
        {"media\\models/ogre.md2", "media\\models/", "ogre", ".md2"},
        {"media/models\\ogre.md2", "media/models\\", "ogre", ".md2"},
        {"my.media/ogre", "my.media/", "ogre", ""},
        {"C:/level.pk3", "C:/", "level", ".pk3"},
    };
    for (const SCase& c : cases) {
        std::string folder, base, extension;
        SplitMediaPath(c.path, folder, base, extension);
        EXPECT_EQ(folder, c.folder) << c.path;
        EXPECT_EQ(base, c.base) << c.path;
        EXPECT_EQ(extension, c.extension) << c.path;
    }
}

// LoadMesh answers null both when no file is found and when the file cannot be read as a mesh,
// rather than raising.
TEST(IrrlichtEngine, LoadMeshGivesNullForFilesNotFoundOrNotReadable) {
    TempFolder folder;
    WorkingFolder cwd(folder.Path());
    WriteFile("LEVEL.PK3", Quake3ArchiveBytes("LEVEL"));
    WriteFile("ogre.md2", Md2Bytes());
    NullEngine engine;
    EXPECT_EQ(engine->LoadMesh("missing.md2"), nullptr);
    // The archive test is exact: in capitals it is read as a mesh file, which it is not.
    EXPECT_EQ(engine->LoadMesh("LEVEL.PK3"), nullptr);
    IMesh* mesh = engine->LoadMesh("ogre.md2");
    ASSERT_NE(mesh, nullptr);
    engine->RemoveMesh(mesh);
    // The first RemoveMesh took the mesh out of the engine's list, so a second removal of the same
    // pointer is reported as not found.
    EXPECT_EQ(Raised([&] { engine->RemoveMesh(mesh); }), "Mesh not found|CIrrlichtEngine::RemoveMesh<-");
}

// A manual camera at the origin looks along +z, with its target 100 units ahead.
TEST(IrrlichtEngine, CamerasOfEachTypeAndTheInvalidOne) {
    NullEngine engine;
    ICamera* manual = engine->CreateCamera(kManual, 0, 0, 0);
    auto* node = dynamic_cast<CIrrlichtCamera*>(manual)->CameraNode();
    EXPECT_EQ(node->getTarget(), vector3df(0, 0, 100));
    EXPECT_FLOAT_EQ(node->getFOV(), 0.92397058f);
    // Each new camera is placed at the given coordinates and becomes the scene's active camera at
    // once.
    for (int type : {kFPS, kOrbit}) {
        ICamera* camera = engine->CreateCamera(type, 1, 2, 3);
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera->GetType(), type);
        EXPECT_EQ(dynamic_cast<CIrrlichtCamera*>(camera)->CameraNode()->getPosition(), vector3df(1, 2, 3));
        EXPECT_EQ(engine.Scene()->getActiveCamera(), dynamic_cast<CIrrlichtCamera*>(camera)->CameraNode());
    }
    // Types 3 and -1 are both refused with the same message, and no camera is made.
    EXPECT_EQ(Raised([&] { engine->CreateCamera(3, 0, 0, 0); }),
              "Invalid camera type|CIrrlichtEngine::CreateCamera<-");
    EXPECT_EQ(Raised([&] { engine->CreateCamera(-1, 0, 0, 0); }),
              "Invalid camera type|CIrrlichtEngine::CreateCamera<-");
}

// After the last camera goes, the scene has no active camera and the root has no children, so
// every camera's node has been removed from the scene. A frame drawn then still succeeds.
TEST(IrrlichtEngine, RemovingTheActiveCameraHandsTheSceneToTheLastCameraLeft) {
    NullEngine engine;
    auto* first = dynamic_cast<CIrrlichtCamera*>(engine->CreateCamera(kManual, 0, 0, 0));
    auto* second = dynamic_cast<CIrrlichtCamera*>(engine->CreateCamera(kManual, 0, 0, 0));
    auto* third = dynamic_cast<CIrrlichtCamera*>(engine->CreateCamera(kManual, 0, 0, 0));
    irr::scene::ISceneManager* scene = engine.Scene();
    ASSERT_EQ(scene->getActiveCamera(), third->CameraNode());
    engine->RemoveCamera(first);  // not the active one: removed once, the scene untouched
    EXPECT_EQ(scene->getActiveCamera(), third->CameraNode());
    engine->RemoveCamera(third);
    EXPECT_EQ(scene->getActiveCamera(), second->CameraNode());
    engine->DrawScene(nullptr);
    engine->RemoveCamera(second);
    EXPECT_EQ(scene->getActiveCamera(), nullptr);
    EXPECT_TRUE(scene->getRootSceneNode()->getChildren().empty());
    engine->DrawScene(nullptr);

    NullEngine other;
    // The camera of another engine is not in this engine's list, so removing it raises instead of
    // touching a node of another scene.
    ICamera* foreign = other->CreateCamera(kManual, 0, 0, 0);
    EXPECT_EQ(Raised([&] { engine->RemoveCamera(foreign); }),
              "Camera not found|CIrrlichtEngine::RemoveCamera<-");
}

// DrawScene makes the given camera active and draws through it. With nullptr, it picks the first
// camera still in the engine's list, not whichever camera is active: after the third, nullptr
// gives the first. The final case with the second camera shows the choice is made again every
// frame.
TEST(IrrlichtEngine, AFrameIsDrawnThroughTheCameraGivenOrElseTheFirstOne) {
    NullEngine engine;
    NullEngine other;
    ICamera* foreign = other->CreateCamera(kManual, 0, 0, 0);
    EXPECT_NO_THROW(engine->DrawScene(nullptr)) << "no camera at all";
    auto* first = dynamic_cast<CIrrlichtCamera*>(engine->CreateCamera(kManual, 0, 0, 0));
    auto* second = dynamic_cast<CIrrlichtCamera*>(engine->CreateCamera(kFPS, 0, 0, 0));
    auto* third = dynamic_cast<CIrrlichtCamera*>(engine->CreateCamera(kManual, 0, 0, 0));
    irr::scene::ISceneManager* scene = engine.Scene();
    struct SCase {
        ICamera* given;
        CIrrlichtCamera* drawing;
    };
    const SCase cases[] = {
        {first, first}, {second, second}, {third, third}, {nullptr, first}, {second, second}};
    for (const SCase& c : cases) {
        engine->DrawScene(c.given);
        EXPECT_EQ(scene->getActiveCamera(), c.drawing->CameraNode());
    }
    // DrawScene checks that the given camera belongs to the engine before drawing, so a camera of
    // another engine is refused.
    EXPECT_EQ(Raised([&] { engine->DrawScene(foreign); }), "Camera not found|CIrrlichtEngine::DrawScene<-");
    engine->RemoveCamera(first);
    // A camera that has been removed is treated like a stranger.
    EXPECT_EQ(Raised([&] { engine->DrawScene(first); }), "Camera not found|CIrrlichtEngine::DrawScene<-");
    engine->DrawScene(nullptr);
    // With the first camera removed, nullptr now chooses the second, since it leads what is left
    // of the list.
    EXPECT_EQ(scene->getActiveCamera(), second->CameraNode()) << "the first camera left";
}

// Every Remove method refuses null with its own message before looking the object up. An object
// made by another engine, whether a light or that engine's default font, is then reported as not
// found.
TEST(IrrlichtEngine, RemoveOperationsRefuseNullAndStrangers) {
    NullEngine engine;
    NullEngine other;
    struct SCase {
        std::function<void()> call;
        const char* expected;
    };
    const SCase cases[] = {
        {[&] { engine->RemoveMesh(nullptr); }, "Attempt to remove null mesh|CIrrlichtEngine::RemoveMesh<-"},
        {[&] { engine->RemoveCamera(nullptr); },
         "Attempt to remove null camera|CIrrlichtEngine::RemoveCamera<-"},
        {[&] { engine->RemoveLight(nullptr); },
         "Attempt to remove null light|CIrrlichtEngine::RemoveLight<-"},
        {[&] { engine->RemoveFont(nullptr); }, "Attempt to remove null font|CIrrlichtEngine::RemoveFont<-"},
        {[&] { engine->RemoveLight(other->CreatePointLight(0, 0, 0, 1, 1, 1, 10)); },
         "Light not found|CIrrlichtEngine::RemoveLight<-"},
        {[&] { engine->RemoveFont(other->GetDefaultFont()); },
         "Font not found|CIrrlichtEngine::RemoveFont<-"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Raised(c.call), c.expected);
}

// A point light reports type 1 and adds a light node under the root, last among its children. The
// one colour becomes both the diffuse and the specular colour, and the last argument becomes the
// node's radius.
TEST(IrrlichtEngine, LightsAndAmbientLight) {
    NullEngine engine;
    ILight* light = engine->CreatePointLight(1, 2, 3, 0.5f, 0.25f, 1.0f, 70.0f);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->GetType(), 1);
    EXPECT_FLOAT_EQ(light->GetY(), 2.0f);
    auto* node = static_cast<irr::scene::ILightSceneNode*>(
        *engine.Scene()->getRootSceneNode()->getChildren().getLast());
    EXPECT_FLOAT_EQ(node->getRadius(), 70.0f);
    EXPECT_FLOAT_EQ(node->getLightData().DiffuseColor.r, 0.5f);
    EXPECT_FLOAT_EQ(node->getLightData().SpecularColor.g, 0.25f);
    engine->SetAmbientLight(0.1f, 0.2f, 0.3f);
    EXPECT_FLOAT_EQ(engine.Scene()->getAmbientLight().b, 0.3f);
    engine->RemoveLight(light);
    EXPECT_TRUE(engine.Scene()->getRootSceneNode()->getChildren().empty());
}

// Font::Draw only queues a request, and DrawScene flushes the queue. A request with a bad
// alignment makes DrawScene raise once the frame is finished, and the queue is empty afterwards.
// The next frame therefore draws cleanly.
TEST(IrrlichtEngine, ABadAlignmentFinishesTheFrameAndLaterFramesAreClean) {
    NullEngine engine;
    IFont* font = engine->GetDefaultFont();
    ASSERT_NE(font, nullptr);
    // The width of "wide text" exceeding its height shows the default font measures through a real
    // glyph set.
    EXPECT_GT(font->MeasureTextWidth("wide text"), font->MeasureTextHeight("wide text"));
    font->Draw("bad", 0, 0, 0xFFFFFFFF, 3, kTop);
    font->Draw("good", 0, 0, 0xFFFFFFFF, kLeft, kTop);
    EXPECT_EQ(Raised([&] { engine->DrawScene(nullptr); }),
              "Invalid horizontal alignment|CIrrlichtEngine::DrawScene<-");
    EXPECT_TRUE(static_cast<CIrrlichtFont*>(font)->DrawRequests().empty());
    EXPECT_EQ(Raised([&] { engine->DrawScene(nullptr); }), "no exception");
}

// Removing the default font clears GetDefaultFont, and frames go on drawing without it.
TEST(IrrlichtEngine, DefaultFontCanBeRemoved) {
    NullEngine engine;
    engine->RemoveFont(engine->GetDefaultFont());
    EXPECT_EQ(engine->GetDefaultFont(), nullptr);
    engine->DrawScene(nullptr);
}

// Events posted to the device reach the engine's receiver. A press makes KeyHit true exactly once
// while KeyHeld stays true until the release. Code 1000 is outside the key table and simply
// answers false.
TEST(IrrlichtEngine, KeyAndMouseStatesFromEventsThroughTheDevice) {
    NullEngine engine;
    irr::SEvent key{};
    key.EventType = irr::EET_KEY_INPUT_EVENT;
    key.KeyInput.Key = irr::KEY_KEY_W;
    key.KeyInput.PressedDown = true;
    engine->Device()->postEventFromUser(key);
    EXPECT_TRUE(engine->KeyHit(kKeyW));
    EXPECT_FALSE(engine->KeyHit(kKeyW));
    EXPECT_TRUE(engine->KeyHeld(kKeyW));
    key.KeyInput.PressedDown = false;
    engine->Device()->postEventFromUser(key);
    EXPECT_FALSE(engine->KeyHeld(kKeyW));
    EXPECT_FALSE(engine->KeyHit(1000));

    irr::SEvent wheel{};
    wheel.EventType = irr::EET_MOUSE_INPUT_EVENT;
    wheel.MouseInput.Event = irr::EMIE_MOUSE_WHEEL;
    // The wheel steps add up: 1 + 1 - 1 = 1. GetMouseWheelMovement returns what has built up since
    // the last read and resets it to 0, while GetMouseWheel keeps the running total.
    for (float step : {1.0f, 1.0f, -1.0f}) {
        wheel.MouseInput.Wheel = step;
        engine->Device()->postEventFromUser(wheel);
    }
    EXPECT_FLOAT_EQ(engine->GetMouseWheelMovement(), 1.0f);
    EXPECT_FLOAT_EQ(engine->GetMouseWheelMovement(), 0.0f);
    EXPECT_FLOAT_EQ(engine->GetMouseWheel(), 1.0f);

    // The field is set directly so the read can be checked: it returns the movement once, then 0.
    engine->Receiver().mouseMovementX = 7;
    EXPECT_EQ(engine->GetMouseMovementX(), 7);
    EXPECT_EQ(engine->GetMouseMovementX(), 0);
}

// With capture on and no cursor control, a mouse move cannot put the cursor back. The receiver
// keeps the error instead of throwing inside Irrlicht's pump, and IsRunning raises it afterwards.
// The error is taken only once, so the next IsRunning runs, and only Stop turns it false.
TEST(IrrlichtEngine, AnErrorMetInsideThePumpIsRaisedByIsRunning) {
    NullEngine engine;
    engine->Receiver().cursorControl = nullptr;
    engine->Receiver().mouseCaptured = true;
    irr::SEvent move{};
    move.EventType = irr::EET_MOUSE_INPUT_EVENT;
    move.MouseInput.Event = irr::EMIE_MOUSE_MOVED;
    move.MouseInput.X = 50;
    engine->Device()->postEventFromUser(move);
    EXPECT_EQ(Raised([&] { engine->IsRunning(); }),
              "Attempt to capture mouse without initialising event receiver|CIrrlichtEngine::IsRunning<-");
    EXPECT_TRUE(engine->IsRunning());
    engine->Stop();
    EXPECT_FALSE(engine->IsRunning());
}

// The root and the device are grabbed so both outlive Delete and can be inspected. The camera, the
// light and the model make three children of the root, and Delete takes every one of them away.
// The test then drops the references it took.
TEST(IrrlichtEngine, DeleteRemovesEveryNodeOfTheEngine) {
    TempFolder folder;
    WorkingFolder cwd(folder.Path());
    WriteFile("ogre.md2", Md2Bytes());
    CIrrlichtEngine* engine = new CIrrlichtEngine();
    engine->StartWithDrivers({irr::video::EDT_NULL}, 64, 64);
    irr::scene::ISceneNode* root = engine->SceneManager()->getRootSceneNode();
    root->grab();
    engine->CreateCamera(kManual, 0, 0, 0);
    engine->CreatePointLight(0, 0, 0, 1, 1, 1, 10);
    engine->LoadMesh("ogre.md2")->CreateModel(0, 0, 0);
    EXPECT_EQ(root->getChildren().size(), 3u);
    engine->Device()->grab();
    irr::IrrlichtDevice* device = engine->Device();
    engine->Delete();
    EXPECT_TRUE(root->getChildren().empty());
    root->drop();
    device->drop();
}

// Each unsupported call prints the error box text to stderr and exits with code 255. EXPECT_EXIT
// runs each call in a child process and matches stderr against the text as a regular expression,
// so only the beginning of the location line is pinned.
TEST(IrrlichtEngineDeathTest, UnsupportedOperationsShowTheBoxAndExit) {
    struct SCase {
        std::function<void(I3DEngine*)> call;
        const char* message;
    };
    const SCase cases[] = {
        {[](I3DEngine* e) { e->StartFullscreen(640, 480); }, "Fullscreen not supported for Irrlicht devices"},
        {[](I3DEngine* e) { e->AnyKeyHit(); }, "AnyKey is not supported for Irrlicht devices"},
        {[](I3DEngine* e) { e->AnyKeyHeld(); }, "AnyKey is not supported for Irrlicht devices"},
        {[](I3DEngine* e) { e->CreateSprite("a.png", 0, 0, 0); },
         "Sprites are not supported for Irrlicht devices"},
        {[](I3DEngine* e) { e->RemoveSprite(nullptr); }, "Sprites are not supported for Irrlicht devices"},
    };
    for (const SCase& c : cases) {
        EXPECT_EXIT(
            {
                I3DEngine* engine = NewIrrlichtEngine();
                c.call(engine);
            },
            testing::ExitedWithCode(255),
            std::string("Kov-Engine Error\n") + c.message + "\nIn CIrrlichtEngine.cpp at line");
    }
}

}  // namespace
}  // namespace kove::test
