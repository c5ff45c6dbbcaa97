// The Vantro engine on the null graphics adapter: starts, the frame, meshes,
// cameras, lights, sprites and fonts, and the factory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EngineTestKit.h"
#include "InChild.h"
#include "NodeTestUtil.h"
#include "kove/EngineType.h"
#include "kove/vantro/CVRNCamera.h"
#include "kove/vantro/CVRNEngine.h"
#include "kove/vantro/CVRNFont.h"
#include "kove/vantro/CVRNMesh.h"
#include "plat/gfx/ContextChanges.h"
#include "plat/gfx/GfxCommon.h"
#include "vrn/engine/ICamera.h"
#include "vrn/render/IMeshManager.h"

namespace {

namespace gfx = plat::gfx;
using kove::CVRNEngine;
using kove::test::Column;
using kove::test::RaisesKov;
using kove::test::VectorNear;
using vrn::CVector3;
using vrn::SDisplayModeProfile;

// Single-precision pi, used only to turn the degrees in the camera expectations into radians.
constexpr float kPi = 3.1415927f;

// ---- Mode choice ----

SDisplayModeProfile Mode(unsigned w, unsigned h, int format = vrn::kFormatX8R8G8B8,
                         int type = vrn::kDeviceHardware, unsigned textures = vrn::kFormatA8R8G8B8) {
    // With its defaults (a hardware device, the 32-bit X8R8G8B8 format, A8R8G8B8 texture formats),
    // a bare Mode(w, h) qualifies. Each disqualifying row overrides exactly one argument.
    SDisplayModeProfile p;
    p.deviceType = type;
    p.mode = {w, h, format};
    p.textureFormats = textures;
    return p;
}

// Each row gives the profiles, the size asked for and the expected index into the profiles, or -1
// when no profile qualifies. Worked for "nearest area": 1920 x 1080 is 2,073,600; 1600 x 1200 is
// 1,920,000, which is 153,600 off; 2048 x 1080 is 2,211,840, which is 138,240 off; so the answer
// is index 1. In both tie rows every candidate is equally far from the area asked for, so index 0
// wins.
TEST(ChooseDisplayMode, TakesTheNearestAreaAmongHardware32BitModesWithTextures) {
    struct Case {
        const char* what;
        std::vector<SDisplayModeProfile> profiles;
        int width, height;
        int expected;
    };
    const std::vector<Case> cases = {
        {"exact match", {Mode(1920, 1200), Mode(1920, 1080)}, 1920, 1080, 1},
        {"nearest area", {Mode(1600, 1200), Mode(2048, 1080)}, 1920, 1080, 1},
        {"ties keep the earlier", {Mode(1000, 1000), Mode(500, 2000), Mode(2000, 500)}, 1000, 1000, 0},
        {"ties keep the earlier, larger first", {Mode(1100, 1000), Mode(900, 1000)}, 1000, 1000, 0},
        {"only 16-bit",
         {Mode(1920, 1080, vrn::kFormatR5G6B5), Mode(800, 600, vrn::kFormatX1R5G5B5)},
         1920,
         1080,
         -1},
        {"only reference", {Mode(1920, 1080, vrn::kFormatX8R8G8B8, vrn::kDeviceReference)}, 1920, 1080, -1},
        {"no texture formats",
         {Mode(1920, 1080, vrn::kFormatX8R8G8B8, vrn::kDeviceHardware, 0)},
         1920,
         1080,
         -1},
        {"skips the unqualified", {Mode(1920, 1080, vrn::kFormatR5G6B5), Mode(640, 480)}, 1920, 1080, 1},
        {"24-bit does not count", {Mode(1920, 1080, vrn::kFormatR8G8B8)}, 1920, 1080, -1},
        {"A8R8G8B8 counts", {Mode(800, 600, vrn::kFormatA8R8G8B8)}, 1920, 1080, 0},
        {"none", {}, 1920, 1080, -1},
        // 50000 x 50000 does not fit 32 bits: the larger mode is still the nearer.
        {"areas past 32 bits", {Mode(1920, 1080), Mode(4096, 2160)}, 50000, 50000, 1},
    };
    // The row's name is streamed so that a failing expectation says which row it was. Worked for
    // the last row: 4096 x 2160 is 8,847,360, far nearer to 2,500,000,000 than 2,073,600 is.
    for (const Case& c : cases)
        EXPECT_EQ(kove::ChooseDisplayMode(c.profiles, c.width, c.height), c.expected) << c.what;
}

// ---- The engine on the null adapter ----

class VRNEngine : public testing::Test {
protected:
    // inGame_ is built from KOVE_GAME_DIR, the same folder from which ShaderFolder copies the
    // game's shader files. It is a member so that it lasts for the whole test.
    VRNEngine() : inGame_(KOVE_GAME_DIR) {}

    void SetUp() override {
        // The legacy flag is global. It is cleared here and again in TearDown so that a
        // parameterised case or the factory test cannot carry it into another test.
        kove::gLegacyDevice = false;
        media_.Write("cube.x", kove::enginetest::CubeX("skin.png"));
        media_.SolidPng("skin.png", 4, 4, 0xFF0000);
        media_.Write("broken.x", "xof 0303txt 0032\nMesh {");
    }
    void TearDown() override {
        // Both engines are destroyed before the leak check so that everything they hold is
        // released first. The check reads only script_, so objects of the second engine, which
        // uses otherScript_, are not counted here.
        engine_.reset();
        other_.reset();
        EXPECT_EQ(script_->liveObjects, 0u) << "a graphics object was left";
        kove::gLegacyDevice = false;
    }

    kove::SEngineParts Parts(std::shared_ptr<gfx::NullScript> script,
                             kove::enginetest::ScriptedWindow** window) {
        // Parts gives the engine the three factories it calls when it starts: a render device on
        // the given script, a window written back through the caller's pointer, and a timer that
        // reads now_.
        kove::SEngineParts parts;
        parts.makeRenderDevice = [this, script] {
            vrn::CRenderDeviceDX* device = kove::enginetest::NullRenderDevice(script, &placement_);
            // device_ is recorded only for the main engine, so tests can reach its mesh manager.
            // The second engine's device is not kept.
            if (script == script_) device_ = device;
            return device;
        };
        parts.makeWindow = [window](const std::string& title, vrn::CInputReceiver* input,
                                    vrn::IEventReceiver*, int w, int h) {
            // The window pointer is written only when the engine really makes a window. A
            // full-screen start that finds no mode therefore leaves window_ null.
            auto* made = new kove::enginetest::ScriptedWindow(w, h, input);
            made->caption = title;
            *window = made;
            return made;
        };
        // The timer holds a pointer to now_, so a test moves the clock by assigning now_ before a
        // frame.
        parts.makeTimer = [this] { return new kove::enginetest::SettableTimer(&now_); };
        return parts;
    }
    // Make builds the engine without starting it. Full-screen starts and the before-start checks
    // begin from here.
    void Make() { engine_ = std::make_unique<CVRNEngine>(Parts(script_, &window_)); }
    void StartWindowed(int w = 640, int h = 480) {
        // The client size is set on placement_ before the engine exists, because the device
        // factory hands placement_ to NullRenderDevice.
        placement_.clientWidth = w;
        placement_.clientHeight = h;
        Make();
        engine_->StartWindowed(w, h);
        // The media folder is added after the start, because AddMediaFolder raises "Engine not
        // started" before one.
        engine_->AddMediaFolder(media_.SystemPath());
    }
    // A second started engine on its own adapter.
    void StartOther() {
        // The second engine has its own script and window, so its calls and objects never show up
        // in script_. Tests use it to make objects foreign to engine_.
        other_ = std::make_unique<CVRNEngine>(Parts(otherScript_, &otherWindow_));
        other_->StartWindowed(640, 480);
        other_->AddMediaFolder(media_.SystemPath());
    }
    // Calls counts every call of op the null adapter has recorded on script_ so far.
    std::size_t Calls(const std::string& op) const { return script_->Count(op); }
    const gfx::NullCall* LastCall(const std::string& op) const {
        // The search runs from the newest call, so LastCall returns the most recent call of op, or
        // null if op was never made.
        for (auto it = script_->calls.rbegin(); it != script_->calls.rend(); ++it)
            if (it->op == op) return &*it;
        return nullptr;
    }
    std::array<float, 16> ViewProjection() const {
        // This is the view-projection constant of the last draw. at() throws when the draw has
        // none, and callers make sure a draw exists first.
        return script_->draws.back().constants.at("ViewProjMatrix");
    }

    kove::enginetest::InFolder inGame_;
    kove::enginetest::MediaFolder media_;
    // script_ is shared with the device factory. Tests set failures, modes, the desktop and the
    // lost state on it, and read back calls, draws, presents and liveObjects.
    std::shared_ptr<gfx::NullScript> script_ = std::make_shared<gfx::NullScript>();
    std::shared_ptr<gfx::NullScript> otherScript_ = std::make_shared<gfx::NullScript>();
    kove::enginetest::ScriptedPlacement placement_;
    // now_ is in seconds and starts at 0, so the first GetFrameTime after a start measures from 0.
    float now_ = 0.0f;
    vrn::CRenderDeviceDX* device_ = nullptr;  // owned by engine_
    kove::enginetest::ScriptedWindow* window_ = nullptr;
    kove::enginetest::ScriptedWindow* otherWindow_ = nullptr;
    std::unique_ptr<CVRNEngine> engine_;
    std::unique_ptr<CVRNEngine> other_;
};

// A windowed start uses the engine's default caption and the size asked for, shows the window, and
// makes a default font. Stop only ends the running state.
TEST_F(VRNEngine, AWindowedStartMakesTheWindowDeviceAndDefaultFont) {
    StartWindowed(320, 200);
    ASSERT_NE(window_, nullptr);
    EXPECT_EQ(window_->caption, "Kov-Engine (Kov-Vantro)");
    EXPECT_EQ(window_->width, 320);
    EXPECT_TRUE(window_->shown);
    EXPECT_EQ(engine_->GetWidth(), 320);
    EXPECT_EQ(engine_->GetHeight(), 200);
    EXPECT_EQ(engine_->GetWindowHandle(), window_);
    EXPECT_NE(engine_->GetDefaultFont(), nullptr);
    EXPECT_TRUE(engine_->IsRunning());
    engine_->SetWindowCaption("Zimblo");
    EXPECT_EQ(window_->caption, "Zimblo");
    engine_->Stop();
    EXPECT_FALSE(engine_->IsRunning());
    // The window, and the graphics context on it, stay until the engine goes.
    EXPECT_FALSE(window_->closed);
    // Drawing after Stop does not raise, because the device on the window is still there.
    EXPECT_NO_THROW(engine_->DrawScene(nullptr));
    // A second start is refused even after Stop.
    RaisesKov([&] { engine_->StartWindowed(320, 200); }, "Engine already started",
              "CVRNEngine::StartWindowed<-");
}

// A full-screen start answers with a bool rather than raising. The engine takes the null adapter's
// nearest qualifying mode, and the window it makes is 600 x 400 whatever the mode.
TEST_F(VRNEngine, AFullScreenStartUsesTheNearestModeBehindASmallWindow) {
    Make();
    ASSERT_TRUE(engine_->StartFullscreen(1920, 1080));  // the null adapter's largest is 1024 x 768
    EXPECT_EQ(window_->width, 600);
    EXPECT_EQ(window_->height, 400);
    EXPECT_EQ(engine_->GetWidth(), 1024);
    EXPECT_EQ(engine_->GetHeight(), 768);
    EXPECT_TRUE(engine_->IsRunning());
}

// With the modes a scaled full screen offers, the game's 1920 x 1080 is there on every
// desktop, so the back buffer has the size asked for whatever the desktop's own.
TEST_F(VRNEngine, AFullScreenStartGetsTheSizeAskedForOnEveryDesktop) {
    // Each row is a desktop size and a back-buffer size asked for. A row whose desktop is smaller
    // than the size asked for must still get that size.
    struct Case {
        std::uint32_t desktopWidth, desktopHeight;
        int width, height;  // asked for
    };
    const Case cases[] = {
        {800, 600, 1920, 1080},   {1280, 720, 1920, 1080}, {1366, 768, 1920, 1080},  {1920, 1080, 1920, 1080},
        {2560, 1440, 1920, 1080}, {800, 600, 1366, 768},   {2560, 1440, 2560, 1440}, {1280, 720, 1280, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " on a " +
                     std::to_string(c.desktopWidth) + " x " + std::to_string(c.desktopHeight) + " desktop");
        // The adapter's desktop and mode list are replaced by the scaled list built from that
        // desktop, and only then is a fresh engine made to read them.
        script_->desktop = {c.desktopWidth, c.desktopHeight, 60, gfx::kFmtX8R8G8B8};
        script_->modes = gfx::detail::ScaledFullScreenModes({script_->desktop}, script_->desktop);
        Make();
        ASSERT_TRUE(engine_->StartFullscreen(c.width, c.height));
        EXPECT_EQ(engine_->GetWidth(), c.width);
        EXPECT_EQ(engine_->GetHeight(), c.height);
        // Each round's engine is destroyed and checked for leaks, so the next Make starts from an
        // adapter with nothing alive.
        engine_.reset();
        EXPECT_EQ(script_->liveObjects, 0u);
    }
}

TEST_F(VRNEngine, AFullScreenStartWithoutAModeMakesNothingAndCanBeFollowedByAnother) {
    // The adapter's only mode is 16-bit, which ChooseDisplayMode rejects, as its "only 16-bit" row
    // shows.
    script_->modes = {{640, 480, 60, gfx::kFmtR5G6B5}};
    Make();
    EXPECT_FALSE(engine_->StartFullscreen(1920, 1080));
    // No window is made at all when no mode qualifies.
    EXPECT_EQ(window_, nullptr);
    EXPECT_FALSE(engine_->IsRunning());
    EXPECT_EQ(script_->liveObjects, 0u);
    // A refused full-screen start does not spoil the engine: a windowed start afterwards succeeds.
    engine_->StartWindowed(640, 480);
    EXPECT_TRUE(engine_->IsRunning());
}

TEST_F(VRNEngine, AStartTheDeviceRefusesLeavesNothingHalfMade) {
    Make();
    // Fail is called without a count before each refused start. The start at the end succeeds
    // without the failures being cleared.
    script_->Fail(gfx::NullOp::CreateDevice, gfx::kErrNotAvailable);
    // Here the full-screen start reports the refusal by returning false, while the windowed start
    // below raises.
    EXPECT_FALSE(engine_->StartFullscreen(1024, 768));
    EXPECT_EQ(script_->liveObjects, 0u);
    EXPECT_FALSE(engine_->IsRunning());
    EXPECT_EQ(engine_->GetDefaultFont(), nullptr);

    script_->Fail(gfx::NullOp::CreateDevice, gfx::kErrNotAvailable);
    EXPECT_TRUE(RaisesKov([&] { engine_->StartWindowed(640, 480); }, "Cannot start the render device",
                          "CVRNEngine::StartWindowed<-"));
    EXPECT_EQ(script_->liveObjects, 0u);
    EXPECT_FALSE(engine_->IsRunning());
    // After a failed start the engine still counts as not started, so loads are refused.
    EXPECT_TRUE(
        RaisesKov([&] { engine_->LoadMesh("cube.x"); }, "Engine not started", "CVRNEngine::LoadMesh<-"));

    engine_->StartWindowed(640, 480);  // a later start works
    EXPECT_TRUE(engine_->IsRunning());
}

TEST_F(VRNEngine, BeforeAStartOperationsRaiseAndQueriesAnswerNothing) {
    Make();
    // Each entry names a method, so the expected call stack is built from the name, as
    // "CVRNEngine::LoadMesh<-".
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"AddMediaFolder", [&] { engine_->AddMediaFolder("x"); }},
        {"RemoveMediaFolder", [&] { engine_->RemoveMediaFolder("x"); }},
        {"ClearMediaFolders", [&] { engine_->ClearMediaFolders(); }},
        {"LoadMesh", [&] { engine_->LoadMesh("cube.x"); }},
        {"RemoveMesh", [&] { engine_->RemoveMesh(nullptr); }},
        {"CreateCamera", [&] { engine_->CreateCamera(0, 0, 0, 0); }},
        {"RemoveCamera", [&] { engine_->RemoveCamera(nullptr); }},
        {"SetAmbientLight", [&] { engine_->SetAmbientLight(1, 1, 1); }},
        {"CreatePointLight", [&] { engine_->CreatePointLight(0, 0, 0, 1, 1, 1, 1); }},
        {"RemoveLight", [&] { engine_->RemoveLight(nullptr); }},
        {"CreateSprite", [&] { engine_->CreateSprite("skin.png", 0, 0, 0); }},
        {"RemoveSprite", [&] { engine_->RemoveSprite(nullptr); }},
        {"DrawScene", [&] { engine_->DrawScene(nullptr); }},
        {"CreateFont", [&] { engine_->CreateFont("Arial", 12); }},
        {"RemoveFont", [&] { engine_->RemoveFont(nullptr); }},
    };
    for (const auto& [name, call] : operations)
        EXPECT_TRUE(RaisesKov(call, "Engine not started", std::string("CVRNEngine::") + name + "<-")) << name;
    // Queries answer false, null or zero before a start. The setters and Stop called after them do
    // nothing and must not raise.
    EXPECT_FALSE(engine_->IsRunning());
    EXPECT_FALSE(engine_->IsActive());
    EXPECT_EQ(engine_->GetWindowHandle(), nullptr);
    EXPECT_EQ(engine_->GetWidth(), 0);
    EXPECT_EQ(engine_->GetDefaultFont(), nullptr);
    EXPECT_FALSE(engine_->KeyHit(kove::kKeySpace));
    EXPECT_FALSE(engine_->AnyKeyHeld());
    EXPECT_EQ(engine_->GetMouseMovementX(), 0);
    EXPECT_EQ(engine_->GetMouseWheel(), 0.0f);
    EXPECT_EQ(engine_->GetFrameTime(), 0.0f);
    engine_->SetWindowCaption("x");
    engine_->StartMouseCapture();
    engine_->Stop();
}

TEST_F(VRNEngine, KeysOutsideTheTableAnswerFalse) {
    StartWindowed();
    // Space is pressed first so the key table has a set entry. Every out-of-range key, including
    // the int extremes, must still answer false for both hit and held.
    window_->Key(kove::kKeySpace, true);
    for (int key : {-1, 256, 1000, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        EXPECT_FALSE(engine_->KeyHit(key)) << key;
        EXPECT_FALSE(engine_->KeyHeld(key)) << key;
    }
    // A hit is reported once and then consumed, while held stays true. Asking about the
    // out-of-range keys did not consume Space's hit.
    EXPECT_TRUE(engine_->KeyHit(kove::kKeySpace));
    EXPECT_FALSE(engine_->KeyHit(kove::kKeySpace));
    EXPECT_TRUE(engine_->KeyHeld(kove::kKeySpace));
}

TEST_F(VRNEngine, FrameTimeIsTheTimersLap) {
    StartWindowed();
    now_ = 1.5f;
    // The frame time is the lap since the last call. The timer started at 0, so moving to 1.5
    // gives 1.5, and asking again at once gives 0.
    EXPECT_FLOAT_EQ(engine_->GetFrameTime(), 1.5f);
    EXPECT_FLOAT_EQ(engine_->GetFrameTime(), 0.0f);
}

// ---- Meshes ----

TEST_F(VRNEngine, EachLoadedMeshGetsTheNextGroupAndAFailedLoadUsesNone) {
    // Each successful load takes the next group number and a failed load takes none. The loads
    // here take groups 0, none, none and 1.
    StartWindowed();
    kove::IMesh* first = engine_->LoadMesh("cube.x");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(engine_->LoadMesh("missing.x"), nullptr);
    EXPECT_EQ(engine_->LoadMesh("broken.x"), nullptr);
    kove::IMesh* second = engine_->LoadMesh("cube.x");
    ASSERT_NE(second, nullptr);
    // Two loads of the same file still give two different renderer meshes, because they are in
    // different groups.
    EXPECT_NE(static_cast<kove::CVRNMesh*>(first)->RendererMesh(),
              static_cast<kove::CVRNMesh*>(second)->RendererMesh());
    // The mesh manager hands out the same mesh for the same file and group: the
    // second mesh is the one of group 1, and group 2 is still unused.
    vrn::IMeshManager* meshes = device_->GetMeshManager();
    vrn::IMesh* shared = nullptr;
    // Importing cube.x in group 1 through the device's own mesh manager returns the second mesh,
    // which shows that the two refusals in between took no group.
    ASSERT_EQ(meshes->ImportMesh("cube.x", 1, &shared), 0);
    EXPECT_EQ(shared, static_cast<kove::CVRNMesh*>(second)->RendererMesh());
    // Each import is matched by a RemoveMesh, so the leak count checked in TearDown still
    // balances.
    meshes->RemoveMesh(shared);
    ASSERT_EQ(meshes->ImportMesh("cube.x", 2, &shared), 0);
    EXPECT_NE(shared, static_cast<kove::CVRNMesh*>(second)->RendererMesh());
    meshes->RemoveMesh(shared);
    // A cube has 12 triangles: 6 faces of 2 each.
    EXPECT_EQ(first->GetNumTriangles(), 12);
    EXPECT_NE(first->CreateModel(0, 0, 0), nullptr);
}

TEST_F(VRNEngine, AMeshWhoseResourcesCannotBeMadeIsGivenBackAndUsesNoGroup) {
    StartWindowed();
    // With a count of -1, every vertex-buffer creation fails, so the load fails until
    // failures.clear() lifts it.
    script_->Fail(gfx::NullOp::CreateVertexBuffer, gfx::kErrOutOfVideoMemory, -1);
    EXPECT_EQ(engine_->LoadMesh("cube.x"), nullptr);
    script_->failures.clear();
    kove::IMesh* mesh = engine_->LoadMesh("cube.x");
    ASSERT_NE(mesh, nullptr);
    vrn::IMesh* shared = nullptr;
    // The retried load gets group 0, which shows that the refused load gave its group back.
    ASSERT_EQ(device_->GetMeshManager()->ImportMesh("cube.x", 0, &shared), 0);
    EXPECT_EQ(shared, static_cast<kove::CVRNMesh*>(mesh)->RendererMesh());
    device_->GetMeshManager()->RemoveMesh(shared);
    EXPECT_NE(mesh->CreateModel(0, 0, 0), nullptr);
}

// ---- Refusals say why ----

// A mesh whose one skin bone names no frame of the file.
const char* const kUnboundBoneX = R"(xof 0303txt 0032
Frame Bone1 { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; } }
Mesh M {
  3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;;
  MeshMaterialList { 1; 1; 0;; Material { 1.0;1.0;1.0;1.0;; 0.0; 0;0;0;; 0;0;0;; } }
  XSkinMeshHeader { 1; 1; 1; }
  SkinWeights { "Nowhere"; 1; 0; 1.0; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }
}
)";

// Lines counts newline characters, so one message ending in a newline counts as 1.
std::size_t Lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(VRNEngine, ARefusedLoadWritesOneLineNamingTheFileAndTheReason) {
    media_.Write("unbound.x", kUnboundBoneX);
    media_.Write("untextured.x", kove::enginetest::CubeX("absent.png"));
    media_.Write("notx.x", "plain text, not a mesh file");
    StartWindowed();
    struct Case {
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        {"missing.x", "file not found"},
        {"notx.x", "not a readable .x file"},
        {"broken.x", "parse error at line 2"},
        {"unbound.x", "Bone without matching frame in X-File"},
        {"untextured.x", "Can't find/load texture: absent.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testing::internal::CaptureStderr();
        // The refusal answers null rather than raising; only the line on standard error tells the
        // reasons apart.
        EXPECT_EQ(engine_->LoadMesh(c.file), nullptr);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Lines(err), 1u) << err;
        EXPECT_NE(err.find(std::string("Can't load mesh ") + c.file + ": "), std::string::npos) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    }
    // A mesh that loads writes nothing.
    testing::internal::CaptureStderr();
    EXPECT_NE(engine_->LoadMesh("cube.x"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// When the renderer's own exception is replaced, the program sees "Unknown exception" with line
// -1. The renderer's text goes to standard error in one line.
TEST_F(VRNEngine, ARendererExceptionReplacedByUnknownExceptionKeepsItsTextOnStandardError) {
    StartWindowed();
    // No vertex declaration, so no render process, can be made.
    script_->Fail(gfx::NullOp::CreateVertexDeclaration, gfx::kErrOutOfVideoMemory, -1);
    testing::internal::CaptureStderr();
    try {
        engine_->LoadMesh("cube.x");
        ADD_FAILURE() << "the load did not raise";
    } catch (const kove::CKovException& e) {
        EXPECT_EQ(e.message, "Unknown exception");
        EXPECT_EQ(e.line, -1);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Lines(err), 1u) << err;
    EXPECT_NE(err.find("CVRNEngine::LoadMesh: Unknown exception replaces: Cannot create vertex declaration"),
              std::string::npos)
        << err;
}

// The game's shader files, in a folder of the test's own where one of them can be
// damaged or taken away.
class ShaderFolder {
public:
    // The files are copied at construction, so a new folder always starts whole.
    ShaderFolder() { Mend(); }
    // Every file as the game has it again.
    void Mend() const {
        for (const char* shader : kShaders) {
            // The file is removed first because a case can turn a shader file into a folder, and
            // copy_file with default options refuses to overwrite an existing file.
            std::filesystem::remove_all(folder_.Path(shader));
            std::filesystem::copy_file(std::filesystem::path(KOVE_GAME_DIR) / shader, folder_.Path(shader));
        }
    }
    // These are two vertex stages and two pixel stages. A textured mesh uses the Tex pair, a plain
    // one the other pair.
    static constexpr const char* kShaders[] = {"Diffuse.vsh", "DiffuseTex.vsh", "Col.psh", "ColTex.psh"};
    std::string Path(const std::string& shader) const { return folder_.Path(shader); }
    const std::string& Path() const { return folder_.Path(); }

private:
    kove::enginetest::MediaFolder folder_;
};

// A shader file the renderer cannot draw with is refused by the load that first needs
// it, with the renderer's message naming the file (or both files of a pair that does not
// link), and nothing replaced on standard error; once the file is mended, the same load
// succeeds. The cube is textured (DiffuseTex.vsh, ColTex.psh), "plain.x" is not
// (Diffuse.vsh, Col.psh).
TEST_F(VRNEngine, AShaderFileThatCannotBeUsedIsNamedByTheLoadThatNeedsIt) {
    // plain.x is a cube without a texture, so loading it needs Diffuse.vsh and Col.psh rather than
    // the textured pair.
    media_.Write("plain.x", kove::enginetest::CubeX());
    std::string halfVertexStage;
    {
        // The game's own Diffuse.vsh is read whole, in binary, and then cut in half.
        std::ifstream in(std::filesystem::path(KOVE_GAME_DIR) / "Diffuse.vsh", std::ios::binary);
        halfVertexStage.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        halfVertexStage.resize(halfVertexStage.size() / 2);  // its uniforms and inputs, no main
    }
    struct Case {
        const char* what;
        const char* mesh;
        std::function<void(const ShaderFolder&, gfx::NullScript&)> damage;
        const char* message;
    };
    const Case cases[] = {
        {"a missing vertex stage", "cube.x",
         [](const ShaderFolder& f, gfx::NullScript&) { std::filesystem::remove(f.Path("DiffuseTex.vsh")); },
         "Cannot compile shader file DiffuseTex.vsh"},
        {"a vertex stage without main", "plain.x",
         [&](const ShaderFolder& f, gfx::NullScript&) {
             std::ofstream(f.Path("Diffuse.vsh"), std::ios::binary | std::ios::trunc) << halfVertexStage;
         },
         "Cannot compile shader file Diffuse.vsh"},
        {"a pixel stage that is a folder", "plain.x",
         [](const ShaderFolder& f, gfx::NullScript&) {
             std::filesystem::remove(f.Path("Col.psh"));
             std::filesystem::create_directory(f.Path("Col.psh"));
         },
         "Cannot compile shader file Col.psh"},
        {"a pair that does not link", "cube.x",
         [](const ShaderFolder&, gfx::NullScript& script) {
             script.Fail(gfx::NullOp::LinkShaders, gfx::kErrFail, -1);
         },
         "Cannot link shader files DiffuseTex.vsh and ColTex.psh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh copy of the shader files and damages it before the engine starts.
        ShaderFolder shaders;
        c.damage(shaders, *script_);
        // The shader folder is entered before StartWindowed, so the engine looks up shader files
        // among the damaged copies.
        const kove::enginetest::InFolder inShaders(shaders.Path());
        StartWindowed();
        testing::internal::CaptureStderr();
        try {
            engine_->LoadMesh(c.mesh);
            ADD_FAILURE() << "the load did not raise";
        } catch (const kove::CKovException& e) {
            // Unlike the replaced exception earlier, this message is the renderer's own, and its
            // line is set.
            EXPECT_EQ(e.message, c.message);
            EXPECT_EQ(e.callStack, "CVRNEngine::LoadMesh<-");
            EXPECT_NE(e.line, -1);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // Mended, the file is taken up by the next load that needs it.
        script_->failures.clear();
        shaders.Mend();
        EXPECT_NE(engine_->LoadMesh(c.mesh), nullptr);
        // The engine is destroyed inside the loop, while the shader folder is still entered, so
        // the next case starts a new engine on a new folder.
        engine_.reset();
    }
}

// A media file that is a FIFO is refused at once, as a file that cannot be read is,
// wherever the engine would open it: as a mesh, as a texture a mesh names, as a skin, as
// a sprite's picture and as a shader file. Each call runs in a child process, which is
// killed when it does not answer: a FIFO without a writer would hold an open forever.
TEST_F(VRNEngine, AFifoIsRefusedAtOnceAsAMeshATextureASkinASpriteAndAShader) {
    // fifo.png and fifo.x are FIFOs in the media folder, and fifotextured.x names fifo.png as its
    // texture.
    ASSERT_EQ(mkfifo(media_.Path("fifo.png").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(media_.Path("fifo.x").c_str(), 0600), 0);
    media_.Write("fifotextured.x", kove::enginetest::CubeX("fifo.png"));
    ShaderFolder shaders;
    std::filesystem::remove(shaders.Path("ColTex.psh"));
    // ColTex.psh, the textured pixel stage, is replaced by a FIFO, so only a load of the textured
    // cube opens it.
    ASSERT_EQ(mkfifo(shaders.Path("ColTex.psh").c_str(), 0600), 0);
    StartWindowed();

    // What each call does and says, as "<outcome>|<standard error>".
    struct Case {
        const char* what;
        std::function<std::string()> call;
        const char* outcome;
        const char* said;  // found on standard error
    };
    // withStderr joins a call's outcome and everything it wrote to standard error as
    // "<outcome>|<stderr>", so the child can hand back both as one string.
    const auto withStderr = [](const std::function<std::string()>& call) {
        return [call] {
            testing::internal::CaptureStderr();
            const std::string outcome = call();
            return outcome + "|" + testing::internal::GetCapturedStderr();
        };
    };
    const Case cases[] = {
        {"a mesh", withStderr([&] { return engine_->LoadMesh("fifo.x") ? "mesh" : "null"; }), "null",
         "Can't load mesh fifo.x: not a regular file"},
        {"a texture of a mesh",
         withStderr([&] { return engine_->LoadMesh("fifotextured.x") ? "mesh" : "null"; }), "null",
         "Can't load mesh fifotextured.x: Can't find/load texture: fifo.png"},
        {"a skin", withStderr([&]() -> std::string {
             // The model is drawn once before the skin change, so the first texture of that draw
             // can be compared after it.
             kove::IModel* model = engine_->LoadMesh("cube.x")->CreateModel(0, 0, 5);
             engine_->DrawScene(nullptr);
             const void* before = script_->draws.back().textures[0];
             model->SetSkin("fifo.png", 0);
             engine_->DrawScene(nullptr);
             // The same texture pointer in the later draw means the FIFO skin was not taken and
             // the old skin stayed.
             return script_->draws.back().textures[0] == before ? "old skin kept" : "skin changed";
         }),
         "old skin kept", ""},
        {"a sprite's picture",
         withStderr([&] { return engine_->CreateSprite("fifo.png", 0, 0, 0) ? "sprite" : "null"; }), "null",
         ""},
        {"a shader file", withStderr([&]() -> std::string {
             // The shader folder is entered only inside the call, that is in the child, after the
             // engine was started from the game folder.
             const kove::enginetest::InFolder inShaders(shaders.Path());
             try {
                 engine_->LoadMesh("cube.x");
                 return "loaded";
             } catch (const kove::CKovException& e) {
                 return e.message;
             }
         }),
         "Cannot compile shader file ColTex.psh", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // AnswerInChild runs the call in a child process. An empty answer means the child did not
        // answer within 30 seconds.
        const std::optional<std::string> answer =
            kove::enginetest::AnswerInChild(c.call, std::chrono::seconds(30));
        if (!answer.has_value()) {
            ADD_FAILURE() << "the call waits on the FIFO";
            continue;
        }
        // The outcome before the bar must match exactly. The expected text is searched only after
        // the bar. An empty "said" is always found at the bar itself, so those rows check nothing
        // on standard error.
        const std::size_t bar = answer->find('|');
        EXPECT_EQ(answer->substr(0, bar), c.outcome) << *answer;
        EXPECT_NE(answer->find(c.said, bar), std::string::npos) << *answer;
    }
}

// ---- GPU memory ----

TEST_F(VRNEngine, RemovingAMeshGivesBackItsBuffersAndTextureSurfaces) {
    StartWindowed();
    // other.png is an 8 x 8 green picture, so each model holds a skin texture besides the mesh's
    // own.
    media_.SolidPng("other.png", 8, 8, 0x00FF00);
    std::uint32_t afterFirst = 0;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        kove::IMesh* mesh = engine_->LoadMesh("cube.x");
        ASSERT_NE(mesh, nullptr);
        mesh->CreateModel(0, 0, 5)->SetSkin("other.png", 0);
        engine_->DrawScene(nullptr);
        // The count is taken after a frame, so whatever the draw made for the mesh is included
        // before the removal.
        const std::uint32_t loaded = script_->liveObjects;
        engine_->RemoveMesh(mesh);
        // Two buffers and the mesh's texture and its skin, each on a surface of its own.
        EXPECT_EQ(loaded - script_->liveObjects, 4u);
        // The render processes (shaders, declarations) the first load made stay.
        if (round == 0) afterFirst = script_->liveObjects;
        // Every later round must return to the count after the first round, so fifty loads and
        // removals leave nothing behind.
        EXPECT_EQ(script_->liveObjects, afterFirst);
    }
}

// ---- A reset that fails ----

TEST_F(VRNEngine, AFullScreenResetThatFailsGoesOnInTheDesktopMode) {
    Make();
    // The engine starts full screen at 800 x 600. The media folder can only be added after that
    // start.
    ASSERT_TRUE(engine_->StartFullscreen(800, 600));
    ASSERT_EQ(engine_->GetWidth(), 800);
    engine_->AddMediaFolder(media_.SystemPath());
    kove::IMesh* mesh = engine_->LoadMesh("cube.x");
    ASSERT_NE(mesh, nullptr);
    mesh->CreateModel(0, 0, 5);
    // The device is lost; the reset that brings it back fails without a reason.
    script_->lost = gfx::NullLostState::NotReset;
    script_->Fail(gfx::NullOp::Reset, gfx::kErrInvalidCall);
    engine_->DrawScene(nullptr);
    const std::size_t begun = Calls("BeginScene");
    EXPECT_NO_THROW(engine_->DrawScene(nullptr));
    EXPECT_NO_THROW(engine_->DrawScene(nullptr));
    // Both frames after the failure begin a scene, so the engine neither raises nor skips frames.
    EXPECT_EQ(Calls("BeginScene"), begun + 2) << "every frame after the failure is drawn";
    EXPECT_FALSE(device_->IsDeviceLost());
    EXPECT_FALSE(device_->IsWindowed());
    EXPECT_EQ(engine_->GetWidth(), 1024) << "the desktop's mode";
    EXPECT_EQ(engine_->GetHeight(), 768);
}

TEST_F(VRNEngine, AResetThatCannotSucceedReachesTheProgram) {
    StartWindowed();
    script_->lost = gfx::NullLostState::NotReset;
    // With -1 every reset fails, so the frame after the lost present raises with the reset's code.
    script_->Fail(gfx::NullOp::Reset, gfx::kErrInvalidCall, -1);
    engine_->DrawScene(nullptr);  // the present finds the device lost
    EXPECT_TRUE(RaisesKov([&] { engine_->DrawScene(nullptr); }, "Cannot reset the render device (code 16)",
                          "CVRNEngine::DrawScene<-"));
}

// ---- The Remove procedure ----

struct RemoveKind {
    // kind names the object kind in the scoped trace.
    const char* kind;
    // Makes one object of the kind on an engine (for a model: on a mesh of it).
    std::function<void*(kove::I3DEngine&)> make;
    std::function<void(kove::I3DEngine&, void*)> remove;
    // nullMessage is expected for a null argument; notFound for an object of another engine, or
    // one already removed.
    const char* nullMessage;
    const char* notFound;
    const char* callStack;
};

// The table's lambdas capture nothing, so the model rows share their mesh through this global.
// make sets it and remove uses it, so the last make decides which mesh a model removal goes to.
kove::IMesh* gModelMesh = nullptr;  // the mesh the model cases use, per engine made fresh

const std::vector<RemoveKind>& RemoveKinds() {
    // The table is static, built once on first use and reused by every test that calls
    // RemoveKinds.
    static const std::vector<RemoveKind> kinds = {
        {"mesh", [](kove::I3DEngine& e) -> void* { return e.LoadMesh("cube.x"); },
         [](kove::I3DEngine& e, void* o) { e.RemoveMesh(static_cast<kove::IMesh*>(o)); },
         "Attempt to remove null mesh", "Mesh not found", "CVRNEngine::RemoveMesh<-"},
        {"camera", [](kove::I3DEngine& e) -> void* { return e.CreateCamera(0, 0, 0, 0); },
         [](kove::I3DEngine& e, void* o) { e.RemoveCamera(static_cast<kove::ICamera*>(o)); },
         "Attempt to remove null camera", "Camera not found", "CVRNEngine::RemoveCamera<-"},
        {"light", [](kove::I3DEngine& e) -> void* { return e.CreatePointLight(0, 0, 0, 1, 1, 1, 1); },
         [](kove::I3DEngine& e, void* o) { e.RemoveLight(static_cast<kove::ILight*>(o)); },
         "Attempt to remove null light", "Light not found", "CVRNEngine::RemoveLight<-"},
        {"sprite", [](kove::I3DEngine& e) -> void* { return e.CreateSprite("skin.png", 0, 0, 0); },
         [](kove::I3DEngine& e, void* o) { e.RemoveSprite(static_cast<kove::ISprite*>(o)); },
         "Attempt to remove null sprite", "Sprite not found", "CVRNEngine::RemoveSprite<-"},
        {"font", [](kove::I3DEngine& e) -> void* { return e.CreateFont("Arial", 20); },
         [](kove::I3DEngine& e, void* o) { e.RemoveFont(static_cast<kove::IFont*>(o)); },
         "Attempt to remove null font", "Font not found", "CVRNEngine::RemoveFont<-"},
        {"model",
         [](kove::I3DEngine& e) -> void* {
             gModelMesh = e.LoadMesh("cube.x");
             return gModelMesh->CreateModel(0, 0, 0);
         },
         [](kove::I3DEngine&, void* o) { gModelMesh->RemoveModel(static_cast<kove::IModel*>(o)); },
         "Attempt to remove null model", "Model not found", "CVRNMesh::RemoveModel<-"},
    };
    return kinds;
}

TEST_F(VRNEngine, RemoveRefusesNullForeignAndRemovedObjectsOfEveryKind) {
    StartWindowed();
    StartOther();
    for (const RemoveKind& k : RemoveKinds()) {
        SCOPED_TRACE(k.kind);
        // The foreign object is made first and the engine's own last. For models this leaves
        // gModelMesh on engine_'s mesh, so the foreign model is "not found" there.
        void* foreign = k.make(*other_);
        void* mine = k.make(*engine_);
        ASSERT_NE(foreign, nullptr);
        ASSERT_NE(mine, nullptr);
        EXPECT_TRUE(RaisesKov([&] { k.remove(*engine_, nullptr); }, k.nullMessage, k.callStack));
        EXPECT_TRUE(RaisesKov([&] { k.remove(*engine_, foreign); }, k.notFound, k.callStack));
        // The real removal must succeed, and a second removal of the same object is refused as not
        // found.
        k.remove(*engine_, mine);
        EXPECT_TRUE(RaisesKov([&] { k.remove(*engine_, mine); }, k.notFound, k.callStack));
    }
}

// Every public call first says that the program may have made a GL context of its own
// current since the engine's last call (the platform's count of such notes moves), so
// that the device asks the driver before any GL work the call does: a start, the message
// pump, a frame, each load and each removal, a skin, the engine's deletion, and the calls
// between them.
TEST_F(VRNEngine, EveryPublicCallFirstMakesTheCallNote) {
    // Each call uses what an earlier one made (mesh, then model, then skin and so on), so the
    // order of the list matters.
    Make();
    kove::IMesh* mesh = nullptr;
    kove::IModel* model = nullptr;
    kove::ISprite* sprite = nullptr;
    kove::IFont* font = nullptr;
    kove::ICamera* camera = nullptr;
    const struct {
        const char* what;
        std::function<void()> call;
    } calls[] = {
        {"StartWindowed", [&] { engine_->StartWindowed(640, 480); }},
        {"AddMediaFolder", [&] { engine_->AddMediaFolder(media_.SystemPath()); }},
        {"IsRunning", [&] { engine_->IsRunning(); }},
        {"LoadMesh", [&] { mesh = engine_->LoadMesh("cube.x"); }},
        {"CreateModel", [&] { model = mesh->CreateModel(0, 0, 5); }},
        {"SetSkin", [&] { model->SetSkin("skin.png", 0); }},
        {"CreateSprite", [&] { sprite = engine_->CreateSprite("skin.png", 0, 0, 0); }},
        {"CreateFont", [&] { font = engine_->CreateFont("Arial", 20); }},
        {"CreateCamera", [&] { camera = engine_->CreateCamera(kove::kManual, 0, 0, 0); }},
        {"Draw", [&] { font->Draw("text", 0, 0, 0xFFFFFFFF, kove::kLeft, kove::kTop); }},
        {"DrawScene", [&] { engine_->DrawScene(camera); }},
        {"RemoveFont", [&] { engine_->RemoveFont(font); }},
        {"RemoveSprite", [&] { engine_->RemoveSprite(sprite); }},
        {"RemoveModel", [&] { mesh->RemoveModel(model); }},
        {"RemoveMesh", [&] { engine_->RemoveMesh(mesh); }},
        {"Delete", [&] { engine_.release()->Delete(); }},
    };
    for (const auto& c : calls) {
        // The platform's count is read just before each call and must have grown after it, queries
        // like IsRunning included.
        const std::uint64_t before = gfx::ContextChangesOutside();
        c.call();
        EXPECT_GT(gfx::ContextChangesOutside(), before) << c.what;
    }
}

// The default font measures text before its removal. Removing it like any created font then clears
// GetDefaultFont.
TEST_F(VRNEngine, RemovingTheDefaultFontClearsIt) {
    StartWindowed();
    kove::IFont* font = engine_->GetDefaultFont();
    ASSERT_NE(font, nullptr);
    EXPECT_GT(font->MeasureTextWidth("Hello"), 0);
    engine_->RemoveFont(font);
    EXPECT_EQ(engine_->GetDefaultFont(), nullptr);
    engine_->DrawScene(nullptr);  // no font left to flush
}

// ---- Cameras ----

TEST_F(VRNEngine, ANewCameraFitsItsFieldOfViewToTheBackBuffer) {
    struct Case {
        int w, h;
        bool verticalIsMin;
    };
    // A 1920 x 1080 back buffer has aspect 1.78, so its vertical field is the smaller one. An 800
    // x 1000 one has aspect 0.8, so its horizontal field is the smaller.
    for (const Case& c : {Case{1920, 1080, true}, Case{800, 1000, false}}) {
        StartWindowed(c.w, c.h);
        auto* camera = static_cast<kove::CVRNCamera*>(engine_->CreateCamera(0, 1, 2, 3));
        const vrn::ICamera* renderer = camera->RendererCamera();
        const float aspect = float(c.w) / float(c.h);
        const float minFov = 0.9239978f;
        // The other field follows from the smaller one by scaling its half-angle tangent by the
        // aspect, multiplying when the vertical is the smaller and dividing when the horizontal
        // is.
        const float other = c.verticalIsMin ? 2 * std::atan(std::tan(minFov / 2) * aspect)
                                            : 2 * std::atan(std::tan(minFov / 2) / aspect);
        EXPECT_NEAR(c.verticalIsMin ? renderer->GetFOVY() : renderer->GetFOVX(), minFov, 1e-5f);
        EXPECT_NEAR(c.verticalIsMin ? renderer->GetFOVX() : renderer->GetFOVY(), other, 1e-4f);
        // A new camera has near and far planes at 0.1 and 10000, sits where it was asked, and has
        // speeds of 600 and 1000.
        EXPECT_FLOAT_EQ(renderer->GetNearZ(), 0.1f);
        EXPECT_FLOAT_EQ(renderer->GetFarZ(), 10000.0f);
        EXPECT_TRUE(VectorNear(CVector3(camera->GetX(), camera->GetY(), camera->GetZ()), CVector3(1, 2, 3)));
        EXPECT_EQ(camera->GetMovementSpeed(), 600.0f);
        EXPECT_EQ(camera->GetRotationSpeed(), 1000.0f);
        // The engine is destroyed so that the next case starts a fresh engine on the new size.
        engine_.reset();
    }
}

// ---- The frame ----

TEST_F(VRNEngine, AFrameClearsToGreyDrawsThroughTheChosenCameraAndPresents) {
    StartWindowed();
    kove::IMesh* mesh = engine_->LoadMesh("cube.x");
    // The model sits at z = 5, and the second camera is 3 units along X from the first at the
    // origin.
    mesh->CreateModel(0, 0, 5);
    kove::ICamera* first = engine_->CreateCamera(0, 0, 0, 0);
    kove::ICamera* second = engine_->CreateCamera(0, 3, 0, 0);

    engine_->DrawScene(second);
    const gfx::NullCall* clear = LastCall("Clear");
    ASSERT_NE(clear, nullptr);
    // The clear covers target, depth and stencil. Only the low 24 bits of the colour are compared,
    // so its alpha is left free.
    EXPECT_EQ(clear->args[0], gfx::kClearTarget | gfx::kClearZBuffer | gfx::kClearStencil);
    EXPECT_EQ(clear->args[1] & 0xFFFFFF, 0xC0C0C0);
    EXPECT_EQ(clear->args[2], 1000000);  // depth 1.0
    EXPECT_EQ(script_->presents, 1u);
    ASSERT_FALSE(script_->draws.empty());
    const auto throughSecond = ViewProjection();

    engine_->DrawScene(first);
    const auto throughFirst = ViewProjection();
    EXPECT_NE(throughFirst, throughSecond);
    // A null camera draws through the first camera made, so its matrix equals the frame drawn
    // through first.
    engine_->DrawScene(nullptr);  // the first camera
    EXPECT_EQ(ViewProjection(), throughFirst);
    EXPECT_EQ(script_->presents, 3u);
    // Three presents, one per frame. Only the two created cameras are listed, so no temporary
    // camera was added.
    EXPECT_EQ(engine_->Cameras().size(), 2u);
}

TEST_F(VRNEngine, WithoutACameraAFrameUsesATemporaryOneAndRemovesIt) {
    StartWindowed();
    engine_->LoadMesh("cube.x")->CreateModel(0, 0, 5);
    // With no camera made, the frame still draws, and its temporary camera is gone afterwards.
    engine_->DrawScene(nullptr);
    EXPECT_TRUE(engine_->Cameras().empty());
    EXPECT_FALSE(script_->draws.empty());
    // Also when the frame fails.
    script_->Fail(gfx::NullOp::DrawIndexedPrimitive, gfx::kErrInvalidCall, -1);
    // Both kinds of draw fail every time. Whether the frame raises is not asserted; the catch only
    // checks the call stack if it does.
    script_->Fail(gfx::NullOp::DrawPrimitive, gfx::kErrInvalidCall, -1);
    try {
        engine_->DrawScene(nullptr);
    } catch (const kove::CKovException& e) {
        EXPECT_EQ(e.callStack, "CVRNEngine::DrawScene<-");
    }
    EXPECT_TRUE(engine_->Cameras().empty());
}

TEST_F(VRNEngine, ACameraOfAnotherEngineIsNotFound) {
    StartWindowed();
    StartOther();
    kove::ICamera* foreign = other_->CreateCamera(0, 0, 0, 0);
    // A camera of another engine is refused before anything is presented.
    EXPECT_TRUE(
        RaisesKov([&] { engine_->DrawScene(foreign); }, "Camera not found", "CVRNEngine::DrawScene<-"));
    EXPECT_EQ(script_->presents, 0u);
}

TEST_F(VRNEngine, EveryFontsQueueIsFlushedByTheNextFrame) {
    StartWindowed();
    auto* font = static_cast<kove::CVRNFont*>(engine_->GetDefaultFont());
    auto* later = static_cast<kove::CVRNFont*>(engine_->CreateFont("Arial", 20));
    // Draw only queues a request on the font. The next DrawScene flushes every font's queue, a
    // font created later included.
    font->Draw("Hello", 10, 20, 0xFFFFFFFF, 0, 0);
    font->Draw("World", 10, 40, 0xFFFFFFFF, 0, 0);
    later->Draw("Again", 10, 60, 0xFFFFFFFF, 0, 0);
    EXPECT_EQ(font->DrawRequests().size(), 2u);
    engine_->DrawScene(nullptr);
    EXPECT_TRUE(font->DrawRequests().empty());
    EXPECT_TRUE(later->DrawRequests().empty());
    EXPECT_EQ(script_->presents, 1u);
}

TEST_F(VRNEngine, ALostDeviceSkipsTheFrameDropsTheTextAndRecovers) {
    StartWindowed();
    engine_->LoadMesh("cube.x")->CreateModel(0, 0, 5);
    // The lost state is set before the frame, and that frame's present finds the device lost.
    script_->lost = gfx::NullLostState::Lost;
    engine_->DrawScene(nullptr);  // the present finds the device lost
    const std::size_t begun = Calls("BeginScene");
    script_->draws.clear();

    auto* font = static_cast<kove::CVRNFont*>(engine_->GetDefaultFont());
    font->Draw("Hello", 10, 20, 0xFFFFFFFF, 0, 0);
    // The next frame is skipped without raising: no scene begins and nothing is drawn. The font's
    // queue is emptied and no temporary camera is left.
    EXPECT_NO_THROW(engine_->DrawScene(nullptr));
    EXPECT_EQ(Calls("BeginScene"), begun);
    EXPECT_TRUE(script_->draws.empty());
    EXPECT_TRUE(font->DrawRequests().empty());
    EXPECT_TRUE(engine_->Cameras().empty());

    // Once the reset succeeds, the next frame draws again.
    script_->lost = gfx::NullLostState::NotReset;  // a reset brings it back
    engine_->DrawScene(nullptr);
    EXPECT_EQ(Calls("BeginScene"), begun + 1);
    // One frame's primitives only: nothing was kept from the skipped frame.
    EXPECT_EQ(script_->draws.size(), 1u);
}

TEST_F(VRNEngine, AFirstPersonCameraMovesWithTheArrowsAndTurnsWithTheMouse) {
    StartWindowed(640, 480);
    kove::ICamera* camera = engine_->CreateCamera(kove::kFPS, 0, 0, 0);
    now_ = 100.0f;
    // The first first-person frame only starts the clock, so the 100 seconds before it move
    // nothing.
    engine_->DrawScene(camera);  // starts the clock: no movement, whatever came before
    EXPECT_TRUE(VectorNear(CVector3(camera->GetX(), camera->GetY(), camera->GetZ()), CVector3(0, 0, 0)));

    now_ = 100.02f;
    window_->Key(kove::kKeyUp, true);
    engine_->DrawScene(camera);
    // Up held for 0.02 s at the default 600 units/s moves 12 units along Z.
    EXPECT_NEAR(camera->GetZ(), 12.0f, 1e-2f);    // 600 units/s for 0.02 s
    EXPECT_FALSE(engine_->KeyHit(kove::kKeyUp));  // the frame already made it held
    window_->Key(kove::kKeyUp, false);
    ASSERT_FALSE(window_->cursorSets.empty());
    // The frame puts the cursor back at the centre of the 640 x 480 client, (320, 240).
    EXPECT_EQ(window_->cursorSets.back(), std::make_pair(320, 240));

    // One pixel right for 0.02 s at 1000 turns 20 degrees about Y.
    window_->MouseMove(321, 240);
    now_ = 100.04f;
    engine_->DrawScene(camera);
    float m[16];
    camera->GetMatrix(m);
    // The yaw is read from the camera's Z axis, m[8] and m[10]: 1 pixel x 0.02 s x 1000 makes 20
    // degrees. The mouse movement was consumed by the frame, so it reads 0.
    EXPECT_NEAR(std::atan2(m[8], m[10]), 20.0f * kPi / 180.0f, 1e-3f);
    EXPECT_EQ(engine_->GetMouseMovementX(), 0);
}

// After a turn, each arrow moves the first-person camera along its own turned axes and
// each mouse direction turns it: sideways about the world's vertical, up and down as a
// tilt about the camera's own level X axis, never a roll. Alike on the legacy type.
class VRNFirstPerson : public VRNEngine, public testing::WithParamInterface<bool> {};

TEST_P(VRNFirstPerson, AfterATurnEachKeyAndMouseDirectionMovesOrTurnsTheCamera) {
    // The parameter chooses the plain or the legacy device type for the engine started next.
    kove::gLegacyDevice = GetParam();
    StartWindowed(640, 480);
    // Frames of 1/64 s (exact in floats): 768 units/s moves 12 units, 1920 degrees per
    // pixel per second turns 30 degrees per pixel.
    constexpr float kMove = 12.0f;
    // c and s are the cosine and sine of 30 degrees, the turn one pixel makes in one frame at
    // these speeds (1920 x 1/64 = 30).
    const float c = std::cos(30.0f * kPi / 180.0f), s = std::sin(30.0f * kPi / 180.0f);
    // The axes after the first turn of 30 degrees right.
    const CVector3 turnedX(c, 0, -s), turnedZ(s, 0, c);
    auto along = [](const CVector3& axis, float d) { return CVector3(axis.x * d, axis.y * d, axis.z * d); };
    struct SCase {
        const char* what;
        int key;     // held during the frame, or 0
        int dx, dy;  // mouse movement during the frame
        CVector3 position, xAxis, zAxis;
    };
    // Worked for "mouse right": a second pixel right adds 30 degrees to the first turn, making 60,
    // whose cosine is c² - s² and sine 2sc. "Mouse left" turns back to the unturned axes.
    const SCase cases[] = {
        {"Up", kove::kKeyUp, 0, 0, along(turnedZ, kMove), turnedX, turnedZ},
        {"Down", kove::kKeyDown, 0, 0, along(turnedZ, -kMove), turnedX, turnedZ},
        {"Right", kove::kKeyRight, 0, 0, along(turnedX, kMove), turnedX, turnedZ},
        {"Left", kove::kKeyLeft, 0, 0, along(turnedX, -kMove), turnedX, turnedZ},
        {"mouse right", 0, 1, 0, CVector3(0, 0, 0), CVector3(c * c - s * s, 0, -2 * s * c),
         CVector3(2 * s * c, 0, c * c - s * s)},
        {"mouse left", 0, -1, 0, CVector3(0, 0, 0), CVector3(1, 0, 0), CVector3(0, 0, 1)},
        // Down the screen tilts the view down, up the screen up; X stays level.
        {"mouse down", 0, 0, 1, CVector3(0, 0, 0), turnedX, CVector3(s * c, -s, c * c)},
        {"mouse up", 0, 0, -1, CVector3(0, 0, 0), turnedX, CVector3(s * c, s, c * c)},
    };
    // The starter camera exists only to start the engine's clock, so each case's first frame gets
    // a full 1/64 s.
    kove::ICamera* starter = engine_->CreateCamera(kove::kFPS, 0, 0, 0);
    now_ = 100.0f;
    engine_->DrawScene(starter);  // starts the clock
    engine_->RemoveCamera(starter);
    for (const SCase& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case starts a fresh camera at the origin, then makes two frames: the first applies
        // the one-pixel turn, the second the case's key or mouse movement.
        kove::ICamera* camera = engine_->CreateCamera(kove::kFPS, 0, 0, 0);
        camera->SetMovementSpeed(768.0f);
        camera->SetRotationSpeed(1920.0f);
        window_->MouseMove(321, 240);  // the turn
        now_ += 1.0f / 64;
        engine_->DrawScene(camera);
        if (k.key != 0) window_->Key(k.key, true);
        window_->MouseMove(320 + k.dx, 240 + k.dy);
        now_ += 1.0f / 64;
        engine_->DrawScene(camera);
        // The key is released so that the next case begins with nothing held.
        if (k.key != 0) window_->Key(k.key, false);

        float m[16];
        camera->GetMatrix(m);
        // Row 0 of the matrix is the X axis, row 2 the Z axis and row 3 the position. A non-zero
        // m[1] would be a roll, and a negative m[5] an upside-down camera.
        EXPECT_TRUE(VectorNear(CVector3(m[12], m[13], m[14]), k.position, 1e-3f)) << "position";
        EXPECT_TRUE(VectorNear(CVector3(m[0], m[1], m[2]), k.xAxis, 1e-4f)) << "X axis";
        EXPECT_TRUE(VectorNear(CVector3(m[8], m[9], m[10]), k.zAxis, 1e-4f)) << "Z axis";
        EXPECT_NEAR(m[1], 0.0f, 1e-4f) << "the camera rolled";
        EXPECT_GE(m[5], 0.0f) << "the camera is upside down";
        engine_->RemoveCamera(camera);
    }
}

// The suffix names each instance Legacy or Plain after its parameter.
INSTANTIATE_TEST_SUITE_P(EngineTypes, VRNFirstPerson, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Legacy" : "Plain";
                         });

// Each engine times its own first-person frames: the other engine's frames, however
// long ago they began, do not move its camera.
TEST_F(VRNEngine, EachEngineKeepsItsOwnFirstPersonClock) {
    StartWindowed(640, 480);
    StartOther();
    kove::ICamera* mine = engine_->CreateCamera(kove::kFPS, 0, 0, 0);
    kove::ICamera* theirs = other_->CreateCamera(kove::kFPS, 0, 0, 0);
    // Up stays held on both windows throughout, so each frame after an engine's first moves its
    // camera by 600 units/s times the time since that engine's previous frame.
    window_->Key(kove::kKeyUp, true);
    otherWindow_->Key(kove::kKeyUp, true);
    struct SFrame {
        float now;
        bool mineDrawn;  // else the other engine's
        float expectedZ;
    };
    const SFrame frames[] = {
        {100.0f, true, 0.0f},                                // my first first-person frame: no movement
        {160.0f, false, 0.0f},                               // theirs: its first too, a minute later
        {160.02f, false, 12.0f},                             // 0.02 s after their previous frame
        {160.04f, true, 36024.0f},                           // 60.04 s after my previous frame, not 0.02 s
        {160.06f, true, 36036.0f}, {160.08f, false, 48.0f},  // 0.06 s after their previous frame
    };
    // Worked for the fourth row: 60.04 s x 600 = 36024. The last row: 160.08 - 160.02 = 0.06 s,
    // which adds 36 to 12, making 48.
    for (const SFrame& f : frames) {
        now_ = f.now;
        kove::ICamera* camera = f.mineDrawn ? mine : theirs;
        (f.mineDrawn ? *engine_ : *other_).DrawScene(camera);
        // The tolerance covers float rounding of times near 160, about 1.5e-5 s, which 600 units/s
        // turns into about 0.01 units.
        EXPECT_NEAR(camera->GetZ(), f.expectedZ, 0.05f) << "at " << f.now;
    }
}

// ---- Destruction and the factory ----

TEST_F(VRNEngine, DeletingTheEngineReleasesEverything) {
    StartWindowed();
    kove::IMesh* mesh = engine_->LoadMesh("cube.x");
    mesh->CreateModel(0, 0, 0);
    mesh->CreateModel(1, 0, 0);
    engine_->CreateCamera(0, 0, 0, 0);
    engine_->CreatePointLight(0, 0, 0, 1, 1, 1, 1);
    engine_->CreateSprite("skin.png", 0, 0, 0);
    engine_->CreateFont("Arial", 20);
    engine_->DrawScene(nullptr);
    // release() hands the engine to its own Delete, so TearDown's reset finds nothing to destroy
    // again.
    engine_.release()->Delete();
    EXPECT_EQ(script_->liveObjects, 0u);
}

TEST(New3DEngine, MakesTheVantroEngineForTypes0And1TheIrrlichtEngineFor2AndRefusesOthers) {
    // A legacy request sets the global flag, a plain one clears it, and both give an engine that
    // is not yet started.
    kove::I3DEngine* legacy = kove::New3DEngine(kove::kVRNLegacy);
    EXPECT_TRUE(kove::gLegacyDevice);
    EXPECT_NE(dynamic_cast<CVRNEngine*>(legacy), nullptr);
    EXPECT_FALSE(legacy->IsRunning());
    legacy->Delete();
    kove::I3DEngine* plain = kove::New3DEngine(kove::kVRN);
    EXPECT_FALSE(kove::gLegacyDevice);
    plain->Delete();
    // The flag is set before the refusals, so the test can show that neither a refused type nor
    // type 2 changes it.
    kove::gLegacyDevice = true;
    for (int type : {3, -1})
        EXPECT_TRUE(RaisesKov([&] { kove::New3DEngine(type); }, "Unsupported engine type", "::New3DEngine<-"))
            << type;
    EXPECT_TRUE(kove::gLegacyDevice);
    // Type 2 is the other back-end; it leaves the legacy flag as it was.
    kove::I3DEngine* irrlicht = kove::New3DEngine(kove::kIrrlicht);
    ASSERT_NE(irrlicht, nullptr);
    EXPECT_EQ(dynamic_cast<CVRNEngine*>(irrlicht), nullptr);
    EXPECT_FALSE(irrlicht->IsRunning());
    EXPECT_TRUE(kove::gLegacyDevice);
    irrlicht->Delete();
    // The flag is restored by hand: this test has no fixture, so no TearDown runs for it.
    kove::gLegacyDevice = false;
}

}  // namespace
