/*
 * Checks the Irrlicht scene-node wrapper and its camera and light subclasses, all built on a
 * NullEngine's scene manager. The tests cover rotations that add up and wrap, and world positions
 * that stay right through parent chains moved with no frame drawn in between, even under turned
 * and scaled parents. They also cover local moves, matrix exchange, LookAt for nodes and cameras,
 * and a camera that must behave exactly like a plain node under the same turns. Clip-plane
 * settling, refused parenting, re-parenting when a node is destroyed and light settings are
 * checked too, and death tests confirm that unsupported calls exit with code 255.
 */
#include "kove/irrlicht/CIrrlichtSceneNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IrrlichtFixtures.h"
#include "kove/CKovException.h"
#include "kove/irrlicht/CIrrlichtCamera.h"
#include "kove/irrlicht/CIrrlichtLight.h"

namespace kove::test {
namespace {

using irr::core::vector3df;

// Passes when each coordinate is within the tolerance (1e-3 by default), and prints both vectors
// when it fails.
testing::AssertionResult Near(const vector3df& actual, const vector3df& expected, float tolerance = 1e-3f) {
    if (std::fabs(actual.X - expected.X) <= tolerance && std::fabs(actual.Y - expected.Y) <= tolerance &&
        std::fabs(actual.Z - expected.Z) <= tolerance)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "(" << actual.X << ", " << actual.Y << ", " << actual.Z << ") expected (" << expected.X << ", "
           << expected.Y << ", " << expected.Z << ")";
}

// The node's own z axis in its parent's space.
vector3df ZAxis(irr::scene::ISceneNode* node) {
    const irr::core::matrix4 m = node->getRelativeTransformation();
    // In Irrlicht's matrix layout, elements 8 to 10 hold the transformed z axis, just as 12 to 14
    // hold the translation.
    return vector3df(m[8], m[9], m[10]);
}

class IrrlichtSceneNode : public testing::Test {
protected:
    std::unique_ptr<CIrrlichtSceneNode> MakeNode() {
        // Each node wraps a fresh empty scene node under the scene root.
        return std::make_unique<CIrrlichtSceneNode>(engine_.Scene(), engine_.Scene()->addEmptySceneNode());
    }
    std::unique_ptr<CIrrlichtCamera> MakeCamera() {
        // Each camera wraps a new Irrlicht camera scene node and is built in kManual mode.
        return std::make_unique<CIrrlichtCamera>(kManual, engine_.Scene(),
                                                 engine_.Scene()->addCameraSceneNode());
    }
    // The direction the Irrlicht camera looks in after the per-frame update.
    static vector3df ViewDirection(CIrrlichtCamera& camera) {
        camera.Update();
        irr::scene::ICameraSceneNode* node = camera.CameraNode();
        // Normalised so that it can be compared directly with unit vectors.
        return (node->getTarget() - node->getAbsolutePosition()).normalize();
    }

    NullEngine engine_;
};

TEST_F(IrrlichtSceneNode, RotationsAddAndKeepTheRemainderBy360) {
    struct SCase {
        std::vector<float> turns;
        float expected;
    };
    // Wrapping happens after each addition and keeps the sign: 350+350 = 700 gives 340; 200, then
    // 400 wraps to 40, then -50 gives -10; and -400 gives -40.
    const SCase cases[] = {{{350, 350}, 340}, {{-30}, -30}, {{200, 200, -50}, -10}, {{-400}, -40}};
    for (const SCase& c : cases) {
        auto node = MakeNode();
        for (float d : c.turns)
            node->RotateY(d);
        EXPECT_FLOAT_EQ(node->IrrlichtNode()->getRotation().Y, c.expected);
        EXPECT_EQ(node->IrrlichtNode()->getRotation().X, 0.0f);
    }
}

TEST_F(IrrlichtSceneNode, WorldPositionsFollowParentsMovedInTheSameFrame) {
    auto grandparent = MakeNode();
    auto parent = MakeNode();
    auto child = MakeNode();
    ASSERT_TRUE(parent->AttachToParent(grandparent.get()));
    ASSERT_TRUE(child->AttachToParent(parent.get()));
    parent->SetLocalPosition(4, 0, 0);
    child->SetLocalPosition(0, 1, 0);
    // Child world X = parent local 4 + child local 0.
    EXPECT_FLOAT_EQ(child->GetX(), 4.0f);

    // Moved again with nothing drawn in between: the child still sees where they are.
    grandparent->SetLocalPosition(100, 0, 0);
    parent->MoveX(1);
    // After the grandparent goes to 100 and the parent moves to 5, the child's world X is 105
    // without any frame being drawn.
    EXPECT_FLOAT_EQ(child->GetX(), 105.0f);
    EXPECT_FLOAT_EQ(child->GetY(), 1.0f);

    child->SetX(110);
    // SetX is a world write: 110 − parent world X 105 leaves a local X of 5.
    EXPECT_FLOAT_EQ(child->GetLocalX(), 5.0f);
    EXPECT_FLOAT_EQ(child->GetX(), 110.0f);

    child->SetPosition(7, 8, 9);
    EXPECT_TRUE(Near(vector3df(child->GetX(), child->GetY(), child->GetZ()), vector3df(7, 8, 9)));
}

TEST_F(IrrlichtSceneNode, SetXOnAChildOfAnUnturnedParentSetsTheDifference) {
    auto parent = MakeNode();
    auto child = MakeNode();
    parent->SetPosition(4, 0, 0);
    child->AttachToParent(parent.get());
    child->SetX(10);
    // With no rotation or scale on the parent, the local X is the simple difference: 10 − 4 = 6.
    EXPECT_FLOAT_EQ(child->GetLocalX(), 6.0f);
}

TEST_F(IrrlichtSceneNode, WorldWritesUnderTurnedAndScaledParentsReachTheWantedPlace) {
    // Each write aims at world (7, -8, 9): all three coordinates, or only its own one.
    struct SCase {
        const char* what;
        std::function<void(CIrrlichtSceneNode&)> write;
        bool x, y, z;  // the coordinates the write sets
    };
    const SCase cases[] = {
        {"SetPosition", [](CIrrlichtSceneNode& n) { n.SetPosition(7, -8, 9); }, true, true, true},
        {"SetX", [](CIrrlichtSceneNode& n) { n.SetX(7); }, true, false, false},
        {"SetY", [](CIrrlichtSceneNode& n) { n.SetY(-8); }, false, true, false},
        {"SetZ", [](CIrrlichtSceneNode& n) { n.SetZ(9); }, false, false, true},
    };
    for (const SCase& c : cases) {
        auto grandparent = MakeNode();
        auto parent = MakeNode();
        auto child = MakeNode();
        ASSERT_TRUE(parent->AttachToParent(grandparent.get()));
        ASSERT_TRUE(child->AttachToParent(parent.get()));
        grandparent->SetLocalPosition(10, 0, -4);
        grandparent->RotateZ(30);
        grandparent->Scale(0.5f);
        parent->SetLocalPosition(3, 1, 2);
        parent->RotateY(90);
        parent->RotateX(45);
        parent->ScaleX(2);
        parent->ScaleY(3);
        child->SetLocalPosition(4, -1, 2);
        // The child's world position is taken before the ancestors move again, and compared with
        // "now" to be sure the move really carried it.
        const vector3df before(child->GetX(), child->GetY(), child->GetZ());
        // The ancestors move again with nothing drawn: the write must see where they are now.
        grandparent->RotateY(20);
        parent->MoveZ(1);
        const vector3df now(child->GetX(), child->GetY(), child->GetZ());
        ASSERT_FALSE(Near(now, before)) << "the ancestors' move carries the child";
        c.write(*child);
        // Coordinates that the write does not set must keep the values they had just before it.
        const vector3df expected(c.x ? 7.0f : now.X, c.y ? -8.0f : now.Y, c.z ? 9.0f : now.Z);
        EXPECT_TRUE(Near(vector3df(child->GetX(), child->GetY(), child->GetZ()), expected)) << c.what;
    }
}

TEST_F(IrrlichtSceneNode, LocalMovesFollowTheNodesOwnAxes) {
    auto node = MakeNode();
    node->RotateY(90);
    node->MoveLocalZ(1);
    // After RotateY(90) the node's own z axis points along world +x, so MoveLocalZ(1) lands at (1,
    // 0, 0).
    EXPECT_TRUE(Near(node->IrrlichtNode()->getPosition(), vector3df(1, 0, 0)));
    node->MoveLocal(0, 2, 0);
    // The Y axis is unchanged by a turn about Y, so MoveLocal(0, 2, 0) simply adds 2 to Y; Move
    // then adds (1, 1, 1) in world axes, giving (2, 3, 1).
    EXPECT_TRUE(Near(node->IrrlichtNode()->getPosition(), vector3df(1, 2, 0)));
    node->Move(1, 1, 1);
    EXPECT_TRUE(Near(node->IrrlichtNode()->getPosition(), vector3df(2, 3, 1)));
}

TEST_F(IrrlichtSceneNode, SetMatrixTakesTranslationAndRotationButNotScale) {
    auto node = MakeNode();
    node->Scale(3);
    // A uniform scale of 2 with the translation (1, 2, 3) in elements 12 to 14.
    const float matrix[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
    node->SetMatrix(matrix);
    EXPECT_TRUE(Near(node->IrrlichtNode()->getPosition(), vector3df(1, 2, 3)));
    EXPECT_TRUE(Near(node->IrrlichtNode()->getRotation(), vector3df(0, 0, 0)));
    // The matrix's scale of 2 is ignored, and the earlier Scale(3) stays.
    EXPECT_TRUE(Near(node->IrrlichtNode()->getScale(), vector3df(3, 3, 3)));
    float out[16];
    node->GetMatrix(out);
    // GetMatrix reflects the kept scale, 3, on the diagonal and the translation Y, 2, in element
    // 13.
    EXPECT_FLOAT_EQ(out[0], 3.0f);
    EXPECT_FLOAT_EQ(out[13], 2.0f);
    node->ScaleY(2);
    node->ResetScale();
    EXPECT_TRUE(Near(node->IrrlichtNode()->getScale(), vector3df(1, 1, 1)));
}

TEST_F(IrrlichtSceneNode, LookAtTurnsTheZAxisTowardsThePoint) {
    struct SCase {
        vector3df position, target, expectedZ;
    };
    // r ≈ 0.7071 is each component of the unit direction towards (5, 0, 5).
    const float r = std::sqrt(0.5f);
    const SCase cases[] = {
        {{0, 0, 0}, {10, 0, 0}, {1, 0, 0}},   {{1, 1, 1}, {1, 1, -5}, {0, 0, -1}},
        {{0, 0, 0}, {5, 0, 5}, {r, 0, r}},    {{0, 0, 0}, {0, 10, 0}, {0, 1, 0}},  // straight up
        {{0, 5, 0}, {0, -10, 0}, {0, -1, 0}},                                      // straight down
    };
    for (const SCase& c : cases) {
        auto node = MakeNode();
        node->SetLocalPosition(c.position.X, c.position.Y, c.position.Z);
        node->LookAt(c.target.X, c.target.Y, c.target.Z);
        EXPECT_TRUE(Near(ZAxis(node->IrrlichtNode()), c.expectedZ));
    }
    // Looking at its own position changes nothing.
    auto node = MakeNode();
    node->RotateY(30);
    node->LookAt(0, 0, 0);
    // A zero-length look direction leaves the earlier 30 degree turn as it was.
    EXPECT_FLOAT_EQ(node->IrrlichtNode()->getRotation().Y, 30.0f);
}

TEST_F(IrrlichtSceneNode, CameraLookAtAimsTheCameraAtThePointFromWhereItIsNow) {
    auto camera = MakeCamera();
    // Moved since the last frame: the look-at starts from the new place.
    camera->SetPosition(10, 0, 0);
    // From (10, 0, 0) the offset to (10, 0, 10) is (0, 0, 10), which is +z.
    camera->LookAt(10, 0, 10);
    EXPECT_TRUE(Near(ViewDirection(*camera), vector3df(0, 0, 1)));
    camera->LookAt(0, 0, 0);
    EXPECT_TRUE(Near(ViewDirection(*camera), vector3df(-1, 0, 0)));
    camera->LookAt(20, 10, 10);
    // The offset to (20, 10, 10) is (10, 10, 10), so each unit component is 1/√3 ≈ 0.577.
    const float third = 1.0f / std::sqrt(3.0f);
    EXPECT_TRUE(Near(ViewDirection(*camera), vector3df(third, third, third)));

    // Straight up: a usable up vector, no NaN.
    camera->LookAt(10, 50, 0);
    EXPECT_TRUE(Near(ViewDirection(*camera), vector3df(0, 1, 0)));
    const vector3df up = camera->CameraNode()->getUpVector();
    EXPECT_FALSE(std::isnan(up.X) || std::isnan(up.Y) || std::isnan(up.Z));
    // The up vector must be finite and well away from the vertical view direction, so that the
    // camera's view stays defined.
    EXPECT_LT(std::fabs(up.Y), 0.5f);

    // Its own position: nothing changes.
    const vector3df before = camera->Rotation();
    camera->LookAt(10, 0, 0);
    // Looking at its own position leaves the camera's rotation unchanged.
    EXPECT_EQ(camera->Rotation(), before);

    // Another node: the camera's own orientation turns, and its node with it.
    auto target = MakeNode();
    target->SetPosition(10, 0, -5);
    camera->LookAt(*target);
    // The target's offset from the camera is (0, 0, -5), so the view turns to -z, and the Irrlicht
    // node's rotation follows the camera's own.
    EXPECT_TRUE(Near(ViewDirection(*camera), vector3df(0, 0, -1)));
    EXPECT_TRUE(Near(camera->IrrlichtNode()->getRotation(), camera->Rotation()));
}

// A camera turns the way a node does: its matrix, its local moves, its view and its
// children all follow the same rotation.
TEST_F(IrrlichtSceneNode, ACameraTurnsLikeANodeAndItsChildrenTurnWithIt) {
    struct SCase {
        const char* what;
        std::function<void(ISceneNode&)> turn;
    };
    const SCase cases[] = {
        {"RotateY(90)", [](ISceneNode& n) { n.RotateY(90); }},
        {"RotateX(-30), RotateY(45)", [](ISceneNode& n) { n.RotateX(-30), n.RotateY(45); }},
        {"RotateZ(20), RotateX(10)", [](ISceneNode& n) { n.RotateZ(20), n.RotateX(10); }},
        {"LookAt(3, 4, 5)", [](ISceneNode& n) { n.LookAt(3, 4, 5); }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto camera = MakeCamera();
        auto node = MakeNode();
        auto child = MakeNode();
        child->SetLocalPosition(0, 0, 2);
        ASSERT_TRUE(child->AttachToParent(camera.get()));
        c.turn(*camera);
        c.turn(*node);
        float cameraMatrix[16], nodeMatrix[16];
        camera->GetMatrix(cameraMatrix);
        node->GetMatrix(nodeMatrix);
        // The camera's matrix must match the plain node's, element by element, after the same
        // turn.
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(cameraMatrix[i], nodeMatrix[i], 1e-4f) << "element " << i;
        const vector3df forward(nodeMatrix[8], nodeMatrix[9], nodeMatrix[10]);
        EXPECT_TRUE(Near(ViewDirection(*camera), forward));
        // The child at local (0, 0, 2) under a camera at the origin lands at twice the forward
        // axis.
        EXPECT_TRUE(Near(vector3df(child->GetX(), child->GetY(), child->GetZ()), forward * 2.0f));
        camera->MoveLocalZ(1);
        node->MoveLocalZ(1);
        EXPECT_TRUE(Near(camera->IrrlichtNode()->getPosition(), node->IrrlichtNode()->getPosition()));
        camera->ResetOrientation();
        // ResetOrientation brings the view back to +z.
        EXPECT_TRUE(Near(ViewDirection(*camera), vector3df(0, 0, 1)));
    }
}

TEST_F(IrrlichtSceneNode, CameraRotationsAreNotWrappedAndAimLikeTheirRemainder) {
    auto turned = MakeCamera();
    turned->RotateY(350);
    turned->RotateY(350);
    // The camera keeps the raw sum 350+350 = 700 instead of wrapping it as a plain node would, yet
    // it aims exactly like 340.
    EXPECT_FLOAT_EQ(turned->Rotation().Y, 700.0f);
    auto plain = MakeCamera();
    plain->RotateY(340);
    EXPECT_TRUE(Near(ViewDirection(*turned), ViewDirection(*plain)));

    // Local moves follow the camera's orientation.
    auto mover = MakeCamera();
    mover->LookAt(10, 0, 0);
    mover->MoveLocalZ(2);
    // LookAt(10, 0, 0) turns the local z axis to +x, so MoveLocalZ(2) reaches (2, 0, 0).
    EXPECT_TRUE(Near(mover->IrrlichtNode()->getPosition(), vector3df(2, 0, 0)));
}

// Planes that meet never reach the Irrlicht camera, whichever setter brings them
// together: its projection keeps the last valid planes and stays finite.
TEST_F(IrrlichtSceneNode, ClipPlanesThatMeetLeaveTheCameraWithItsLastValidPlanes) {
    struct SStep {
        bool nearPlane;
        float distance;
        float expectedNear, expectedFar;  // what the Irrlicht camera holds after it
        // Whether SettleClipPlanes must succeed after this step; when it is false it must throw
        // CKovException.
        bool settled;
    };
    // First order: far 50 gives (1, 50); near 50 would meet it, so (1, 50) is kept and unsettled;
    // near 10 gives (10, 50). In the fourth order, a far of 0 with a near of 40 becomes 40 × 10^7.
    const std::vector<std::vector<SStep>> orders = {
        {{false, 50, 1, 50, true}, {true, 50, 1, 50, false}, {true, 10, 10, 50, true}},
        {{true, 50, 50, 3000, true}, {false, 50, 50, 3000, false}, {false, 80, 50, 80, true}},
        {{false, 0.5f, 1, 3000, false}, {true, 0.5f, 1, 3000, false}, {true, 0.25f, 0.25f, 0.5f, true}},
        {{true, 40, 40, 3000, true}, {false, 40, 40, 3000, false}, {false, 0, 40, 40 * 1e7f, true}},
    };
    for (const auto& order : orders) {
        auto camera = MakeCamera();
        irr::scene::ICameraSceneNode* node = camera->CameraNode();
        // Every camera starts with a near value of 1 and a far value of 3000.
        ASSERT_EQ(node->getNearValue(), 1.0f);
        ASSERT_EQ(node->getFarValue(), 3000.0f);
        for (const SStep& s : order) {
            SCOPED_TRACE((s.nearPlane ? "SetNearClip " : "SetFarClip ") + std::to_string(s.distance));
            if (s.nearPlane)
                camera->SetNearClip(s.distance);
            else
                camera->SetFarClip(s.distance);
            EXPECT_FLOAT_EQ(node->getNearValue(), s.expectedNear);
            EXPECT_FLOAT_EQ(node->getFarValue(), s.expectedFar);
            const irr::core::matrix4& projection = node->getProjectionMatrix();
            // Even when a setter is refused, the projection must hold no infinity or NaN.
            for (int i = 0; i < 16; ++i)
                EXPECT_TRUE(std::isfinite(projection[i])) << "element " << i;
            if (s.settled)
                EXPECT_NO_THROW(camera->SettleClipPlanes());
            else
                EXPECT_THROW(camera->SettleClipPlanes(), CKovException);
        }
    }
}

TEST_F(IrrlichtSceneNode, ParentingRefusesNullItselfDescendantsAndForeignNodes) {
    // A scene node of no back-end of this kind.
    struct CForeign : ISceneNode {
        float GetX() override { return 0; }
        float GetY() override { return 0; }
        float GetZ() override { return 0; }
        void SetX(float) override {}
        void SetY(float) override {}
        void SetZ(float) override {}
        void SetPosition(float, float, float) override {}
        float GetLocalX() override { return 0; }
        float GetLocalY() override { return 0; }
        float GetLocalZ() override { return 0; }
        void SetLocalX(float) override {}
        void SetLocalY(float) override {}
        void SetLocalZ(float) override {}
        void SetLocalPosition(float, float, float) override {}
        void MoveX(float) override {}
        void MoveY(float) override {}
        void MoveZ(float) override {}
        void Move(float, float, float) override {}
        void MoveLocalX(float) override {}
        void MoveLocalY(float) override {}
        void MoveLocalZ(float) override {}
        void MoveLocal(float, float, float) override {}
        void ResetOrientation() override {}
        void LookAt(float, float, float) override {}
        void LookAt(ISceneNode&) override {}
        void RotateX(float) override {}
        void RotateY(float) override {}
        void RotateZ(float) override {}
        void RotateLocalX(float) override {}
        void RotateLocalY(float) override {}
        void RotateLocalZ(float) override {}
        void Scale(float) override {}
        void ScaleX(float) override {}
        void ScaleY(float) override {}
        void ScaleZ(float) override {}
        void ResetScale() override {}
        void GetMatrix(float*) override {}
        void SetMatrix(const float*) override {}
        bool AttachToParent(ISceneNode*) override { return false; }
        bool DetachFromParent() override { return false; }
        bool EnableCollisions(IModel*, float, float, float, float) override { return false; }
    };
    CForeign foreign;
    NullEngine otherEngine;
    // A node of another engine's scene manager, refused just like a foreign class.
    CIrrlichtSceneNode otherScene(otherEngine.Scene(), otherEngine.Scene()->addEmptySceneNode());
    auto parent = MakeNode();
    auto child = MakeNode();
    auto grandchild = MakeNode();
    ASSERT_TRUE(child->AttachToParent(parent.get()));
    ASSERT_TRUE(grandchild->AttachToParent(child.get()));

    EXPECT_FALSE(parent->AttachToParent(nullptr));
    EXPECT_FALSE(parent->AttachToParent(parent.get()));
    // Attaching to a child or a grandchild would make a cycle, so both are refused.
    EXPECT_FALSE(parent->AttachToParent(child.get()));
    EXPECT_FALSE(parent->AttachToParent(grandchild.get()));
    EXPECT_FALSE(parent->AttachToParent(&foreign));
    EXPECT_FALSE(parent->AttachToParent(&otherScene));
    // After all the refusals the parent is still directly under the root.
    EXPECT_EQ(parent->IrrlichtNode()->getParent(), engine_.Scene()->getRootSceneNode());

    EXPECT_TRUE(grandchild->DetachFromParent());
    // Detaching puts the node back under the scene root.
    EXPECT_EQ(grandchild->IrrlichtNode()->getParent(), engine_.Scene()->getRootSceneNode());
}

TEST_F(IrrlichtSceneNode, DeletingANodeLeavesItsChildrenUnderTheRoot) {
    auto child = MakeNode();
    irr::scene::ISceneNode* root = engine_.Scene()->getRootSceneNode();
    {
        CIrrlichtLight light(1, engine_.Scene(), engine_.Scene()->addLightSceneNode());
        light.SetPosition(5, 0, 0);
        child->SetLocalPosition(1, 0, 0);
        ASSERT_TRUE(child->AttachToParent(&light));
        // World X = light position 5 + child local 1.
        EXPECT_FLOAT_EQ(child->GetX(), 6.0f);
    }
    EXPECT_EQ(child->IrrlichtNode()->getParent(), root);
    // When the light is destroyed, the child goes back under the root and keeps its local 1 as its
    // world X.
    EXPECT_FLOAT_EQ(child->GetX(), 1.0f);
    {
        CIrrlichtCamera camera(kManual, engine_.Scene(), engine_.Scene()->addCameraSceneNode());
        ASSERT_TRUE(child->AttachToParent(&camera));
    }
    EXPECT_EQ(child->IrrlichtNode()->getParent(), root);
    // Destroying the camera also clears the scene's active camera.
    EXPECT_EQ(engine_.Scene()->getActiveCamera(), nullptr);
    // The light and camera nodes were removed from the scene along with their wrappers, leaving
    // only the child under the root.
    EXPECT_EQ(root->getChildren().size(), 1u);
}

TEST_F(IrrlichtSceneNode, LightsSwitchColourAndRadiusThroughTheirNode) {
    CIrrlichtLight light(1, engine_.Scene(), engine_.Scene()->addLightSceneNode());
    EXPECT_EQ(light.GetType(), 1);
    light.SetOn(false);
    EXPECT_FALSE(light.LightNode()->isVisible());
    light.SetOn(true);
    EXPECT_TRUE(light.LightNode()->isVisible());
    light.SetColour(0.25f, 0.5f, 1.0f);
    // SetColour writes both the diffuse and the specular colour.
    EXPECT_FLOAT_EQ(light.LightNode()->getLightData().DiffuseColor.g, 0.5f);
    EXPECT_FLOAT_EQ(light.LightNode()->getLightData().SpecularColor.b, 1.0f);
    light.SetRadius(42);
    EXPECT_FLOAT_EQ(light.LightNode()->getRadius(), 42.0f);
    // SetRadius sets both the node's radius and the radius in the light data.
    EXPECT_FLOAT_EQ(light.LightNode()->getLightData().Radius, 42.0f);
}

using IrrlichtSceneNodeDeathTest = IrrlichtSceneNode;

TEST_F(IrrlichtSceneNodeDeathTest, LocalRotationsAndCameraSpeedsAreRefused) {
    auto node = MakeNode();
    auto camera = MakeCamera();
    const char* local = "Local rotation is not supported for Irrlicht devices";
    // Local rotations exit with code 255 for plain nodes and cameras alike, and so do all four
    // camera speed calls.
    EXPECT_EXIT(node->RotateLocalX(1), testing::ExitedWithCode(255), local);
    EXPECT_EXIT(node->RotateLocalY(1), testing::ExitedWithCode(255), local);
    EXPECT_EXIT(camera->RotateLocalZ(1), testing::ExitedWithCode(255), local);
    const char* speed = "Camera speed adjustment is not supported for Irrlicht devices";
    EXPECT_EXIT(camera->SetMovementSpeed(1), testing::ExitedWithCode(255), speed);
    EXPECT_EXIT(camera->GetMovementSpeed(), testing::ExitedWithCode(255), speed);
    EXPECT_EXIT(camera->SetRotationSpeed(1), testing::ExitedWithCode(255), speed);
    EXPECT_EXIT(camera->GetRotationSpeed(), testing::ExitedWithCode(255), speed);
}

}  // namespace
}  // namespace kove::test
