// Instances of a loaded mesh: node matrices composed from the instance down,
// primitives queued with the instance's own matrices, skins that change one
// instance only, and the meshes an instance refuses.

#include "vrn/engine/CInstance.h"

#include <gtest/gtest.h>

#include "SceneTestKit.h"
#include "vrn/engine/CSceneManager.h"
#include "vrn/render/CRenderBucket.h"
#include "vrn/render/ITexture.h"
#include "vrn/render/ITextureSurface.h"

namespace {

using scenetest::ExpectMatrixEq;
using scenetest::Translation;
using vrn::CMatrix4x4;
using vrn::CVector3;

// Each test gets a fresh scene manager beside the fixture's mesh and world.
class InstanceTest : public scenetest::SceneTest {
protected:
    vrn::CSceneManager scene;
};

TEST_F(InstanceTest, NodeMatricesComposeFromTheInstanceDown) {
    // Ten along x after a uniform scale of 2.
    const CMatrix4x4 placed =
        Translation(10, 0, 0) * CMatrix4x4(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1);
    vrn::IInstance* byMatrix = scene.CreateInstance(mesh.get(), placed);
    vrn::IInstance* alone = scene.CreateInstance(mesh.get());
    vrn::IInstance* byPosition =
        scene.CreateInstance(mesh.get(), CVector3(0, 5, 0), CVector3(0, 0, 0), 0, CVector3(1, 1, 1));
    scene.Update();

    // Made with a matrix, the instance stands there: node 0's own matrix is not applied.
    ExpectMatrixEq(byMatrix->AbsNodeMatrix(0), placed);
    // Node 1 sits one along x from node 0 and node 2 two above node 1, both inside the instance's
    // scaled frame.
    ExpectMatrixEq(byMatrix->AbsNodeMatrix(1), placed * Translation(1, 0, 0));
    ExpectMatrixEq(byMatrix->AbsNodeMatrix(2), placed * Translation(1, 2, 0));
    // Made from the mesh alone, it stands where the root node puts it, once.
    ExpectMatrixEq(alone->Matrix(), rootMatrix);
    ExpectMatrixEq(alone->AbsNodeMatrix(2), Translation(1, 2, 3));
    // Position (0, 5, 0) takes node 0's place, so node 2 lands at (1, 2 + 5, 0).
    ExpectMatrixEq(byPosition->AbsNodeMatrix(2), Translation(1, 7, 0));

    // Moving node 1 of one instance moves what hangs below it, in that instance only.
    byMatrix->NodeMatrix(1).MoveY(1.0f);
    scene.Update();
    ExpectMatrixEq(byMatrix->AbsNodeMatrix(2), placed * Translation(1, 3, 0));
    ExpectMatrixEq(alone->AbsNodeMatrix(2), Translation(1, 2, 3));
    // Node 0's absolute matrix is the instance's own.
    ExpectMatrixEq(byMatrix->AbsNodeMatrix(0), byMatrix->AbsMatrix());

    // Three nodes, so index 3 is out of range for the setter, the absolute getter and the const
    // getter alike.
    EXPECT_EQ(RaisedMessage([&] { byMatrix->NodeMatrix(3); }), "Invalid parameter");
    EXPECT_EQ(RaisedMessage([&] { byMatrix->AbsNodeMatrix(3); }), "Invalid parameter");
    const vrn::IInstance& constant = *byMatrix;
    EXPECT_EQ(RaisedMessage([&] { constant.NodeMatrix(3); }), "Invalid parameter");
    EXPECT_EQ(byMatrix->GetMesh(), mesh.get());
}

TEST_F(InstanceTest, EachInstanceQueuesItsPrimitivesWithItsOwnMatrices) {
    vrn::IInstance* a = scene.CreateInstance(mesh.get(), Translation(-5, 0, 0));
    vrn::IInstance* b = scene.CreateInstance(mesh.get(), Translation(5, 0, 0));
    scene.Update();
    for (const auto& prim : mesh->GetPrimitives()) {
        const auto& queue = prim.buckets[0]->GetPrimitives();
        // After Update each primitive's first bucket holds one entry per instance, a before b.
        ASSERT_EQ(queue.size(), 2u);
        const unsigned node = prim.drawCall.node;
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(queue[i].drawCall->node, node);
            // The buckets read the block as it is when the frame is drawn.
            ExpectMatrixEq((*queue[i].matrices)[node], (i == 0 ? a : b)->AbsNodeMatrix(node));
        }
        // Each instance queues its own block of node matrices.
        EXPECT_NE(queue[0].matrices, queue[1].matrices);
        // The block itself, read through the stored pointer, must start on a 16-byte boundary.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(*queue[0].matrices) % 16, 0u) << "16-byte aligned";
    }
    world.renderer->Render(vrn::kIdentityMatrix, vrn::kIdentityMatrix);
    // Drawing the frame empties the bucket.
    EXPECT_TRUE(mesh->GetPrimitives()[0].buckets[0]->GetPrimitives().empty());
}

TEST_F(InstanceTest, ASkinChangesOneInstanceOnly) {
    auto* a = static_cast<vrn::CInstance*>(scene.CreateInstance(mesh.get()));
    auto* b = static_cast<vrn::CInstance*>(scene.CreateInstance(mesh.get()));
    const auto& meshPrimitive = mesh->GetPrimitives()[0];
    ASSERT_EQ(meshPrimitive.material, 0u);
    // Surfaces counted first, to show the failed skins below make none.
    const size_t surfaces = world.textures->GetSurfaces().size();

    // Nothing to skin: a material without textures, a material nobody uses, a
    // file that cannot be loaded.
    a->SetSkin("other.png", 1);
    a->SetSkin("other.png", 7);
    a->SetSkin("missing.png", 0);
    EXPECT_EQ(world.textures->GetSurfaces().size(), surfaces) << "no texture was made";
    EXPECT_EQ(a->GetPrimitives()[0].data.textures[0], meshPrimitive.data.textures[0]);
    EXPECT_EQ(a->GetPrimitives()[0].buckets, meshPrimitive.buckets);
    // A null file name raises instead of being ignored.
    EXPECT_EQ(RaisedMessage([&] { a->SetSkin(nullptr, 0); }), "Invalid parameter");

    // Material 0 with a loadable file: a's primitive 0 gets a new, allocated texture and a bucket
    // of its own, while primitive 1 and instance b keep the mesh's.
    a->SetSkin("other.png", 0);
    const auto& skinned = a->GetPrimitives()[0];
    ASSERT_EQ(skinned.buckets.size(), 1u);
    EXPECT_NE(skinned.data.textures[0], meshPrimitive.data.textures[0]);
    EXPECT_TRUE(skinned.data.textures[0]->IsAllocated());
    EXPECT_NE(skinned.buckets[0], meshPrimitive.buckets[0]);
    EXPECT_EQ(a->GetPrimitives()[1].buckets, mesh->GetPrimitives()[1].buckets) << "other materials unchanged";
    EXPECT_EQ(b->GetPrimitives()[0].buckets, meshPrimitive.buckets);
    EXPECT_EQ(b->GetPrimitives()[0].data.textures[0], meshPrimitive.data.textures[0]);

    scene.Update();
    // After Update a is queued in its skin's bucket and b in the mesh's, one entry each.
    EXPECT_EQ(skinned.buckets[0]->GetPrimitives().size(), 1u);
    EXPECT_EQ(meshPrimitive.buckets[0]->GetPrimitives().size(), 1u) << "only b draws with the mesh's texture";
    world.renderer->Render(vrn::kIdentityMatrix, vrn::kIdentityMatrix);
}

// Stands for a mesh of another kind.
class ForeignMesh : public vrn::IMesh {
public:
    bool IsLoaded() const override { return true; }
    bool IsAllocated() const override { return true; }
    int GetNumTriangles() override { return 0; }
    void BeginEnumTriangles() override {}
    bool GetTriangle(CVector3*, CVector3*, CVector3*) override { return false; }
    int GetNumVertices() override { return 0; }
    void BeginEnumVertices() override {}
    bool GetVertex(CVector3*) override { return false; }
    int GetNumNodes() const override { return 1; }
    const vrn::SMeshNode& GetNode(unsigned) override { return node; }
    int AllocateResources() override { return 0; }
    void Render(const CMatrix4x4* const*) override {}
    vrn::SMeshNode node;
};

TEST_F(InstanceTest, OnlyLoadedMeshesMakeInstances) {
    ForeignMesh foreign;
    vrn::CMesh unloaded(world.Device(), &spec);
    // Null, another kind of mesh, and a CMesh never imported.
    for (vrn::IMesh* bad : {static_cast<vrn::IMesh*>(nullptr), static_cast<vrn::IMesh*>(&foreign),
                            static_cast<vrn::IMesh*>(&unloaded)}) {
        const std::string stack = RaisedCallStack([&] { scene.CreateInstance(bad); });
        // Through the scene or directly, the refusal is raised in the CInstance constructor.
        EXPECT_NE(stack.find("vrn::CInstance::CInstance"), std::string::npos) << stack;
        EXPECT_EQ(RaisedMessage([&] { vrn::CInstance direct(bad, vrn::kIdentityMatrix); }),
                  "Invalid parameter");
    }
    EXPECT_TRUE(scene.GetNodes().empty()) << "nothing was added";
}

// A mesh loaded but not allocated has nothing in its buffers to draw: an instance of
// it is refused as the mesh's own Render refuses it.
TEST_F(InstanceTest, AMeshNotAllocatedMakesNoInstanceAsItsRenderDrawsNothing) {
    meshtest::RecordImporter importer;
    // One root node, one triangle of three vertices, one red material.
    importer.AddRoot();
    meshtest::SubMeshRecord s;
    s.floats = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    s.faces = {{{0, 1, 2}, 0}};
    importer.subMeshes = {s};
    importer.materials = {meshtest::Material("Red", 1, 0, 0)};
    vrn::SResourceSpec otherSpec{"Mesh", "loaded.x", 0, 10};
    vrn::CMesh loaded(world.Device(), &otherSpec);
    // Import succeeds yet leaves the mesh unallocated.
    ASSERT_EQ(loaded.Import(&importer), 0);
    ASSERT_FALSE(loaded.IsAllocated());
    const vrn::CMatrix4x4* none = nullptr;
    // The mesh's own Render and both ways of making an instance give the same message.
    EXPECT_EQ(RaisedMessage([&] { loaded.Render(&none); }), "Mesh is not allocated");
    EXPECT_EQ(RaisedMessage([&] { scene.CreateInstance(&loaded); }), "Mesh is not allocated");
    EXPECT_EQ(RaisedMessage([&] { vrn::CInstance direct(&loaded, vrn::kIdentityMatrix); }),
              "Mesh is not allocated");
    EXPECT_TRUE(scene.GetNodes().empty());
    // Once allocated, the same mesh makes an instance, which is then removed.
    ASSERT_EQ(loaded.AllocateResources(), 0);
    vrn::IInstance* made = scene.CreateInstance(&loaded);
    EXPECT_NE(made, nullptr);
    scene.RemoveInstance(made);
}

// The textures a skin made go with the instances that wear them.
TEST_F(InstanceTest, AnInstanceGivesBackItsSkinsWhenItGoes) {
    // Surfaces and live GPU objects are counted before the instances exist.
    const size_t surfaces = world.textures->GetSurfaces().size();
    const std::uint32_t live = gpu.script->liveObjects;
    vrn::IInstance* a = scene.CreateInstance(mesh.get());
    vrn::IInstance* b = scene.CreateInstance(mesh.get());
    a->SetSkin("other.png", 0);
    b->SetSkin("other.png", 0);
    // Two skins from one file share a single texture.
    EXPECT_EQ(world.textures->GetSurfaces().size(), surfaces + 1) << "one texture for both";
    scene.RemoveInstance(a);
    // Removing a leaves the texture, still allocated, for b.
    EXPECT_EQ(world.textures->GetSurfaces().size(), surfaces + 1) << "b still wears it";
    EXPECT_TRUE(static_cast<vrn::CInstance*>(b)->GetPrimitives()[0].data.textures[0]->IsAllocated());
    scene.RemoveInstance(b);
    // With b gone too, both counts return to where they began.
    EXPECT_EQ(world.textures->GetSurfaces().size(), surfaces);
    EXPECT_EQ(gpu.script->liveObjects, live);
}

}  // namespace
