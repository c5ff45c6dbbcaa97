// The same scenarios, through the public engine interface only, on engine type 0 (the
// Vantro engine) and engine type 2 (the Irrlicht engine): node placement and parenting,
// the Remove operations, key states from synthetic key events, and models of a cube
// .x file written here.
//
// Both engines run without a display: the Vantro engine on the null graphics adapter
// behind a scripted window (it cannot start headless on its own), the Irrlicht engine
// on Irrlicht's null driver. Only their making and the key events handed to them are
// back-end code; every check goes through I3DEngine and the objects it hands out.
//
// What the back-ends do differently is written down once, in KnownDifferences(),
// Refusals() and the rows of SideBySide() below; every other answer must be the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "EngineTestKit.h"
#include "IrrlichtTestEngine.h"
#include "MediaFiles.h"
#include "kove/EngineType.h"
#include "kove/Kove.h"
#include "kove/vantro/CVRNEngine.h"

namespace {

using kove::I3DEngine;
using kove::ISceneNode;

// ---- What differs between the back-ends ----

struct SBackEnd {
    // The engine type the entry describes, kove::kVRN or kove::kIrrlicht.
    int type;
    // The call-stack entry of the engine's wrapped operations.
    std::string engineClass;
    // The call stack IMesh::RemoveModel gives its errors (the Irrlicht mesh does not
    // wrap it).
    std::string removeModelStack;
};

// Any type other than kove::kIrrlicht gets the Vantro entry. Both entries are function-local
// statics, so the returned reference stays valid for the whole run. With the empty Irrlicht stack,
// RemoveModel's expected text ends right after the '|'.
const SBackEnd& KnownDifferences(int type) {
    static const SBackEnd vantro{kove::kVRN, "CVRNEngine", "CVRNMesh::RemoveModel<-"};
    static const SBackEnd irrlicht{kove::kIrrlicht, "CIrrlichtEngine", ""};
    return type == kove::kIrrlicht ? irrlicht : vantro;
}

// Operations one back-end refuses (the "Kov-Engine Error" box, then exit status 255)
// and the other carries out.
struct SRefusal {
    // A label for the operation, streamed into the failure message of its expectation.
    const char* what;
    // The engine type that refuses; on the other type, call must run without raising.
    int refusedBy;
    // Passed to EXPECT_EXIT, which treats it as a regular expression matched against the dying
    // process's standard error.
    const char* message;
    // Runs the operation on the fixture's engine, a cube mesh and a model of it. The expectations
    // inside check the answer the back-end that carries it out gives.
    std::function<void(I3DEngine&, kove::IMesh&, kove::IModel&)> call;
};

// Built once, on the first call, and shared by both parameter runs; the lambdas capture nothing,
// so the table holds no engine of its own.
const std::vector<SRefusal>& Refusals() {
    static const std::vector<SRefusal> refusals = {
        {"AttachToParent(null)", kove::kVRN, "Parenting is not supported for model nodes",
         [](I3DEngine&, kove::IMesh&, kove::IModel& model) { EXPECT_FALSE(model.AttachToParent(nullptr)); }},
        {"EnableCollisions", kove::kVRN, "Function EnableCollisions not implemented yet for VRN devices",
         [](I3DEngine&, kove::IMesh&, kove::IModel& model) { model.EnableCollisions(&model, 1, 1, 1, 1); }},
        {"CreateSprite", kove::kIrrlicht, "Sprites are not supported for Irrlicht devices",
         [](I3DEngine& engine, kove::IMesh&, kove::IModel&) {
             // On the Vantro back-end a sprite must be made from the cube's skin picture. On
             // Irrlicht the process is expected to die inside this call.
             EXPECT_NE(engine.CreateSprite("skin.png", 0, 0, 0), nullptr);
         }},
        {"AnyKeyHit", kove::kIrrlicht, "AnyKey is not supported for Irrlicht devices",
         [](I3DEngine& engine, kove::IMesh&, kove::IModel&) { EXPECT_FALSE(engine.AnyKeyHit()); }},
        {"IMesh::GetNumNodes", kove::kIrrlicht, "Sub-nodes not supported for Irrlicht devices",
         [](I3DEngine&, kove::IMesh& mesh, kove::IModel&) { EXPECT_EQ(mesh.GetNumNodes(), 4); }},
        {"IModel::GetNode", kove::kIrrlicht, "Sub-nodes not supported for Irrlicht devices",
         [](I3DEngine&, kove::IMesh&, kove::IModel& model) { EXPECT_NE(model.GetNode(0), nullptr); }},
        {"RotateLocalY", kove::kIrrlicht, "Local rotation is not supported for Irrlicht devices",
         [](I3DEngine&, kove::IMesh&, kove::IModel& model) { model.RotateLocalY(10); }},
        {"ICamera::SetMovementSpeed", kove::kIrrlicht,
         "Camera speed adjustment is not supported for Irrlicht devices",
         [](I3DEngine& engine, kove::IMesh&, kove::IModel&) {
             // The refusal message names the speed setter, so on Irrlicht it is SetMovementSpeed
             // on the kFPS camera that must end the process.
             engine.CreateCamera(kove::kFPS, 0, 0, 0)->SetMovementSpeed(5);
         }},
    };
    return refusals;
}

// ---- Engines of either type, without a display ----

class TestEngine {
public:
    // Virtual, so that destroying the unique_ptr<TestEngine> from MakeTestEngine runs the derived
    // destructor, which hands the engine to Delete.
    virtual ~TestEngine() = default;
    // Both operators forward to the wrapped engine, so (*engine)->X() and **engine reach the
    // I3DEngine while the TestEngine keeps it.
    I3DEngine* operator->() const { return engine_; }
    I3DEngine& operator*() const { return *engine_; }
    // A key going down or up, as the window would report it.
    virtual void Key(int key, bool down) = 0;

protected:
    // Set by each derived constructor and given to Delete by each derived destructor.
    I3DEngine* engine_ = nullptr;
};

// Builds a CVRNEngine from injected parts: a null render device run by script_, a scripted window
// that takes the key events, and a timer that reads now_.
class VantroTestEngine : public TestEngine {
public:
    VantroTestEngine() {
        // Applied before the engine is constructed; the fixture's destructor resets
        // kove::gLegacyDevice afterwards.
        kove::ApplyEngineType(kove::kVRN);
        kove::SEngineParts parts;
        // Each part lambda captures this, so the engine's parts reach script_, placement_, window_
        // and now_ of this object. The destructor deletes the engine in its body, before these
        // members are destroyed.
        parts.makeRenderDevice = [this] { return kove::enginetest::NullRenderDevice(script_, &placement_); };
        parts.makeWindow = [this](const std::string&, vrn::CInputReceiver* input, vrn::IEventReceiver*, int w,
                                  int h) {
            // Keeps the window the engine asks for, so that Key can reach it. The window was built
            // with the engine's input receiver.
            return window_ = new kove::enginetest::ScriptedWindow(w, h, input);
        };
        // Nothing in this class changes now_, so the timer reports the value it starts with.
        parts.makeTimer = [this] { return new kove::enginetest::SettableTimer(&now_); };
        engine_ = new kove::CVRNEngine(std::move(parts));
        // The size comes from placement_, the same object whose address the null render device is
        // given.
        engine_->StartWindowed(placement_.clientWidth, placement_.clientHeight);
    }
    // Delete runs in the body, so it happens while the members the parts point into still exist.
    ~VantroTestEngine() override { engine_->Delete(); }
    // Goes through the scripted window, the way a real window would report the key.
    void Key(int key, bool down) override { window_->Key(key, down); }

private:
    std::shared_ptr<plat::gfx::NullScript> script_ = std::make_shared<plat::gfx::NullScript>();
    kove::enginetest::ScriptedPlacement placement_;
    kove::enginetest::ScriptedWindow* window_ = nullptr;  // owned by the engine
    float now_ = 0.0f;
};

class IrrlichtTestEngine : public TestEngine {
public:
    // Fixed at 640 x 480; without a window of ours, keys reach the engine through PostIrrlichtKey.
    IrrlichtTestEngine() { engine_ = kove::test::NewNullIrrlichtEngine(640, 480); }
    ~IrrlichtTestEngine() override { engine_->Delete(); }
    void Key(int key, bool down) override { kove::test::PostIrrlichtKey(engine_, key, down); }
};

// Any type other than kove::kIrrlicht gets a Vantro engine, matching the choice in
// KnownDifferences.
std::unique_ptr<TestEngine> MakeTestEngine(int type) {
    if (type == kove::kIrrlicht) return std::make_unique<IrrlichtTestEngine>();
    return std::make_unique<VantroTestEngine>();
}

struct SVector {
    float x, y, z;
};

// Lets Near print both vectors in its failure text.
std::ostream& operator<<(std::ostream& out, const SVector& v) {
    return out << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

// The node's position in world space, read through the interface's three getters.
SVector World(ISceneNode& node) {
    return {node.GetX(), node.GetY(), node.GetZ()};
}
// The position relative to the parent; for a node without a parent the tests expect it to equal
// World.
SVector Local(ISceneNode& node) {
    return {node.GetLocalX(), node.GetLocalY(), node.GetLocalZ()};
}

// Passes when every axis is within 0.001. A NaN component fails, since every comparison with it is
// false.
testing::AssertionResult Near(const SVector& actual, const SVector& expected) {
    constexpr float kTolerance = 1e-3f;
    if (std::fabs(actual.x - expected.x) <= kTolerance && std::fabs(actual.y - expected.y) <= kTolerance &&
        std::fabs(actual.z - expected.z) <= kTolerance)
        return testing::AssertionSuccess();
    // The failure text, actual then expected, is appended to the message of the EXPECT_TRUE that
    // uses it.
    return testing::AssertionFailure() << actual << ", expected " << expected;
}

// "message|callStack" of the CKovException the call raises.
std::string Raised(const std::function<void()>& call) {
    // Only CKovException is caught, so any other exception still reaches the test. A normal return
    // gives "no exception", which cannot be confused with a caught one because it has no '|'.
    try {
        call();
    } catch (const kove::CKovException& error) {
        return error.message + "|" + error.callStack;
    }
    return "no exception";
}

// ---- The scenarios ----

class Conformance : public testing::TestWithParam<int> {
protected:
    // inGame_ is declared first, so it is set up before media_ and engine_. The media files are
    // written before the engine exists, and AddMediaFolder then points it at them.
    Conformance() : inGame_(KOVE_GAME_DIR) {
        media_.Write("cube.x", kove::enginetest::CubeX("skin.png"));
        media_.SolidPng("skin.png", 4, 4, 0xFF0000);
        // A .x header followed by an unclosed Mesh block; LoadMesh must return null for it.
        media_.Write("broken.x", "xof 0303txt 0032\nMesh {");
        // On Vantro, making the engine also applies kove::kVRN through ApplyEngineType.
        engine_ = MakeTestEngine(GetParam());
        (*engine_)->AddMediaFolder(media_.SystemPath());
    }
    // Clears the global flag so that no state set during this test reaches the next one. engine_
    // is destroyed after this body and before media_ and inGame_, so the engine goes first.
    ~Conformance() override { kove::gLegacyDevice = false; }

    // Two dereferences: the unique_ptr, then TestEngine's operator*.
    I3DEngine& Engine() const { return **engine_; }
    const SBackEnd& BackEnd() const { return KnownDifferences(GetParam()); }
    // Each call runs LoadMesh again. A null result records a failure but is still returned, so
    // callers that need the mesh assert on it.
    kove::IMesh* Cube() {
        kove::IMesh* mesh = Engine().LoadMesh("cube.x");
        EXPECT_NE(mesh, nullptr);
        return mesh;
    }

    // A step of a key scenario: a key event, a message pump (IsRunning) or a query with
    // the answer it must give.
    enum EKeyAction { kDown, kUp, kPump, kHit, kHeld };
    // One step of a key scenario. The queries compare against expected; events and pumps ignore
    // it.
    struct SKeyStep {
        EKeyAction action;
        int key;
        bool expected;  // the answer of a query; events and pumps carry none (false)
    };
    // Plays the steps in order; a wrong answer names its step, counted from 1.
    void PlayKeySteps(std::span<const SKeyStep> steps) {
        // Counted before the switch, so the first step reports as step 1.
        int n = 0;
        for (const SKeyStep& s : steps) {
            ++n;
            switch (s.action) {
            case kDown:
            case kUp:
                // Down and up share one call; the action alone picks the direction of the event.
                engine_->Key(s.key, s.action == kDown);
                break;
            case kPump:
                // A pump must report the engine still running, or the step number names the one
                // that did not.
                EXPECT_TRUE(Engine().IsRunning()) << "step " << n;
                break;
            case kHit:
                EXPECT_EQ(Engine().KeyHit(s.key), s.expected) << "step " << n;
                break;
            case kHeld:
                EXPECT_EQ(Engine().KeyHeld(s.key), s.expected) << "step " << n;
                break;
            }
        }
    }

    // Built before the engine so the working directory is the game folder when the engine starts.
    kove::enginetest::InFolder inGame_;  // the Vantro engine opens its shader files by plain name
    kove::enginetest::MediaFolder media_;
    std::unique_ptr<TestEngine> engine_;
};

// Names each instance by its numeric engine type, so the suite shows Type0 and Type2 for
// kove::kVRN and kove::kIrrlicht.
std::string TypeName(const testing::TestParamInfo<int>& info) {
    return "Type" + std::to_string(info.param);
}

// Every TEST_P of Conformance below runs once on each back-end.
INSTANTIATE_TEST_SUITE_P(EngineTypes, Conformance, testing::Values(kove::kVRN, kove::kIrrlicht), TypeName);

TEST_P(Conformance, ANodeIsPlacedMovedAndTurnedAlikeStepAfterStep) {
    kove::IModel* node = Cube()->CreateModel(1, 2, 3);
    ASSERT_NE(node, nullptr);
    struct SStep {
        const char* what;
        std::function<void(ISceneNode&)> step;
        SVector expected;
    };
    // The steps act on one node in order, so each expected position builds on the one before.
    // RotateY(90) then MoveLocalZ(2) from (2, 3, 4) gives (4, 3, 4). MoveLocalX(1) then moves
    // along world -Z, to (4, 3, 3).
    const SStep steps[] = {
        {"as created", [](ISceneNode&) {}, {1, 2, 3}},
        {"SetPosition", [](ISceneNode& n) { n.SetPosition(4, 5, 6); }, {4, 5, 6}},
        {"SetX", [](ISceneNode& n) { n.SetX(-1); }, {-1, 5, 6}},
        {"SetY", [](ISceneNode& n) { n.SetY(-2); }, {-1, -2, 6}},
        {"SetZ", [](ISceneNode& n) { n.SetZ(-3); }, {-1, -2, -3}},
        {"SetLocalPosition", [](ISceneNode& n) { n.SetLocalPosition(0, 0, 0); }, {0, 0, 0}},
        {"Move", [](ISceneNode& n) { n.Move(1, 2, 3); }, {1, 2, 3}},
        {"MoveX", [](ISceneNode& n) { n.MoveX(1); }, {2, 2, 3}},
        {"MoveY", [](ISceneNode& n) { n.MoveY(1); }, {2, 3, 3}},
        {"MoveZ", [](ISceneNode& n) { n.MoveZ(1); }, {2, 3, 4}},
        // Turned 90 degrees about Y, the node's Z axis is the world's X axis.
        {"RotateY(90), MoveLocalZ", [](ISceneNode& n) { n.RotateY(90), n.MoveLocalZ(2); }, {4, 3, 4}},
        {"then MoveLocalX", [](ISceneNode& n) { n.MoveLocalX(1); }, {4, 3, 3}},
        {"RotateY turns about the node's position", [](ISceneNode& n) { n.RotateY(-90); }, {4, 3, 3}},
        {"ResetOrientation, MoveLocal",
         [](ISceneNode& n) { n.ResetOrientation(), n.MoveLocal(1, 1, 1); },
         {5, 4, 4}},
        {"RotateX(90), MoveLocalZ", [](ISceneNode& n) { n.RotateX(90), n.MoveLocalZ(1); }, {5, 3, 4}},
        {"LookAt, MoveLocalZ towards the point",
         [](ISceneNode& n) { n.ResetOrientation(), n.LookAt(5, 3, 14), n.MoveLocalZ(4); },
         {5, 3, 8}},
        {"LookAt to the side", [](ISceneNode& n) { n.LookAt(0, 3, 8), n.MoveLocalZ(1); }, {4, 3, 8}},
        {"Scale leaves the position",
         [](ISceneNode& n) { n.Scale(2), n.ScaleX(3), n.ResetScale(); },
         {4, 3, 8}},
    };
    // With no parent, world and local positions must agree after every step, and each failure is
    // labelled with its step.
    for (const SStep& s : steps) {
        s.step(*node);
        EXPECT_TRUE(Near(World(*node), s.expected)) << s.what;
        EXPECT_TRUE(Near(Local(*node), s.expected)) << s.what;
    }
}

// At (1, 2, 3) after RotateY(90), the position must be in m[12..14], the Z axis (1, 0, 0) in
// m[8..10] and the X axis (0, 0, -1) in m[0..2].
TEST_P(Conformance, TheMatrixHoldsTheAxesInColumnsAndThePositionInColumnThree) {
    kove::IModel* node = Cube()->CreateModel(1, 2, 3);
    node->RotateY(90);
    float m[16];
    node->GetMatrix(m);
    EXPECT_TRUE(Near({m[12], m[13], m[14]}, {1, 2, 3}));
    EXPECT_TRUE(Near({m[8], m[9], m[10]}, {1, 0, 0})) << "the Z axis";
    EXPECT_TRUE(Near({m[0], m[1], m[2]}, {0, 0, -1})) << "the X axis";
    // An identity rotation at (7, 8, 9). If SetMatrix kept the earlier turn, MoveLocalZ(1) would
    // go along X instead of reaching (7, 8, 10).
    const float moved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1};
    node->SetMatrix(moved);
    EXPECT_TRUE(Near(World(*node), {7, 8, 9}));
    node->MoveLocalZ(1);
    EXPECT_TRUE(Near(World(*node), {7, 8, 10})) << "the rotation was replaced too";
}

TEST_P(Conformance, ACameraTurnsLikeANodeAndAModelRidesOnIt) {
    kove::ICamera* camera = Engine().CreateCamera(kove::kManual, 0, 0, 0);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetType(), kove::kManual);
    camera->MoveLocalZ(1);
    EXPECT_TRUE(Near(World(*camera), {0, 0, 1})) << "a new camera looks along Z";
    camera->RotateY(90);
    camera->MoveLocalZ(1);
    EXPECT_TRUE(Near(World(*camera), {1, 0, 1})) << "as a node turned by RotateY(90) moves";
    camera->SetPosition(0, 0, 0);
    camera->ResetOrientation();
    // Looking at a point straight above turns local Z to world +Y, so MoveLocalZ(2) from the
    // origin gives (0, 2, 0).
    camera->LookAt(0, 10, 0);  // straight up
    camera->MoveLocalZ(2);
    EXPECT_TRUE(Near(World(*camera), {0, 2, 0}));

    kove::ICamera* carrier = Engine().CreateCamera(kove::kManual, 0, 0, 0);
    kove::IModel* rider = Cube()->CreateModel(0, 0, 1);
    // A model takes a camera as parent on both back-ends.
    ASSERT_TRUE(rider->AttachToParent(carrier));
    carrier->Move(5, 0, 0);
    EXPECT_TRUE(Near(World(*rider), {5, 0, 1}));
    // Turning the carrier at (5, 0, 0) by 90 degrees about Y carries the rider's offset (0, 0, 1)
    // to (1, 0, 0), putting the rider at (6, 0, 0).
    carrier->RotateY(90);
    EXPECT_TRUE(Near(World(*rider), {6, 0, 0})) << "the rider turns with the camera";
    // Draws through the first camera while a model hangs below the second one.
    EXPECT_NO_THROW(Engine().DrawScene(camera));
}

TEST_P(Conformance, AChildFollowsItsParentAndAParentCannotBecomeItsOwnDescendant) {
    kove::IMesh* mesh = Cube();
    kove::IModel* parent = mesh->CreateModel(4, 0, 0);
    kove::IModel* child = mesh->CreateModel(1, 0, 0);
    kove::IModel* grandchild = mesh->CreateModel(0, 1, 0);

    // Attaching keeps the local (1, 0, 0), so the child's world position becomes the parent's 4
    // plus 1.
    ASSERT_TRUE(child->AttachToParent(parent));
    EXPECT_TRUE(Near(World(*child), {5, 0, 0})) << "the local placement is kept";
    EXPECT_TRUE(Near(Local(*child), {1, 0, 0}));
    // SetX sets the world x; the local x becomes 10 - 4 = 6.
    child->SetX(10);
    EXPECT_TRUE(Near(Local(*child), {6, 0, 0})) << "world x 10 beside a parent at 4";
    parent->MoveY(2);
    EXPECT_TRUE(Near(World(*child), {10, 2, 0}));
    // Parent at (4, 2, 0) turned 90 degrees about Y maps the local (6, 0, 0) to (0, 0, -6), so the
    // child is at (4, 2, -6).
    parent->RotateY(90);
    EXPECT_TRUE(Near(World(*child), {4, 2, -6})) << "the child turns about its parent";
    child->SetPosition(1, 1, 1);
    EXPECT_TRUE(Near(World(*child), {1, 1, 1})) << "world placement under a turned parent";
    // The child at world (1, 1, 1) is (-3, -1, 1) from the parent at (4, 2, 0). Scale(2) doubles
    // that offset to (-6, -2, 2), so the child is at (-2, 0, 2).
    parent->Scale(2);
    EXPECT_TRUE(Near(World(*child), {-2, 0, 2})) << "the child's offset from its parent doubles";
    child->SetZ(-3);
    EXPECT_TRUE(Near(World(*child), {-2, 0, -3})) << "world placement under a turned, scaled parent";
    // With scale reset, the local (0, 0, 6) under the parent turned about Y lies along world +X,
    // so the child is at (4, 2, 0) + (6, 0, 0) = (10, 2, 0).
    parent->ResetScale();
    child->SetLocalPosition(0, 0, 6);
    EXPECT_TRUE(Near(World(*child), {10, 2, 0}));

    // Builds parent -> child -> grandchild, so the three attachments after it would each close a
    // cycle.
    ASSERT_TRUE(grandchild->AttachToParent(child));
    EXPECT_FALSE(parent->AttachToParent(grandchild)) << "a descendant";
    EXPECT_FALSE(parent->AttachToParent(child)) << "a child";
    EXPECT_FALSE(parent->AttachToParent(parent)) << "itself";
    EXPECT_TRUE(Near(World(*parent), {4, 2, 0})) << "a refused parenting changes nothing";

    // Detached, the node keeps its parent-relative placement, now taken in the world.
    EXPECT_TRUE(child->DetachFromParent());
    // The local (0, 0, 6) becomes the world position, so the child moves from (10, 2, 0) to (0, 0,
    // 6).
    EXPECT_TRUE(Near(World(*child), {0, 0, 6}));
    EXPECT_TRUE(Near(Local(*child), {0, 0, 6}));
    parent->MoveX(100);
    EXPECT_TRUE(Near(World(*child), {0, 0, 6})) << "the former parent no longer moves it";
    // After the detach the grandchild hangs only below child, so parent may now be put under it.
    EXPECT_TRUE(parent->AttachToParent(grandchild)) << "no longer a descendant";
}

TEST_P(Conformance, RemoveRefusesNullAndWhatTheEngineDoesNotHoldThenRemovesOnce) {
    // The expected call-stack prefix, such as "CVRNEngine::" on Vantro.
    const std::string engine = BackEnd().engineClass + "::";
    // A second engine of the same type supplies objects of each kind that this engine does not
    // hold.
    std::unique_ptr<TestEngine> other = MakeTestEngine(GetParam());
    (*other)->AddMediaFolder(media_.SystemPath());
    kove::IMesh* mesh = Cube();
    kove::IMesh* otherMesh = (*other)->LoadMesh("cube.x");
    kove::ICamera* camera = Engine().CreateCamera(kove::kManual, 0, 0, 0);
    kove::ICamera* otherCamera = (*other)->CreateCamera(kove::kManual, 0, 0, 0);
    kove::ILight* light = Engine().CreatePointLight(0, 0, 0, 1, 1, 1, 10);
    kove::ILight* otherLight = (*other)->CreatePointLight(0, 0, 0, 1, 1, 1, 10);
    kove::IFont* font = Engine().GetDefaultFont();
    kove::IFont* otherFont = (*other)->GetDefaultFont();
    ASSERT_TRUE(mesh && otherMesh && camera && otherCamera && light && otherLight && font && otherFont);

    // remove takes void* so that one table covers four interface types; each lambda casts back to
    // its own type.
    struct SCase {
        const char* kind;
        std::function<void(I3DEngine&, void*)> remove;
        void* held;
        void* notHeld;
        std::string notFound;
    };
    const SCase cases[] = {
        {"Mesh", [](I3DEngine& e, void* p) { e.RemoveMesh(static_cast<kove::IMesh*>(p)); }, mesh, otherMesh,
         "Mesh not found"},
        {"Camera", [](I3DEngine& e, void* p) { e.RemoveCamera(static_cast<kove::ICamera*>(p)); }, camera,
         otherCamera, "Camera not found"},
        {"Light", [](I3DEngine& e, void* p) { e.RemoveLight(static_cast<kove::ILight*>(p)); }, light,
         otherLight, "Light not found"},
        {"Font", [](I3DEngine& e, void* p) { e.RemoveFont(static_cast<kove::IFont*>(p)); }, font, otherFont,
         "Font not found"},
    };
    // For each kind, in this order: null, a foreign object, the held object, then the held object
    // again, which must now be unknown.
    for (const SCase& c : cases) {
        std::string lower = c.kind;
        // Lowercases the first letter for the null message, so "Mesh" gives "Attempt to remove
        // null mesh".
        lower[0] = static_cast<char>(std::tolower(lower[0]));
        // On Vantro, for example, "CVRNEngine::RemoveMesh<-".
        const std::string stack = engine + "Remove" + c.kind + "<-";
        EXPECT_EQ(Raised([&] { c.remove(Engine(), nullptr); }),
                  "Attempt to remove null " + lower + "|" + stack);
        EXPECT_EQ(Raised([&] { c.remove(Engine(), c.notHeld); }), c.notFound + "|" + stack);
        EXPECT_EQ(Raised([&] { c.remove(Engine(), c.held); }), "no exception") << c.kind;
        EXPECT_EQ(Raised([&] { c.remove(Engine(), c.held); }), c.notFound + "|" + stack) << "removed twice";
    }
    // The font removed above was the default font, so the engine has none left to hand out.
    EXPECT_EQ(Engine().GetDefaultFont(), nullptr) << "the default font was removed";
    // The engine must still draw with its mesh, camera, light and font removed and no camera
    // given.
    EXPECT_NO_THROW(Engine().DrawScene(nullptr));
}

TEST_P(Conformance, RemoveModelRefusesNullAndModelsOfAnotherMesh) {
    kove::IMesh* mesh = Cube();
    // A second load gives a separate mesh, whose model this mesh must report as not found.
    kove::IMesh* otherMesh = Cube();
    kove::IModel* model = mesh->CreateModel(0, 0, 0);
    kove::IModel* otherModel = otherMesh->CreateModel(0, 0, 0);
    // Empty on Irrlicht, so there the expected texts end with the '|'.
    const std::string stack = BackEnd().removeModelStack;
    EXPECT_EQ(Raised([&] { mesh->RemoveModel(nullptr); }), "Attempt to remove null model|" + stack);
    EXPECT_EQ(Raised([&] { mesh->RemoveModel(otherModel); }), "Model not found|" + stack);
    EXPECT_EQ(Raised([&] { mesh->RemoveModel(model); }), "no exception");
    EXPECT_EQ(Raised([&] { mesh->RemoveModel(model); }), "Model not found|" + stack);
    EXPECT_NO_THROW(Engine().DrawScene(nullptr));
}

TEST_P(Conformance, RemovingTheDrawingCameraLeavesAFrameThatStillDraws) {
    kove::ICamera* first = Engine().CreateCamera(kove::kManual, 0, 0, 0);
    kove::ICamera* second = Engine().CreateCamera(kove::kManual, 0, 0, -5);
    Cube()->CreateModel(0, 0, 5);
    // The frame is drawn through second, so it is the camera of the last frame that gets removed.
    Engine().DrawScene(second);
    Engine().RemoveCamera(second);
    EXPECT_NO_THROW(Engine().DrawScene(first));
    Engine().RemoveCamera(first);
    // No camera at all remains, and a frame must still draw.
    EXPECT_NO_THROW(Engine().DrawScene(nullptr)) << "no camera at all";
}

TEST_P(Conformance, ANodeOutlivesTheRemovedMeshOfItsParent) {
    kove::IMesh* parentMesh = Cube();
    kove::IModel* parent = parentMesh->CreateModel(4, 0, 0);
    kove::IModel* child = Cube()->CreateModel(1, 0, 0);
    ASSERT_TRUE(child->AttachToParent(parent));
    // Removing the parent's mesh takes the parent model with it; the child comes from another load
    // and stays.
    Engine().RemoveMesh(parentMesh);
    child->MoveX(1);
    // The local (1, 0, 0) plus MoveX(1) gives (2, 0, 0).
    EXPECT_TRUE(Near(Local(*child), {2, 0, 0}));
    EXPECT_TRUE(Near(World(*child), Local(*child))) << "under the world again";
    EXPECT_NO_THROW(Engine().DrawScene(nullptr));
}

TEST_P(Conformance, KeyStatesFollowTheKeyEvents) {
    const int space = kove::kKeySpace;
    const int left = kove::kKeyLeft;
    // Events carry no answer (false below).
    const SKeyStep steps[] = {
        {kHit, space, false},   // nothing happened yet
        {kHeld, space, false},  //
        {kDown, space, false},  //
        {kHit, space, true},    // reported once
        {kHit, space, false},   //
        {kHeld, space, true},   //
        {kDown, space, false},  // a repeat while held
        {kHit, space, false},   // is no new hit
        {kDown, left, false},   //
        {kHeld, left, true},    // a held query takes the hit too
        {kHit, left, false},    //
        {kUp, space, false},    //
        {kHeld, space, false},  //
        {kHit, space, false},   //
        {kHeld, left, true},    // the other key is still down
        {kDown, space, false},  // down again
        {kHit, space, true},    // is a new hit
        {kUp, left, false},     //
        {kUp, space, false},    //
        {kUp, space, false},    // an up without a down
        {kHeld, space, false},  //
        {kHeld, left, false},   //
        {kDown, space, false},  // pressed and released between two frames
        {kUp, space, false},    //
        {kHeld, space, false},  // is not held
        {kHit, space, true},    // but is a hit, once
        {kHit, space, false},   //
        {kHeld, space, false},  //
        {kDown, left, false},   // a hit read before the release
        {kHit, left, true},     //
        {kUp, left, false},     //
        {kHit, left, false},    // is not a second one
    };
    PlayKeySteps(steps);
    // Keys outside the key table (negative, 256 and past it) must answer false to both queries and
    // raise nothing.
    for (int key : {-1, 256, 100000}) {
        EXPECT_FALSE(Engine().KeyHit(key)) << key;
        EXPECT_FALSE(Engine().KeyHeld(key)) << key;
    }
}

// A press released between two frames is a hit for that frame only: the message pump
// of the next IsRunning forgets it when nobody read it. Presses that are still down
// keep their hit.
TEST_P(Conformance, AReleasedPressLastsUntilTheNextPump) {
    const int space = kove::kKeySpace;
    const int f1 = kove::kKeyF1;
    // Unlike KeyHeld on a key still down, KeyHeld on a released key leaves the pending hit in
    // place (the last two steps).
    const SKeyStep steps[] = {
        {kPump, 0, false},      //
        {kDown, space, false},  // tapped in one frame
        {kUp, space, false},    //
        {kHit, space, true},    // and read in it: a hit
        {kPump, 0, false},      //
        {kHit, space, false},   // once
        {kDown, space, false},  // tapped, nobody reads it
        {kUp, space, false},    //
        {kPump, 0, false},      // the next frame
        {kHit, space, false},   // it is gone
        {kHeld, space, false},  //
        {kDown, f1, false},     // tapped twice, unread
        {kUp, f1, false},       //
        {kPump, 0, false},      //
        {kDown, f1, false},     //
        {kUp, f1, false},       //
        {kPump, 0, false},      //
        {kPump, 0, false},      //
        {kHit, f1, false},      // gone too
        {kDown, space, false},  // pressed and still down, unread
        {kPump, 0, false},      //
        {kPump, 0, false},      //
        {kHit, space, true},    // keeps its hit
        {kUp, space, false},    //
        {kDown, f1, false},     // tapped again
        {kUp, f1, false},       //
        {kHeld, f1, false},     // a held query does not read it
        {kHit, f1, true},       // a tap in the same frame still counts
    };
    // Played on the fixture's engine, after the fixture's start and before any other pump.
    PlayKeySteps(steps);
}

TEST_P(Conformance, ACubeXFileGivesTheSameMeshAndModels) {
    kove::IMesh* mesh = Cube();
    ASSERT_NE(mesh, nullptr);
    // Six square faces, two triangles each.
    EXPECT_EQ(mesh->GetNumTriangles(), 12);
    float a[3], b[3], c[3];
    int triangles = 0;
    // Both start at 0, so the checks below pass only if the corners reach down to -1 and up to 1.
    float lowest = 0.0f, highest = 0.0f;
    // Triangles are read between BeginEnumTriangles and EndEnumTriangles; GetTriangle answers
    // false after the last one.
    mesh->BeginEnumTriangles();
    while (mesh->GetTriangle(a, b, c)) {
        ++triangles;
        for (const float* corner : {a, b, c})
            for (int i = 0; i < 3; ++i) {
                lowest = std::min(lowest, corner[i]);
                highest = std::max(highest, corner[i]);
            }
    }
    mesh->EndEnumTriangles();
    EXPECT_EQ(triangles, 12);
    EXPECT_FLOAT_EQ(lowest, -1.0f);
    EXPECT_FLOAT_EQ(highest, 1.0f);
    int vertices = 0;
    mesh->BeginEnumVertices();
    while (mesh->GetVertex(a))
        ++vertices;
    mesh->EndEnumVertices();
    EXPECT_EQ(vertices, mesh->GetNumVertices());
    // Only a lower bound of the cube's 8 corners is checked; the exact count must just match
    // GetNumVertices.
    EXPECT_GE(vertices, 8);

    kove::IModel* first = mesh->CreateModel(1, 2, 3);
    kove::IModel* second = mesh->CreateModel(-1, -2, -3);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetMesh(), mesh);
    EXPECT_EQ(second->GetMesh(), mesh);
    first->MoveX(1);
    EXPECT_TRUE(Near(World(*first), {2, 2, 3}));
    EXPECT_TRUE(Near(World(*second), {-1, -2, -3})) << "models of one mesh are placed apart";
    first->SetSkin("skin.png", 0);
    first->SetLighting(true);
    EXPECT_NO_THROW(Engine().DrawScene(nullptr));

    // A missing file and a damaged file both give null rather than raising.
    EXPECT_EQ(Engine().LoadMesh("missing.x"), nullptr);
    EXPECT_EQ(Engine().LoadMesh("broken.x"), nullptr);
}

// ---- Side by side ----

// A vector as text, to two decimals, without a sign on zero.
std::string Text(const SVector& v) {
    // Rounds to hundredths, then adds 0.0f so that a negative zero prints as 0.00. For example,
    // -0.004 rounds to -0.0, and -0.0 + 0.0 is +0.0.
    const auto one = [](float f) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(std::round(f * 100.0f) / 100.0f + 0.0f));
        return std::string(text);
    };
    return "(" + one(v.x) + ", " + one(v.y) + ", " + one(v.z) + ")";
}

// The message of the CKovException the call raises, or "no exception".
std::string Message(const std::function<void()>& call) {
    const std::string raised = Raised(call);
    // Keeps the text before the first '|', dropping the call stack. "no exception" has no '|', so
    // find gives npos and substr keeps it whole.
    return raised.substr(0, raised.find('|'));
}

// A scenario run on either back-end, its answer as text. Where the back-ends answer
// differently, irrlicht holds the Irrlicht back-end's answer and reason says why the
// difference stays; otherwise both must give vantro.
struct SSideBySide {
    const char* what;
    // Gets the engine type too, for rows that must make another engine of the same kind.
    std::function<std::string(I3DEngine&, kove::IMesh&, int type)> run;
    const char* vantro;
    // Null when both back-ends must answer vantro.
    const char* irrlicht;
    // Required whenever irrlicht is set; the test asserts it before running the row.
    const char* reason;
};

// Built once on first use, like Refusals; each row makes its own nodes on the engine it is handed.
const std::vector<SSideBySide>& SideBySide() {
    using kove::IMesh;
    static const std::vector<SSideBySide> rows = {
        {"RotateY(90) then RotateX(90), MoveLocalZ(1)",
         [](I3DEngine&, IMesh& mesh, int) {
             kove::IModel* node = mesh.CreateModel(0, 0, 0);
             // On Vantro, RotateY sends local Z to world +X, and RotateX about X leaves it there:
             // (1, 0, 0). Applying x first, as Irrlicht does, sends Z to -Y, which the turn about
             // Y keeps: (0, -1, 0).
             node->RotateY(90), node->RotateX(90), node->MoveLocalZ(1);
             return Text(World(*node));
         },
         "(1.00, 0.00, 0.00)", "(0.00, -1.00, 0.00)",
         "an Irrlicht node's rotation is Irrlicht's Euler angles, the x angle applied first "
         "whatever the call order; a Vantro node turns about its parent's axes in call order"},
        {"SetMatrix with a matrix that scales by 2, then GetMatrix",
         [](I3DEngine&, IMesh& mesh, int) {
             kove::IModel* node = mesh.CreateModel(0, 0, 0);
             const float scaled[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
             node->SetMatrix(scaled);
             float m[16];
             node->GetMatrix(m);
             // Reports the diagonal, which holds the scale here, and the position column.
             return Text({m[0], m[5], m[10]}) + " at " + Text({m[12], m[13], m[14]});
         },
         "(2.00, 2.00, 2.00) at (1.00, 2.00, 3.00)", "(1.00, 1.00, 1.00) at (1.00, 2.00, 3.00)",
         "the Irrlicht node takes a matrix's position and rotation and keeps its own scale"},
        {"LookAt on a child of a moved and turned parent",
         [](I3DEngine&, IMesh& mesh, int) {
             kove::IModel* parent = mesh.CreateModel(5, 0, 0);
             parent->RotateY(90);
             kove::IModel* child = mesh.CreateModel(0, 0, 0);
             child->AttachToParent(parent);
             // The child sits at world (5, 0, 0) and looks at a point straight along +Z, so one
             // step reaches (5, 0, 1) whatever the parent's turn.
             child->LookAt(5, 0, 10);
             child->MoveLocalZ(1);
             return Text(World(*child));
         },
         "(5.00, 0.00, 1.00)", nullptr, nullptr},
        {"CreatePointLight(1, 2, 3)",
         [](I3DEngine& engine, IMesh&, int) {
             return Text(World(*engine.CreatePointLight(1, 2, 3, 1, 1, 1, 10)));
         },
         "(1.00, 2.00, 3.00)", nullptr, nullptr},
        {"a camera's GetMatrix after RotateY(90): its z axis and place",
         [](I3DEngine& engine, IMesh&, int) {
             kove::ICamera* camera = engine.CreateCamera(kove::kManual, 1, 2, 3);
             camera->RotateY(90);
             float m[16];
             camera->GetMatrix(m);
             return Text({m[8], m[9], m[10]}) + " at " + Text({m[12], m[13], m[14]});
         },
         "(1.00, 0.00, 0.00) at (1.00, 2.00, 3.00)", nullptr, nullptr},
        {"attaching a model to a light",
         [](I3DEngine& engine, IMesh& mesh, int) {
             kove::ILight* light = engine.CreatePointLight(0, 0, 0, 1, 1, 1, 10);
             return std::string(mesh.CreateModel(0, 0, 0)->AttachToParent(light) ? "attached" : "refused");
         },
         "refused", "attached",
         "the renderer under the Vantro back-end has no lights: a light is no node of the drawn "
         "scene, and a model below it would never be drawn"},
        {"CreateCamera with type 3",
         [](I3DEngine& engine, IMesh&, int) { return Message([&] { engine.CreateCamera(3, 0, 0, 0); }); },
         "Invalid camera type", nullptr, nullptr},
        {"SetNearClip(0)",
         [](I3DEngine& engine, IMesh&, int) {
             kove::ICamera* camera = engine.CreateCamera(kove::kManual, 0, 0, 0);
             return Message([&] { camera->SetNearClip(0); });
         },
         "Invalid near clip distance", nullptr, nullptr},
        {"DrawScene through the camera given, made before another",
         [](I3DEngine& engine, IMesh&, int) {
             kove::ICamera* given = engine.CreateCamera(kove::kManual, 0, 0, 0);
             engine.CreateCamera(kove::kManual, 0, 0, 0);
             // Near equal to far is accepted by each setter and refused only when a frame is drawn
             // through this camera.
             given->SetNearClip(5), given->SetFarClip(5);  // only the camera drawn through checks
             return Message([&] { engine.DrawScene(given); });
         },
         "Near clip distance is not less than far clip distance", nullptr, nullptr},
        {"DrawScene through a removed camera",
         [](I3DEngine& engine, IMesh&, int) {
             kove::ICamera* camera = engine.CreateCamera(kove::kManual, 0, 0, 0);
             engine.RemoveCamera(camera);
             return Message([&] { engine.DrawScene(camera); });
         },
         "Camera not found", nullptr, nullptr},
        {"DrawScene through a camera of another engine",
         [](I3DEngine& engine, IMesh&, int type) {
             // The other engine lives until this lambda returns, so its camera still exists while
             // DrawScene is asked to use it.
             std::unique_ptr<TestEngine> other = MakeTestEngine(type);
             kove::ICamera* foreign = (*other)->CreateCamera(kove::kManual, 0, 0, 0);
             return Message([&] { engine.DrawScene(foreign); });
         },
         "Camera not found", nullptr, nullptr},
        {"AddMediaFolder before the start",
         [](I3DEngine&, IMesh&, int type) {
             I3DEngine* unstarted = kove::New3DEngine(type);
             const std::string raised = Message([&] { unstarted->AddMediaFolder("media"); });
             unstarted->Delete();
             // Resets the global flag, as the fixture's destructor does, before the next row makes
             // its engine.
             kove::gLegacyDevice = false;
             return raised;
         },
         "Engine not started", "no exception",
         "the Vantro engine keeps its media folders in its render device, which exists from the "
         "start on; the Irrlicht engine keeps its own list from construction"},
        {"SetSkin with a missing and a damaged picture, then a frame",
         [](I3DEngine& engine, IMesh& mesh, int) {
             kove::IModel* model = mesh.CreateModel(0, 0, 0);
             return Message([&] {
                 // The missing picture, and the damaged one written at the start of the test, must
                 // neither raise nor stop the frame after them.
                 model->SetSkin("missing.png", 0);
                 model->SetSkin("damaged.png", 0);
                 engine.DrawScene(nullptr);
             });
         },
         "no exception", nullptr, nullptr},
    };
    return rows;
}

TEST_P(Conformance, TheBackEndsAnswerAlikeOrDifferForAStatedReason) {
    // Written into the shared media folder before any row's engine adds that folder.
    media_.Write("damaged.png", "not a picture");
    for (const SSideBySide& row : SideBySide()) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(row.irrlicht == nullptr || row.reason != nullptr) << "a difference needs its reason";
        // Irrlicht gets its own answer only where the row gives one; otherwise both back-ends must
        // give vantro.
        const char* expected = GetParam() == kove::kIrrlicht && row.irrlicht ? row.irrlicht : row.vantro;
        // Each row on an engine of its own, so that no row sees another's objects.
        std::unique_ptr<TestEngine> engine = MakeTestEngine(GetParam());
        (*engine)->AddMediaFolder(media_.SystemPath());
        kove::IMesh* mesh = (*engine)->LoadMesh("cube.x");
        ASSERT_NE(mesh, nullptr);
        // The row's result is compared as text, so a mismatch prints both answers.
        EXPECT_EQ(row.run(**engine, *mesh, GetParam()), expected);
    }
}

TEST_P(Conformance, ANodeIsNeverAttachedToANodeOfAnotherEngine) {
    std::unique_ptr<TestEngine> other = MakeTestEngine(GetParam());
    (*other)->AddMediaFolder(media_.SystemPath());
    kove::IModel* model = Cube()->CreateModel(1, 0, 0);
    kove::IModel* foreign = (*other)->LoadMesh("cube.x")->CreateModel(5, 0, 0);
    kove::ICamera* foreignCamera = (*other)->CreateCamera(kove::kManual, 5, 0, 0);
    kove::ILight* foreignLight = (*other)->CreatePointLight(5, 0, 0, 1, 1, 1, 10);
    kove::ICamera* camera = Engine().CreateCamera(kove::kManual, 1, 0, 0);
    // Neither a model nor a camera of this engine may take a model or a camera of the other engine
    // as parent.
    for (kove::ISceneNode* parent : std::initializer_list<kove::ISceneNode*>{foreign, foreignCamera}) {
        EXPECT_FALSE(model->AttachToParent(parent));
        EXPECT_FALSE(camera->AttachToParent(parent));
    }
    // The refusal holds in the other direction too: the other engine's light and model may not go
    // below this engine's nodes.
    EXPECT_FALSE(foreignLight->AttachToParent(model));
    EXPECT_FALSE(foreign->AttachToParent(camera));
    EXPECT_TRUE(Near(World(*model), {1, 0, 0})) << "a refused parenting changes nothing";
    // Destroying the other engine deletes its nodes; this engine's model and camera must go on
    // working.
    other.reset();  // the other engine's nodes go; this engine's go on
    model->MoveX(1);
    EXPECT_TRUE(Near(World(*model), {2, 0, 0}));
    EXPECT_NO_THROW(Engine().DrawScene(camera));
}

// Clip planes that meet (near equal to far), reached through either setter in either
// order: the camera keeps its last valid planes, a frame drawn through it raises, and
// moving either plane apart again mends it. Distances wrong on their own are refused
// at once.
TEST_P(Conformance, ClipPlanesThatMeetAreRefusedWhenDrawnUntilTheyPartAgain) {
    using kove::ICamera;
    const std::string meet = "Near clip distance is not less than far clip distance";
    struct SStep {
        bool nearPlane;
        float distance;
        std::string drawn;  // DrawScene's message after the step
    };
    struct SCase {
        const char* what;
        std::vector<SStep> steps;
    };
    const float kInf = std::numeric_limits<float>::infinity();
    // Each case ends on planes that meet or cross, then parts them. Case five ends with
    // SetFarClip(0), which the setter accepts and after which frames draw again.
    const SCase cases[] = {
        {"far then near onto it, near moved back",
         {{false, 50, "no exception"}, {true, 50, meet}, {true, 10, "no exception"}}},
        {"near then far onto it, far moved out",
         {{true, 50, "no exception"}, {false, 50, meet}, {false, 60, "no exception"}}},
        {"far onto near, near moved in",
         {{true, 20, "no exception"}, {false, 20, meet}, {true, 19.5f, "no exception"}}},
        {"near onto far, far moved out",
         {{false, 30, "no exception"}, {true, 30, meet}, {false, 31, "no exception"}}},
        {"near past far, then far removed",
         {{false, 40, "no exception"}, {true, 41, meet}, {false, 0, "no exception"}}},
        {"both planes far out, equal", {{false, 1e6f, "no exception"}, {true, 1e6f, meet}}},
        {"both planes close in, equal", {{true, 1e-3f, "no exception"}, {false, 1e-3f, meet}}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh cameras per case, so no case inherits another's planes.
        ICamera* camera = Engine().CreateCamera(kove::kManual, 0, 0, 0);
        ICamera* other = Engine().CreateCamera(kove::kManual, 0, 0, -5);
        Cube()->CreateModel(0, 0, 5);
        for (const SStep& s : c.steps) {
            SCOPED_TRACE((s.nearPlane ? "SetNearClip(" : "SetFarClip(") + std::to_string(s.distance) + ")");
            EXPECT_EQ(Message([&] {
                          // The setter itself must never raise for these distances; a meeting pair
                          // is reported only by DrawScene.
                          s.nearPlane ? camera->SetNearClip(s.distance) : camera->SetFarClip(s.distance);
                      }),
                      "no exception");
            EXPECT_EQ(Message([&] { Engine().DrawScene(camera); }), s.drawn);
            // The second camera keeps its default planes, so its frames must draw whatever happens
            // to the first.
            EXPECT_EQ(Message([&] { Engine().DrawScene(other); }), "no exception") << "another camera draws";
        }
        // Zero, negative, infinite and NaN near distances are refused by the setter at once.
        for (float bad : {0.0f, -1.0f, kInf, -kInf, std::nanf("")})
            EXPECT_EQ(Message([&] { camera->SetNearClip(bad); }), "Invalid near clip distance") << bad;
        // Far distances refused at once; zero is absent because case five uses SetFarClip(0)
        // without error.
        for (float bad : {-1.0f, kInf, std::nanf("")})
            EXPECT_EQ(Message([&] { camera->SetFarClip(bad); }), "Invalid far clip distance") << bad;
        Engine().RemoveCamera(camera);
        Engine().RemoveCamera(other);
    }
}

// ---- Refusals ----

using ConformanceDeathTest = Conformance;

// A separate suite, so that gtest runs these death tests before the other tests.
INSTANTIATE_TEST_SUITE_P(EngineTypes, ConformanceDeathTest, testing::Values(kove::kVRN, kove::kIrrlicht),
                         TypeName);

TEST_P(ConformanceDeathTest, EachRefusalIsMadeByItsBackEndOnlyAndTheOtherCarriesItOut) {
    // In the threadsafe style the child process runs the binary again for this test alone, so the
    // fixture rebuilds its engine there before the call.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    kove::IMesh* mesh = Cube();
    ASSERT_NE(mesh, nullptr);
    kove::IModel* model = mesh->CreateModel(0, 0, 0);
    for (const SRefusal& r : Refusals()) {
        // Where this back-end refuses, the call runs in a child process that must exit with status
        // 255 and write the message to standard error; otherwise it must return normally.
        if (r.refusedBy == GetParam())
            EXPECT_EXIT(r.call(Engine(), *mesh, *model), testing::ExitedWithCode(255), r.message) << r.what;
        else
            EXPECT_NO_THROW(r.call(Engine(), *mesh, *model)) << r.what;
    }
}

}  // namespace
