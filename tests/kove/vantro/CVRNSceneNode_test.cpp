/*
 * Tests CVRNSceneNode, the public scene node, over renderer position nodes: bare CPositionNode
 * objects first, then instances and cameras made by the real scene manager, then CVRNLight. World
 * reads and world setters are checked against a world matrix recomputed from the parent chain, so
 * they must be right without any frame being drawn. Legacy mode, switched by kove::gLegacyDevice,
 * keeps Euler angles and rebuilds the matrix from them in XYZ order, and every fixture clears the
 * flag on set-up and tear-down. Refused calls end the process with code 255 and are run as death
 * tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>

#include "EngineTestKit.h"
#include "NodeTestUtil.h"
#include "kove/EngineType.h"
#include "kove/vantro/CVRNLight.h"
#include "kove/vantro/CVRNSceneNode.h"
#include "vrn/engine/CPositionNode.h"
#include "vrn/engine/ICamera.h"
#include "vrn/engine/IInstance.h"
#include "vrn/engine/ISceneManager.h"
#include "vrn/render/IMesh.h"
#include "vrn/render/IMeshManager.h"

namespace {

using kove::CVRNSceneNode;
using kove::test::Column;
using kove::test::MatrixNear;
using kove::test::RaisesKov;
using kove::test::VectorNear;
using vrn::CMatrix4x4;
using vrn::CVector3;

// Single-precision pi, matching the radians the node hands to the renderer.
constexpr float kPi = 3.1415927f;

// A renderer node and the public node over it.
struct Node {
    vrn::CPositionNode renderer;
    CVRNSceneNode node{&renderer};

    CVector3 World() { return CVector3(node.GetX(), node.GetY(), node.GetZ()); }
    CVector3 Local() { return CVector3(node.GetLocalX(), node.GetLocalY(), node.GetLocalZ()); }
    const CMatrix4x4& LocalMatrix() { return renderer.Matrix(); }
    // The world matrix worked out from scratch along the parent chain.
    CMatrix4x4 WorldMatrix() {
        CMatrix4x4 world = renderer.Matrix();
        for (vrn::IPositionNode* p = renderer.GetParent(); p != nullptr; p = p->GetParent())
            world = CMatrix4x4(p->Matrix()) * world;
        return world;
    }
};

class SceneNode : public testing::Test {
protected:
    void SetUp() override { kove::gLegacyDevice = false; }
    void TearDown() override { kove::gLegacyDevice = false; }

    // A parent moved, turned and scaled, with a child at local (1, 2, 3); nothing rendered.
    void BuildPlacedParent() {
        parent_.node.SetPosition(10, 0, 0);
        parent_.node.RotateY(90);
        parent_.node.Scale(2);
        ASSERT_TRUE(child_.node.AttachToParent(&parent_.node));
        child_.node.SetLocalPosition(1, 2, 3);
    }

    // Declared grandparent first so the child is destroyed first, before the nodes it hangs from.
    Node grand_;
    Node parent_;
    Node child_;
};

TEST_F(SceneNode, DegreesReachTheRendererAsSinglePrecisionRadians) {
    // Exact equality: the conversion must be done in float, so 180 degrees gives kPi exactly.
    EXPECT_EQ(CVRNSceneNode::Radians(180.0f), kPi);
    EXPECT_EQ(CVRNSceneNode::Radians(90.0f), 90.0f * kPi / 180.0f);
}

TEST_F(SceneNode, RotateY180TurnsAboutTheWorldYAxisThroughThePosition) {
    // The turn leaves the position column at (4, 5, 6) instead of swinging it about the origin.
    child_.node.SetPosition(4, 5, 6);
    child_.node.RotateY(180);
    CMatrix4x4 expected = vrn::YRotationMatrix(kPi);
    expected.SetColumn(3, CVector3(4, 5, 6));
    EXPECT_TRUE(MatrixNear(child_.LocalMatrix(), expected));
}

TEST_F(SceneNode, WorldAndLocalPositionUnderAMovedTurnedScaledParent) {
    BuildPlacedParent();
    EXPECT_TRUE(VectorNear(child_.Local(), CVector3(1, 2, 3)));
    // The parent's placement counts although no frame has been drawn.
    EXPECT_TRUE(VectorNear(child_.World(), Column(child_.WorldMatrix(), 3)));
    // (1, 2, 3) scaled by 2 is (2, 4, 6); a quarter turn about Y makes it (6, 4, -2); adding (10,
    // 0, 0) gives (16, 4, -2).
    EXPECT_TRUE(VectorNear(child_.World(), CVector3(16, 4, -2)));

    // A later move of the parent is seen at once, not a frame late.
    parent_.node.MoveX(5);
    // The child follows the parent's move at once: (16, 4, -2) + (5, 0, 0) = (21, 4, -2).
    EXPECT_TRUE(VectorNear(child_.World(), CVector3(21, 4, -2)));
}

TEST_F(SceneNode, WorldReadsFollowTheWholeAncestorChain) {
    ASSERT_TRUE(parent_.node.AttachToParent(&grand_.node));
    ASSERT_TRUE(child_.node.AttachToParent(&parent_.node));
    // The child is at local (1, 0, 0) under an identity parent, so only the grandparent's
    // placement moves it.
    child_.node.SetLocalPosition(1, 0, 0);
    grand_.node.SetPosition(0, 100, 0);
    EXPECT_TRUE(VectorNear(child_.World(), CVector3(1, 100, 0)));
    // A quarter turn about Z sends the offset (1, 0, 0) to (0, 1, 0), giving (0, 101, 0).
    grand_.node.RotateZ(90);
    EXPECT_TRUE(VectorNear(child_.World(), Column(child_.WorldMatrix(), 3)));
    EXPECT_TRUE(VectorNear(child_.World(), CVector3(0, 101, 0)));
}

TEST_F(SceneNode, WorldSettersUnderAParentPlaceTheNodeInTheWorld) {
    BuildPlacedParent();
    child_.node.RotateX(30);
    const CMatrix4x4 before = child_.WorldMatrix();

    // The setter works out the local matrix that puts the world position at (7, 8, 9) while the
    // world axes, rotation and scale, stay as they were.
    child_.node.SetPosition(7, 8, 9);
    EXPECT_TRUE(VectorNear(Column(child_.WorldMatrix(), 3), CVector3(7, 8, 9)));
    for (int axis = 0; axis < 3; ++axis)  // orientation and scale in the world stay
        EXPECT_TRUE(VectorNear(Column(child_.WorldMatrix(), axis), Column(before, axis)));

    // Single-axis world setters change only that world coordinate.
    child_.node.SetY(-1);
    EXPECT_TRUE(VectorNear(child_.World(), CVector3(7, -1, 9)));
    child_.node.SetX(0.5f);
    child_.node.SetZ(100);
    EXPECT_TRUE(VectorNear(child_.World(), CVector3(0.5f, -1, 100)));
}

TEST_F(SceneNode, UnparentedWorldAndLocalAreTheSame) {
    // With no parent, world and local coordinates coincide: x becomes 4 and the move adds 1 to
    // each, giving (5, 3, 4).
    child_.node.SetPosition(1, 2, 3);
    child_.node.SetLocalX(4);
    child_.node.Move(1, 1, 1);
    EXPECT_TRUE(VectorNear(child_.World(), CVector3(5, 3, 4)));
    EXPECT_TRUE(VectorNear(child_.Local(), CVector3(5, 3, 4)));
}

TEST_F(SceneNode, LocalMovesFollowTheNodesOwnAxes) {
    child_.node.RotateY(90);
    // The node's own Z axis after the turn, read from the third column; MoveLocalZ must move along
    // it.
    const CVector3 ownZ = Column(child_.LocalMatrix(), 2);
    child_.node.MoveLocalZ(2);
    EXPECT_TRUE(VectorNear(child_.World(), CVector3(2 * ownZ.x, 2 * ownZ.y, 2 * ownZ.z)));
}

// The scale (2, 1, 3) is kept: looking from (1, 1, 1) towards (1, 1, -9) gives Z along -Z with
// length 3, Y up with length 1 and X along -X with length 2.
TEST_F(SceneNode, LookAtPointsTheZAxisAtTheTargetAndKeepsScaleAndPosition) {
    child_.node.SetPosition(1, 1, 1);
    child_.node.ScaleX(2);
    child_.node.ScaleZ(3);
    child_.node.LookAt(1, 1, -9);
    const CMatrix4x4& m = child_.LocalMatrix();
    EXPECT_TRUE(VectorNear(Column(m, 2), CVector3(0, 0, -3)));
    EXPECT_TRUE(VectorNear(Column(m, 1), CVector3(0, 1, 0)));
    EXPECT_TRUE(VectorNear(Column(m, 0), CVector3(-2, 0, 0)));
    EXPECT_TRUE(VectorNear(Column(m, 3), CVector3(1, 1, 1)));
}

TEST_F(SceneNode, LookAtUnderAParentFacesTheWorldPoint) {
    BuildPlacedParent();
    // The target is a world point even though the node has a parent; its position stays at (16, 4,
    // -2).
    child_.node.LookAt(0, 4, 50);
    const CMatrix4x4 world = child_.WorldMatrix();
    const CVector3 position = Column(world, 3);
    const CVector3 expected = vrn::Normalise(CVector3(0, 4, 50) - position);
    EXPECT_TRUE(VectorNear(vrn::Normalise(Column(world, 2)), expected));
    EXPECT_TRUE(VectorNear(position, CVector3(16, 4, -2)));
}

TEST_F(SceneNode, LookAtANodeUsesItsWorldPosition) {
    BuildPlacedParent();
    grand_.node.SetPosition(0, 0, 5);
    // LookAt on a node uses that node's world position (16, 4, -2), not its local (1, 2, 3).
    grand_.node.LookAt(child_.node);
    const CVector3 expected = vrn::Normalise(CVector3(16, 4, -2) - CVector3(0, 0, 5));
    EXPECT_TRUE(VectorNear(Column(grand_.LocalMatrix(), 2), expected));
}

TEST_F(SceneNode, LookAtItsOwnPositionChangesNothing) {
    child_.node.SetPosition(3, 4, 5);
    child_.node.RotateY(30);
    child_.node.Scale(2);
    const CMatrix4x4 before = child_.LocalMatrix();
    // A zero direction leaves the matrix exactly as it was, with no tolerance.
    child_.node.LookAt(3, 4, 5);
    EXPECT_TRUE(MatrixNear(child_.LocalMatrix(), before, 0.0f));
}

// Looking straight along Y leaves no usable up direction; the node must still get scaled axes of
// length 2, point Z at the target, and match, within 0.01, the frame of a node looking just beside
// the vertical.
TEST_F(SceneNode, LookAtStraightUpOrDownGivesAValidFrameContinuousWithTheNeighbourhood) {
    struct Case {
        const char* what;
        CVector3 target;
        CVector3 nearby;  // just beside the vertical, on the side the node faces
    };
    const Case cases[] = {
        {"up", CVector3(0, 10, 0), CVector3(0, 10, 0.01f)},
        {"down", CVector3(0, -10, 0), CVector3(0, -10, 0.01f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Node vertical;
        Node beside;
        vertical.node.Scale(2);
        vertical.node.LookAt(c.target.x, c.target.y, c.target.z);
        beside.node.LookAt(c.nearby.x, c.nearby.y, c.nearby.z);
        const CMatrix4x4& m = vertical.LocalMatrix();
        EXPECT_TRUE(VectorNear(Column(m, 2), CVector3(0, c.target.y > 0 ? 2.0f : -2.0f, 0)));
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(vrn::Length(Column(m, axis)), 2.0f, 1e-4f) << axis;
            EXPECT_TRUE(
                VectorNear(vrn::Normalise(Column(m, axis)), Column(beside.LocalMatrix(), axis), 0.01f))
                << axis;
        }
        // The frame must be invertible.
        EXPECT_NO_THROW(CMatrix4x4(m).AffineInverse());
    }
}

TEST_F(SceneNode, ResetOrientationAndResetScaleKeepTheRest) {
    child_.node.SetPosition(1, 2, 3);
    child_.node.RotateX(40);
    child_.node.RotateLocalZ(10);
    child_.node.ScaleY(3);
    // ResetOrientation drops both rotations but keeps the Y scale of 3 and the position.
    child_.node.ResetOrientation();
    CMatrix4x4 expected = vrn::ScalingMatrix(CVector3(1, 3, 1));
    expected.SetColumn(3, CVector3(1, 2, 3));
    EXPECT_TRUE(MatrixNear(child_.LocalMatrix(), expected));
    child_.node.ResetScale();
    // ResetScale then leaves a pure translation.
    EXPECT_TRUE(MatrixNear(child_.LocalMatrix(), vrn::TranslationMatrix(CVector3(1, 2, 3))));
}

// Values 0 to 15 with the bottom row set to 0, 0, 0, 1: m[0..2] is the X column (0, 1, 2) and
// m[12..14] is the position (12, 13, 14); a round trip must give back every value.
TEST_F(SceneNode, GetAndSetMatrixUseColumnLayoutWithThePositionLast) {
    float m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = static_cast<float>(i);
    m[3] = m[7] = m[11] = 0;
    m[15] = 1;
    child_.node.SetMatrix(m);
    EXPECT_TRUE(VectorNear(child_.Local(), CVector3(12, 13, 14)));
    EXPECT_TRUE(VectorNear(Column(child_.LocalMatrix(), 0), CVector3(0, 1, 2)));
    float out[16] = {};
    child_.node.GetMatrix(out);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], m[i]) << i;
}

TEST_F(SceneNode, NullMatrixPointersRaise) {
    EXPECT_TRUE(RaisesKov([&] { child_.node.GetMatrix(nullptr); }, "Attempt to use null matrix",
                          "CVRNSceneNode::GetMatrix<-"));
    EXPECT_TRUE(RaisesKov([&] { child_.node.SetMatrix(nullptr); }, "Attempt to use null matrix",
                          "CVRNSceneNode::SetMatrix<-"));
}

TEST_F(SceneNode, RendererFailuresReachTheProgramAsKovException) {
    BuildPlacedParent();
    // A zero Y scale makes the parent matrix singular, so both calls below fail inside the
    // renderer.
    parent_.node.ScaleY(0);  // singular parent: no world placement can be turned into a local one
    // The failure reaches the caller as a CKovException with message Unknown exception and the
    // public method in the call stack.
    EXPECT_TRUE(RaisesKov([&] { child_.node.SetPosition(1, 2, 3); }, "Unknown exception",
                          "CVRNSceneNode::SetPosition<-"));
    EXPECT_TRUE(
        RaisesKov([&] { child_.node.LookAt(0, 0, 0); }, "Unknown exception", "CVRNSceneNode::LookAt<-"));
}

TEST_F(SceneNode, AttachingBelowItselfIsRefusedWithFalse) {
    ASSERT_TRUE(parent_.node.AttachToParent(&grand_.node));
    ASSERT_TRUE(child_.node.AttachToParent(&parent_.node));
    // A node may not be attached below its own child, its grandchild or itself; each refusal
    // returns false and leaves the parents unchanged.
    EXPECT_FALSE(grand_.node.AttachToParent(&child_.node));
    EXPECT_FALSE(grand_.node.AttachToParent(&parent_.node));
    EXPECT_FALSE(grand_.node.AttachToParent(&grand_.node));
    EXPECT_EQ(grand_.renderer.GetParent(), nullptr);
    EXPECT_EQ(child_.renderer.GetParent(), &parent_.renderer);
}

TEST_F(SceneNode, DetachKeepsTheLocalMatrix) {
    BuildPlacedParent();
    // The local matrix is kept, so the world position drops from (16, 4, -2) back to (1, 2, 3).
    EXPECT_TRUE(child_.node.DetachFromParent());
    EXPECT_EQ(child_.renderer.GetParent(), nullptr);
    EXPECT_TRUE(VectorNear(child_.World(), CVector3(1, 2, 3)));
}

// ---- Legacy mode ----

TEST_F(SceneNode, LegacyRotationsAccumulateEulerAnglesAndRebuildInOrderXYZ) {
    kove::gLegacyDevice = true;
    child_.node.SetPosition(1, 2, 3);
    child_.node.RotateY(90);
    child_.node.RotateY(90);
    child_.node.RotateX(30);
    const CVector3 angles = child_.node.EulerAngles();
    EXPECT_FLOAT_EQ(angles.y, 2 * (90.0f * kPi / 180.0f));
    EXPECT_FLOAT_EQ(angles.x, 30.0f * kPi / 180.0f);
    CMatrix4x4 expected = vrn::RotationMatrix(angles, vrn::kRotationXYZ);
    expected.SetColumn(3, CVector3(1, 2, 3));
    EXPECT_TRUE(MatrixNear(child_.LocalMatrix(), expected));

    // ResetOrientation zeroes the angles exactly, so the next rotation starts from zero.
    child_.node.ResetOrientation();
    EXPECT_TRUE(VectorNear(child_.node.EulerAngles(), CVector3(0, 0, 0), 0.0f));
    child_.node.RotateZ(10);
    EXPECT_TRUE(VectorNear(child_.node.EulerAngles(), CVector3(0, 0, 10.0f * kPi / 180.0f)));
}

TEST_F(SceneNode, LegacyLookAtFacesInTheParentsSpaceAndKeepsTheAngles) {
    BuildPlacedParent();
    kove::gLegacyDevice = true;
    // In legacy mode the target is taken in the parent's space: (1, 2, 10) - (1, 2, 3) = (0, 0, 7)
    // lies on +Z, so all angles stay zero.
    child_.node.LookAt(1, 2, 10);  // straight along the local +Z in the parent's space
    EXPECT_TRUE(VectorNear(Column(child_.LocalMatrix(), 2), CVector3(0, 0, 1)));
    EXPECT_TRUE(VectorNear(child_.node.EulerAngles(), CVector3(0, 0, 0)));

    // (11, 2, 3) - (1, 2, 3) = (10, 0, 0) lies on +X, which is a yaw of pi / 2.
    child_.node.LookAt(11, 2, 3);  // along the local +X: a quarter turn about Y
    EXPECT_TRUE(VectorNear(Column(child_.LocalMatrix(), 2), CVector3(1, 0, 0)));
    EXPECT_NEAR(child_.node.EulerAngles().y, kPi / 2, 1e-5f);
}

TEST_F(SceneNode, LegacySetMatrixReadsTheAnglesBack) {
    kove::gLegacyDevice = true;
    const CMatrix4x4 m = vrn::RotationMatrix(CVector3(0.1f, 0.2f, 0.3f), vrn::kRotationXYZ);
    child_.node.SetMatrix(m.e);
    EXPECT_TRUE(VectorNear(child_.node.EulerAngles(), CVector3(0.1f, 0.2f, 0.3f)));
}

// Outside legacy mode RotateY, LookAt and SetMatrix leave the kept angles at exactly zero.
TEST_F(SceneNode, PlainModeLeavesTheKeptAnglesAlone) {
    child_.node.RotateY(90);
    child_.node.LookAt(5, 0, 0);
    child_.node.SetMatrix(vrn::YRotationMatrix(1.0f).e);
    EXPECT_TRUE(VectorNear(child_.node.EulerAngles(), CVector3(0, 0, 0), 0.0f));
}

// ---- Nodes made by the scene manager ----

// Instances and cameras of the real scene manager, an instance drawing a cube loaded
// on the null graphics device. Each case runs with the parent an instance and the
// child a camera, and the other way round.
class SceneManagerNodes : public testing::TestWithParam<bool> {
protected:
    SceneManagerNodes()
        : inGame_(KOVE_GAME_DIR),
          script_(std::make_shared<plat::gfx::NullScript>()),
          device_(kove::enginetest::NullRenderDevice(script_, &placement_)),
          window_(640, 480, nullptr) {}

    // The mesh is imported and its resources allocated before the scene manager makes an instance
    // of it; scene_ owns both renderer nodes.
    void SetUp() override {
        kove::gLegacyDevice = false;
        ASSERT_EQ(device_->Start(&window_, -1, 0, 0, 1), 0);
        media_.Write("cube.x", kove::enginetest::CubeX());
        device_->AddResourceFolder(media_.SystemPath());
        ASSERT_EQ(device_->GetMeshManager()->ImportMesh("cube.x", 0, &mesh_), 0);
        ASSERT_EQ(mesh_->AllocateResources(), 0);
        scene_.reset(vrn::CreateSceneManager());
        const bool instanceParent = GetParam();
        vrn::IPositionNode* a = NewInstance();
        vrn::IPositionNode* b = NewCamera();
        parentNode_ = instanceParent ? a : b;
        childNode_ = instanceParent ? b : a;
        parent_ = std::make_unique<CVRNSceneNode>(parentNode_);
        child_ = std::make_unique<CVRNSceneNode>(childNode_);
    }
    // The public nodes wrap scene_'s nodes, so they go first; scene_ goes before the mesh its
    // instance draws; mesh_ is null if SetUp stopped before the import.
    void TearDown() override {
        kove::gLegacyDevice = false;
        child_.reset();
        parent_.reset();
        scene_.reset();
        if (mesh_ != nullptr) device_->GetMeshManager()->RemoveMesh(mesh_);
    }

    vrn::IPositionNode* NewInstance() {
        return scene_->CreateInstance(mesh_, CVector3(0, 0, 0), CVector3(0, 0, 0), vrn::kRotationZXY,
                                      CVector3(1, 1, 1));
    }
    vrn::IPositionNode* NewCamera() {
        return scene_->CreateCamera(CVector3(0, 0, 0), CVector3(0, 0, 0), vrn::kRotationZXY, 0.1f, 10000.0f,
                                    1.33f, 1.0471976f, 0.0f, false);
    }
    // A parent moved, turned and scaled, with the child at local (1, 2, 3).
    void PlaceParent() {
        parent_->SetPosition(10, 0, 0);
        parent_->RotateY(90);
        parent_->Scale(2);
        ASSERT_TRUE(child_->AttachToParent(parent_.get()));
        child_->SetLocalPosition(1, 2, 3);
    }
    CVector3 World(CVRNSceneNode& n) { return CVector3(n.GetX(), n.GetY(), n.GetZ()); }
    // The world matrix worked out from scratch along the parent chain.
    CMatrix4x4 WorldMatrix(vrn::IPositionNode* node) {
        CMatrix4x4 world = node->Matrix();
        for (vrn::IPositionNode* p = node->GetParent(); p != nullptr; p = p->GetParent())
            world = CMatrix4x4(p->Matrix()) * world;
        return world;
    }

    kove::enginetest::InFolder inGame_;
    kove::enginetest::MediaFolder media_;
    std::shared_ptr<plat::gfx::NullScript> script_;
    kove::enginetest::ScriptedPlacement placement_;
    std::unique_ptr<vrn::CRenderDeviceDX> device_;
    kove::enginetest::ScriptedWindow window_;
    vrn::IMesh* mesh_ = nullptr;
    std::unique_ptr<vrn::ISceneManager> scene_;
    vrn::IPositionNode* parentNode_ = nullptr;
    vrn::IPositionNode* childNode_ = nullptr;
    std::unique_ptr<CVRNSceneNode> parent_;
    std::unique_ptr<CVRNSceneNode> child_;
};

// The test shows that the renderer's cached absolute matrices go stale, which is why the public
// world reads recompute along the chain.
TEST_P(SceneManagerNodes, TheNodesKeepTheHierarchyTheWorldOperationsRelyOn) {
    EXPECT_EQ(childNode_->GetParent(), nullptr);
    PlaceParent();
    EXPECT_EQ(childNode_->GetParent(), parentNode_);
    EXPECT_EQ(parentNode_->GetParent(), nullptr);
    // UpdateAbsMatrix works from the parent's last absolute matrix only.
    parentNode_->UpdateAbsMatrix();
    childNode_->UpdateAbsMatrix();
    EXPECT_TRUE(MatrixNear(childNode_->AbsMatrix(), WorldMatrix(childNode_)));
    // The parent moves but its absolute matrix is not updated, so the child's result is now stale.
    parentNode_->MoveX(1);
    childNode_->UpdateAbsMatrix();
    EXPECT_FALSE(MatrixNear(childNode_->AbsMatrix(), WorldMatrix(childNode_)));
    // A frame of the scene manager brings both up to date.
    scene_->Update();
    EXPECT_TRUE(MatrixNear(childNode_->AbsMatrix(), WorldMatrix(childNode_)));
}

TEST_P(SceneManagerNodes, RotateY180TurnsAboutTheWorldYAxisThroughThePosition) {
    child_->SetPosition(4, 5, 6);
    child_->RotateY(180);
    CMatrix4x4 expected = vrn::YRotationMatrix(kPi);
    expected.SetColumn(3, CVector3(4, 5, 6));
    EXPECT_TRUE(MatrixNear(childNode_->Matrix(), expected));
}

TEST_P(SceneManagerNodes, WorldAndLocalUnderAMovedTurnedScaledParent) {
    PlaceParent();
    EXPECT_TRUE(VectorNear(CVector3(child_->GetLocalX(), child_->GetLocalY(), child_->GetLocalZ()),
                           CVector3(1, 2, 3)));
    // Same worked position as with bare nodes: (16, 4, -2), and (21, 4, -2) after the parent moves
    // 5 along X.
    EXPECT_TRUE(VectorNear(World(*child_), CVector3(16, 4, -2)));
    parent_->MoveX(5);
    EXPECT_TRUE(VectorNear(World(*child_), CVector3(21, 4, -2)));
}

TEST_P(SceneManagerNodes, SetPositionUnderAParentPlacesTheNodeInTheWorld) {
    PlaceParent();
    child_->RotateX(30);
    const CMatrix4x4 before = WorldMatrix(childNode_);
    child_->SetPosition(7, 8, 9);
    const CMatrix4x4 after = WorldMatrix(childNode_);
    EXPECT_TRUE(VectorNear(Column(after, 3), CVector3(7, 8, 9)));
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_TRUE(VectorNear(Column(after, axis), Column(before, axis)));
    child_->SetY(-1);
    EXPECT_TRUE(VectorNear(World(*child_), CVector3(7, -1, 9)));
}

TEST_P(SceneManagerNodes, LookAtFacesTheWorldPointAndANodesWorldPosition) {
    PlaceParent();
    child_->LookAt(0, 4, 50);
    const CMatrix4x4 world = WorldMatrix(childNode_);
    EXPECT_TRUE(
        VectorNear(vrn::Normalise(Column(world, 2)), vrn::Normalise(CVector3(0, 4, 50) - Column(world, 3))));
    EXPECT_TRUE(VectorNear(Column(world, 3), CVector3(16, 4, -2)));

    // Detached, the child sits at (0, 0, 5) and must face the parent's world position (10, 0, 0).
    ASSERT_TRUE(child_->DetachFromParent());
    child_->SetPosition(0, 0, 5);
    child_->LookAt(*parent_);
    EXPECT_TRUE(
        VectorNear(Column(childNode_->Matrix(), 2), vrn::Normalise(CVector3(10, 0, 0) - CVector3(0, 0, 5))));
}

TEST_P(SceneManagerNodes, LegacyRotationsAccumulateEulerAngles) {
    kove::gLegacyDevice = true;
    child_->SetPosition(1, 2, 3);
    child_->RotateY(90);
    child_->RotateY(90);
    child_->RotateX(30);
    const CVector3 angles = child_->EulerAngles();
    EXPECT_FLOAT_EQ(angles.y, 2 * (90.0f * kPi / 180.0f));
    EXPECT_FLOAT_EQ(angles.x, 30.0f * kPi / 180.0f);
    CMatrix4x4 expected = vrn::RotationMatrix(angles, vrn::kRotationXYZ);
    expected.SetColumn(3, CVector3(1, 2, 3));
    EXPECT_TRUE(MatrixNear(childNode_->Matrix(), expected));
}

// Names the two runs after which kind of node is the parent.
INSTANTIATE_TEST_SUITE_P(Roles, SceneManagerNodes, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "InstanceParent" : "CameraParent");
                         });

// ---- Lights ----

TEST(VRNLight, PlacesLikeANodeButTakesNoChildren) {
    // A light of type 1; it is placed and turned like any node, and turning or looking does not
    // move its position.
    kove::CVRNLight light(1, nullptr);
    Node model;
    EXPECT_EQ(light.GetType(), 1);
    light.SetPosition(1, 2, 3);
    light.RotateY(45);
    light.LookAt(0, 0, 0);
    EXPECT_TRUE(VectorNear(CVector3(light.GetX(), light.GetY(), light.GetZ()), CVector3(1, 2, 3)));
    light.SetOn(false);
    light.SetColour(1, 0, 0);
    light.SetRadius(5);

    // A light refuses to be a parent: attaching to it returns false and leaves the model
    // unparented.
    EXPECT_FALSE(model.node.AttachToParent(&light));
    EXPECT_EQ(model.renderer.GetParent(), nullptr);

    // The light keeps its local (1, 2, 3) under the model, so moving the model to (10, 0, 0) puts
    // it at (11, 2, 3).
    EXPECT_TRUE(light.AttachToParent(&model.node));
    model.node.SetPosition(10, 0, 0);
    EXPECT_TRUE(VectorNear(CVector3(light.GetX(), light.GetY(), light.GetZ()), CVector3(11, 2, 3)));
}

TEST(VRNLight, DestroyingALightFreesItsChildrenAndLeavesItsParent) {
    Node model;
    {
        kove::CVRNLight light(1, nullptr);
        // The light goes out of scope while still attached as the model's child, so its
        // destruction must unhook it from the model.
        ASSERT_TRUE(light.AttachToParent(&model.node));
    }
    model.node.SetPosition(1, 1, 1);  // would touch a freed child otherwise
    EXPECT_TRUE(VectorNear(model.World(), CVector3(1, 1, 1)));
}

// ---- Refusals ----

struct Refusal {
    const char* what;
    bool legacy;
    std::function<void(CVRNSceneNode&)> call;
    const char* message;
};

void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.what;
}

class SceneNodeRefusalDeathTest : public testing::TestWithParam<Refusal> {};

TEST_P(SceneNodeRefusalDeathTest, ShowsTheBoxAndExits255) {
    // Set before EXPECT_EXIT so the child process inherits it; the node and the legacy flag are
    // made inside the child.
    setenv("KOVE_NO_MESSAGEBOX", "1", 1);
    const Refusal& r = GetParam();
    EXPECT_EXIT(
        {
            kove::gLegacyDevice = r.legacy;
            Node n;
            r.call(n.node);
        },
        testing::ExitedWithCode(255),
        std::string("^Kov-Engine Error\n") + r.message +
            "\nIn CVRNSceneNode.cpp at line [0-9]+\nCall stack: \n$");
}

// Each case is named after its what field.
INSTANTIATE_TEST_SUITE_P(
    Cases, SceneNodeRefusalDeathTest,
    testing::Values(Refusal{"EnableCollisions", false,
                            [](CVRNSceneNode& n) { n.EnableCollisions(nullptr, 1, 1, 1, 1); },
                            "Function EnableCollisions not implemented yet for VRN devices"},
                    Refusal{"AttachToNull", false, [](CVRNSceneNode& n) { n.AttachToParent(nullptr); },
                            "Parenting is not supported for model nodes"},
                    Refusal{"LegacyRotateLocalX", true, [](CVRNSceneNode& n) { n.RotateLocalX(1); },
                            "Local rotations not supported for legacy VRN device"},
                    Refusal{"LegacyRotateLocalY", true, [](CVRNSceneNode& n) { n.RotateLocalY(1); },
                            "Local rotations not supported for legacy VRN device"},
                    Refusal{"LegacyRotateLocalZ", true, [](CVRNSceneNode& n) { n.RotateLocalZ(1); },
                            "Local rotations not supported for legacy VRN device"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.what); });

}  // namespace
