// The scene manager: nodes owned in creation order, roots rendered from the
// identity, and removals of nodes it does not hold refused.

#include "vrn/engine/CSceneManager.h"

#include <gtest/gtest.h>

#include <memory>

#include "SceneTestKit.h"
#include "vrn/engine/ICamera.h"
#include "vrn/engine/IInstance.h"

namespace {

using scenetest::ExpectMatrixEq;
using scenetest::Translation;
using vrn::CVector3;

// The tests below get mesh, world, RaisedMessage and RaisedCallStack from the SceneTestKit base
// fixture.
class SceneManagerTest : public scenetest::SceneTest {
protected:
    std::unique_ptr<vrn::ISceneManager> scene{vrn::CreateSceneManager()};
    // The static_cast assumes CreateSceneManager returns a CSceneManager; it is used to reach
    // GetNodes on the concrete class.
    vrn::CSceneManager& Nodes() { return static_cast<vrn::CSceneManager&>(*scene); }
};

// Null pointers, nodes made by another manager and nodes already removed all raise "Invalid
// parameter". Refused removals leave both managers' node lists as they were. The stack of the
// repeated removal names CSceneManager::RemoveInstance.
TEST_F(SceneManagerTest, RemovalsOfNodesNotHeldAreRefused) {
    vrn::IInstance* instance = scene->CreateInstance(mesh.get(), Translation(1, 0, 0));
    vrn::ICamera* camera =
        scene->CreateCamera(CVector3(0, 0, -5), CVector3(0, 0, 0), 0, 0.1f, 100.0f, 1.0f, 1.0f, 1.0f, false);
    vrn::CSceneManager other;
    vrn::IInstance* foreign = other.CreateInstance(mesh.get());
    // The foreign instance belongs to other, so this manager counts only its instance and camera.
    ASSERT_EQ(Nodes().GetNodes().size(), 2u);

    EXPECT_EQ(RaisedMessage([&] { scene->RemoveInstance(nullptr); }), "Invalid parameter");
    EXPECT_EQ(RaisedMessage([&] { scene->RemoveCamera(nullptr); }), "Invalid parameter");
    EXPECT_EQ(RaisedMessage([&] { scene->RemoveInstance(foreign); }), "Invalid parameter");
    scene->RemoveInstance(instance);
    const std::string stack = RaisedCallStack([&] { scene->RemoveInstance(instance); });
    EXPECT_NE(stack.find("vrn::CSceneManager::RemoveInstance"), std::string::npos) << stack;
    scene->RemoveCamera(camera);
    EXPECT_EQ(RaisedMessage([&] { scene->RemoveCamera(camera); }), "Invalid parameter");
    EXPECT_TRUE(Nodes().GetNodes().empty());
    EXPECT_EQ(other.GetNodes().size(), 1u) << "the other manager still holds its instance";
}

TEST_F(SceneManagerTest, ChildrenAreRenderedThroughTheirParents) {
    // The child is made first; it is still rendered after its parent.
    vrn::IInstance* child = scene->CreateInstance(mesh.get(), Translation(0, 1, 0));
    vrn::IInstance* parent = scene->CreateInstance(mesh.get(), Translation(4, 0, 0));
    vrn::IInstance* grandchild = scene->CreateInstance(mesh.get(), Translation(0, 0, 1));
    child->AttachToParent(parent);
    grandchild->AttachToParent(child);
    scene->Update();
    // Translations add along the chain: parent (4, 0, 0) and child (0, 1, 0) give (4, 1, 0). After
    // MoveX(1), the child is at (5, 1, 0) and the grandchild at (5, 1, 1).
    ExpectMatrixEq(child->AbsMatrix(), Translation(4, 1, 0));
    parent->MoveX(1.0f);
    scene->Update();
    ExpectMatrixEq(child->AbsMatrix(), Translation(5, 1, 0));
    ExpectMatrixEq(grandchild->AbsNodeMatrix(0), Translation(5, 1, 1));
    // Each node is queued once per update.
    EXPECT_EQ(mesh->GetPrimitives()[0].buckets[0]->GetPrimitives().size(), 6u);
    world.renderer->Render(vrn::kIdentityMatrix, vrn::kIdentityMatrix);

    // The parent goes: its child becomes a root, rendered from the identity.
    scene->RemoveInstance(child);
    // Removing the child orphans the grandchild, so after Update its absolute matrix equals its
    // own local translation.
    EXPECT_EQ(grandchild->GetParent(), nullptr);
    scene->Update();
    ExpectMatrixEq(grandchild->AbsMatrix(), Translation(0, 0, 1));
    world.renderer->Render(vrn::kIdentityMatrix, vrn::kIdentityMatrix);
}

TEST_F(SceneManagerTest, CamerasAreRenderedWithTheScene) {
    vrn::ICamera* byPosition =
        scene->CreateCamera(CVector3(0, 0, -5), CVector3(0, 0, 0), 0, 1.0f, 100.0f, 1.0f, 1.0f, 1.0f, false);
    // The matrix form of CreateCamera; with the last flag true the camera is orthographic, as
    // IsOrthographic confirms.
    vrn::ICamera* byMatrix = scene->CreateCamera(Translation(2, 0, 0), 1.0f, 0.0f, 2.0f, 1.0f, 4.0f, true);
    scene->Update();
    ExpectMatrixEq(byPosition->AbsMatrix(), Translation(0, 0, -5));
    EXPECT_EQ(byPosition->GetScale().x, 1.0f);
    EXPECT_TRUE(byMatrix->IsOrthographic());
    EXPECT_EQ(byMatrix->GetProjectionMatrix().e[0], 0.5f) << "a window 4 wide";
    // A camera that cannot be made adds nothing.
    EXPECT_EQ(RaisedMessage(
                  [&] { scene->CreateCamera(vrn::kIdentityMatrix, 1.0f, 0.0f, -1.0f, 1.0f, 4.0f, false); }),
              "Invalid parameter");
    // The refused call, whose third argument is -1, added no node; only the two cameras made
    // earlier remain.
    EXPECT_EQ(Nodes().GetNodes().size(), 2u);
}

}  // namespace
