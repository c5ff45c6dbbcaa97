// Public meshes, models and model nodes over a cube loaded on the null graphics
// device, with the real scene manager.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "EngineTestKit.h"
#include "NodeTestUtil.h"
#include "kove/EngineType.h"
#include "kove/vantro/CVRNMesh.h"
#include "kove/vantro/CVRNModel.h"
#include "kove/vantro/CVRNModelNode.h"
#include "vrn/engine/IInstance.h"
#include "vrn/engine/ISceneManager.h"
#include "vrn/render/IMesh.h"
#include "vrn/render/IMeshManager.h"
#include "vrn/render/IRenderManager.h"

namespace {

using kove::CVRNMesh;
using kove::CVRNModel;
using kove::IModel;
using kove::ISceneNode;
using kove::test::Column;
using kove::test::MatrixNear;
using kove::test::RaisesKov;
using kove::test::VectorNear;
using vrn::CMatrix4x4;
using vrn::CVector3;

// Single-precision pi, so expected radians are computed the same way as the code under test.
constexpr float kPi = 3.1415927f;

// The real scene manager, journalling the instances given back.
class JournalSceneManager : public vrn::ISceneManager {
public:
    explicit JournalSceneManager(std::vector<std::string>* journal) : journal_(journal) {}
    vrn::IInstance* CreateInstance(vrn::IMesh* m, const CVector3& p, const CVector3& a, int o,
                                   const CVector3& s) override {
        // failCreate affects only this overload; the CreateModel test shows that setting it makes
        // CreateModel return null.
        return failCreate ? nullptr : inner_->CreateInstance(m, p, a, o, s);
    }
    vrn::IInstance* CreateInstance(vrn::IMesh* m, const CMatrix4x4& x) override {
        return inner_->CreateInstance(m, x);
    }
    vrn::IInstance* CreateInstance(vrn::IMesh* m) override { return inner_->CreateInstance(m); }
    void RemoveInstance(vrn::IInstance* i) override {
        journal_->push_back("instance");
        inner_->RemoveInstance(i);
    }
    vrn::ICamera* CreateCamera(const CVector3& p, const CVector3& a, int o, float n, float f, float asp,
                               float fov, float ap, bool orth) override {
        return inner_->CreateCamera(p, a, o, n, f, asp, fov, ap, orth);
    }
    vrn::ICamera* CreateCamera(const CMatrix4x4& m, float n, float f, float asp, float fov, float ap,
                               bool orth) override {
        return inner_->CreateCamera(m, n, f, asp, fov, ap, orth);
    }
    void RemoveCamera(vrn::ICamera* c) override { inner_->RemoveCamera(c); }
    void Update() override { inner_->Update(); }

    bool failCreate = false;

private:
    std::vector<std::string>* journal_;
    std::unique_ptr<vrn::ISceneManager> inner_{vrn::CreateSceneManager()};
};

// The device's mesh manager, journalling the meshes given back.
class JournalMeshManager : public vrn::IMeshManager {
public:
    JournalMeshManager(vrn::IMeshManager* inner, std::vector<std::string>* journal)
        : inner_(inner), journal_(journal) {}
    int LoadMesh(const std::string& f, unsigned g, vrn::IMesh** out) override {
        return inner_->LoadMesh(f, g, out);
    }
    int ImportMesh(const std::string& f, unsigned g, vrn::IMesh** out) override {
        return inner_->ImportMesh(f, g, out);
    }
    void RemoveMesh(vrn::IMesh* mesh) override {
        journal_->push_back("mesh");
        inner_->RemoveMesh(mesh);
    }

private:
    vrn::IMeshManager* inner_;
    std::vector<std::string>* journal_;
};

class VRNMesh : public testing::Test {
protected:
    // Members are built in declaration order: the working folder and media before the device, and
    // journal_ before scene_, which keeps a pointer to it.
    VRNMesh()
        : inGame_(KOVE_GAME_DIR),
          script_(std::make_shared<plat::gfx::NullScript>()),
          device_(kove::enginetest::NullRenderDevice(script_, &placement_)),
          window_(640, 480, nullptr),
          scene_(&journal_) {}

    // The legacy flag is cleared before any node exists; the cube file names skin.png as its
    // texture, and other.png is written for the SetSkin test.
    void SetUp() override {
        kove::gLegacyDevice = false;
        ASSERT_EQ(device_->Start(&window_, -1, 0, 0, 1), 0);
        meshes_ = std::make_unique<JournalMeshManager>(device_->GetMeshManager(), &journal_);
        media_.Write("cube.x", kove::enginetest::CubeX("skin.png"));
        media_.SolidPng("skin.png", 4, 4, 0xFF0000);
        media_.SolidPng("other.png", 4, 4, 0x00FF00);
        device_->AddResourceFolder(media_.SystemPath());
        mesh_ = Load(0);
    }
    // Some tests set the legacy flag, so it is cleared for the next test; the meshes are released
    // while scene_, meshes_ and the device they point at are still alive.
    void TearDown() override {
        kove::gLegacyDevice = false;
        mesh_.reset();
        other_.reset();
    }

    // Each CVRNMesh is given the journalling managers so that what it gives back is recorded;
    // buckets are sorted after resources are allocated so the mesh can be drawn.
    std::unique_ptr<CVRNMesh> Load(unsigned group) {
        vrn::IMesh* mesh = nullptr;
        EXPECT_EQ(meshes_->ImportMesh("cube.x", group, &mesh), 0);
        EXPECT_EQ(mesh->AllocateResources(), 0);
        device_->GetRenderManager()->SortBuckets();
        return std::make_unique<CVRNMesh>(meshes_.get(), &scene_, device_->GetRenderManager(), mesh);
    }
    // Holds only because every model a CVRNMesh makes is a CVRNModel.
    static vrn::IInstance* InstanceOf(IModel* model) { return static_cast<CVRNModel*>(model)->Instance(); }
    static CVector3 World(ISceneNode* n) { return CVector3(n->GetX(), n->GetY(), n->GetZ()); }
    // One frame on the null device; the textures bound at each draw.
    std::vector<const void*> FrameTextures() {
        script_->draws.clear();
        EXPECT_EQ(device_->StartRender(), 0);
        scene_.Update();
        device_->GetRenderManager()->Render(vrn::kIdentityMatrix, vrn::kIdentityMatrix);
        EXPECT_EQ(device_->FinishRender(), 0);
        std::vector<const void*> textures;
        for (const auto& d : script_->draws)
            textures.push_back(d.textures[0]);
        return textures;
    }

    kove::enginetest::InFolder inGame_;
    kove::enginetest::MediaFolder media_;
    std::shared_ptr<plat::gfx::NullScript> script_;
    kove::enginetest::ScriptedPlacement placement_;
    std::unique_ptr<vrn::CRenderDeviceDX> device_;
    kove::enginetest::ScriptedWindow window_;
    std::vector<std::string> journal_;
    JournalSceneManager scene_;
    std::unique_ptr<JournalMeshManager> meshes_;
    std::unique_ptr<CVRNMesh> mesh_;
    std::unique_ptr<CVRNMesh> other_;
};

// The cube file has four frames, so node indices run 0 to 3 and any other index gives null.
TEST_F(VRNMesh, AModelStandsWhereItWasMadeWithOneSubNodePerFrame) {
    IModel* model = mesh_->CreateModel(1, 2, 3);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetMesh(), mesh_.get());
    EXPECT_TRUE(VectorNear(World(model), CVector3(1, 2, 3)));
    // The file's root, Box, Arm and Hand.
    EXPECT_EQ(mesh_->GetNumNodes(), 4);
    EXPECT_EQ(model->GetNumNodes(), 4);
    for (int i : {-1, 4, 100})
        EXPECT_EQ(model->GetNode(i), nullptr) << i;
    for (int i = 0; i < 4; ++i) {
        auto* node = dynamic_cast<kove::CVRNModelNode*>(model->GetNode(i));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->NodeIndex(), static_cast<unsigned>(i));
    }
    // With instance creation failing, CreateModel gives null rather than a model without an
    // instance.
    scene_.failCreate = true;
    EXPECT_EQ(mesh_->CreateModel(0, 0, 0), nullptr);
}

TEST_F(VRNMesh, RemoveModelRefusesNullForeignAndRemovedModels) {
    // A second mesh in group 1 supplies a model that belongs to another CVRNMesh.
    other_ = Load(1);
    IModel* mine = mesh_->CreateModel(0, 0, 0);
    IModel* theirs = other_->CreateModel(0, 0, 0);
    EXPECT_TRUE(RaisesKov([&] { mesh_->RemoveModel(nullptr); }, "Attempt to remove null model",
                          "CVRNMesh::RemoveModel<-"));
    EXPECT_TRUE(RaisesKov([&] { mesh_->RemoveModel(theirs); }, "Model not found", "CVRNMesh::RemoveModel<-"));
    // Both refusals happen before anything is given back, so the journal is still empty and the
    // foreign model still answers.
    EXPECT_TRUE(journal_.empty());
    EXPECT_TRUE(VectorNear(World(theirs), CVector3(0, 0, 0)));  // still alive

    // Removing a model gives back exactly one instance; the same pointer is then no longer found.
    mesh_->RemoveModel(mine);
    EXPECT_EQ(journal_, std::vector<std::string>{"instance"});
    EXPECT_TRUE(RaisesKov([&] { mesh_->RemoveModel(mine); }, "Model not found", "CVRNMesh::RemoveModel<-"));
}

// Models are removed before the mesh: three instances first, then the mesh.
TEST_F(VRNMesh, DestructionRemovesTheModelsThenGivesTheMeshBack) {
    for (int i = 0; i < 3; ++i)
        mesh_->CreateModel(float(i), 0, 0);
    mesh_.reset();
    EXPECT_EQ(journal_, (std::vector<std::string>{"instance", "instance", "instance", "mesh"}));
}

// The cube has 6 faces of 2 triangles and 4 vertices each, so 12 triangles and 24 vertices, every
// coordinate being 1 or -1.
TEST_F(VRNMesh, TrianglesAndVerticesAreEnumeratedOverTheWholeMesh) {
    EXPECT_EQ(mesh_->GetNumTriangles(), 12);
    EXPECT_EQ(mesh_->GetNumVertices(), 24);
    float a[3], b[3], c[3];
    mesh_->BeginEnumTriangles();
    int triangles = 0;
    while (mesh_->GetTriangle(a, b, c)) {
        for (const float* v : {a, b, c})
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(std::abs(v[k]), 1.0f);
        ++triangles;
    }
    mesh_->EndEnumTriangles();
    EXPECT_EQ(triangles, 12);
    // After enumeration ends GetTriangle returns false and must leave the output arrays untouched,
    // which the sentinel value 7 shows.
    const float sentinel[3] = {7, 7, 7};
    std::copy(sentinel, sentinel + 3, a);
    EXPECT_FALSE(mesh_->GetTriangle(a, b, c));
    EXPECT_EQ(a[0], 7.0f);  // nothing written after the last

    mesh_->BeginEnumVertices();
    int vertices = 0;
    while (mesh_->GetVertex(a))
        ++vertices;
    EXPECT_EQ(vertices, 24);
    mesh_->BeginEnumVertices();  // restarts
    EXPECT_TRUE(mesh_->GetVertex(a));

    EXPECT_TRUE(RaisesKov([&] { mesh_->GetTriangle(a, nullptr, c); }, "Attempt to use null vertex",
                          "CVRNMesh::GetTriangle<-"));
    EXPECT_TRUE(
        RaisesKov([&] { mesh_->GetVertex(nullptr); }, "Attempt to use null vertex", "CVRNMesh::GetVertex<-"));
}

// Both models start with skin.png, so the two draws bind the same texture; draw order is not
// assumed.
TEST_F(VRNMesh, SetSkinChangesOnlyThatModelsTexture) {
    IModel* skinned = mesh_->CreateModel(0, 0, 0);
    mesh_->CreateModel(5, 0, 0);
    const std::vector<const void*> before = FrameTextures();
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[0], before[1]);

    skinned->SetSkin("other.png", 3);  // the layer is not used
    const std::vector<const void*> after = FrameTextures();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_NE(after[0], after[1]);
    // Only the skinned model changes: one of the two draws still binds the original texture.
    EXPECT_TRUE(after[0] == before[0] || after[1] == before[0]);

    skinned->SetSkin("missing.png", 0);  // changes nothing
    EXPECT_EQ(FrameTextures().size(), 2u);
}

// ---- Model nodes ----

TEST_F(VRNMesh, ModelNodesReadTheirFramesInTheWorld) {
    // The hand's offset (1, 2, 0) from a model at (10, 0, 0) puts it at (11, 2, 0).
    IModel* model = mesh_->CreateModel(10, 0, 0);
    ISceneNode* arm = model->GetNode(2);
    ISceneNode* hand = model->GetNode(3);
    EXPECT_TRUE(
        VectorNear(CVector3(arm->GetLocalX(), arm->GetLocalY(), arm->GetLocalZ()), CVector3(1, 0, 0)));
    EXPECT_TRUE(VectorNear(World(hand), CVector3(11, 2, 0)));
    // Seen at once, without a frame drawn.
    model->RotateY(90);
    EXPECT_TRUE(VectorNear(World(hand), CVector3(10, 2, -1)));
    // The arm's local X now points along world -Z, so moving it 1 takes the hand to (10, 2, -2).
    arm->MoveLocalX(1);
    EXPECT_TRUE(VectorNear(World(hand), CVector3(10, 2, -2)));
}

TEST_F(VRNMesh, WorldSettersOnTheRootMoveTheInstanceAndOnASubNodeOnlyThatFrame) {
    IModel* model = mesh_->CreateModel(10, 0, 0);
    model->RotateY(90);
    ISceneNode* root = model->GetNode(0);
    // On node 0 the world setter moves the whole instance, as column 3 of the instance matrix
    // shows.
    root->SetPosition(1, 2, 3);
    EXPECT_TRUE(VectorNear(Column(InstanceOf(model)->Matrix(), 3), CVector3(1, 2, 3)));
    EXPECT_TRUE(VectorNear(World(model), CVector3(1, 2, 3)));

    vrn::IInstance* instance = InstanceOf(model);
    const CMatrix4x4 armBefore = instance->NodeMatrix(2);
    ISceneNode* hand = model->GetNode(3);
    // On a sub-node only that node's frame changes; the arm's node matrix stays the same.
    hand->SetPosition(5, 6, 7);
    EXPECT_TRUE(VectorNear(World(hand), CVector3(5, 6, 7)));
    EXPECT_TRUE(MatrixNear(instance->NodeMatrix(2), armBefore));
    hand->SetX(-4);
    EXPECT_TRUE(VectorNear(World(hand), CVector3(-4, 6, 7)));
}

TEST_F(VRNMesh, ASubNodeLooksAtAWorldPoint) {
    IModel* model = mesh_->CreateModel(10, 0, 0);
    model->RotateY(45);
    ISceneNode* hand = model->GetNode(3);
    hand->LookAt(0, 0, 50);
    vrn::IInstance* instance = InstanceOf(model);
    // The absolute matrices are brought up to date by hand because no frame is drawn.
    instance->UpdateAbsMatrix();
    instance->UpdateAbsNodeMatrices();
    const CMatrix4x4 world = instance->AbsNodeMatrix(3);
    EXPECT_TRUE(
        VectorNear(vrn::Normalise(Column(world, 2)), vrn::Normalise(CVector3(0, 0, 50) - Column(world, 3))));
    EXPECT_TRUE(VectorNear(World(hand), Column(world, 3)));
}

// In legacy mode the arm keeps Euler angles: two quarter turns about Y add to pi, and its node
// matrix is rebuilt from them in XYZ order with its local position (1, 0, 0).
TEST_F(VRNMesh, LegacyModelNodesAccumulateEulerAngles) {
    kove::gLegacyDevice = true;
    IModel* model = mesh_->CreateModel(0, 0, 0);
    auto* arm = dynamic_cast<kove::CVRNModelNode*>(model->GetNode(2));
    ASSERT_NE(arm, nullptr);
    EXPECT_TRUE(VectorNear(arm->EulerAngles(), CVector3(0, 0, 0)));
    arm->RotateY(90);
    arm->RotateY(90);
    EXPECT_FLOAT_EQ(arm->EulerAngles().y, 2 * (90.0f * kPi / 180.0f));
    CMatrix4x4 expected = vrn::RotationMatrix(arm->EulerAngles(), vrn::kRotationXYZ);
    expected.SetColumn(3, CVector3(1, 0, 0));
    EXPECT_TRUE(MatrixNear(InstanceOf(model)->NodeMatrix(2), expected));
    arm->ResetOrientation();
    EXPECT_TRUE(VectorNear(arm->EulerAngles(), CVector3(0, 0, 0), 0.0f));
    const CMatrix4x4 m = vrn::RotationMatrix(CVector3(0.1f, 0.2f, 0.3f), vrn::kRotationXYZ);
    // SetMatrix reads the angles back out of the given matrix.
    arm->SetMatrix(m.e);
    EXPECT_TRUE(VectorNear(arm->EulerAngles(), CVector3(0.1f, 0.2f, 0.3f)));
}

TEST_F(VRNMesh, NullMatricesRaiseOnModelNodes) {
    ISceneNode* arm = mesh_->CreateModel(0, 0, 0)->GetNode(2);
    EXPECT_TRUE(RaisesKov([&] { arm->GetMatrix(nullptr); }, "Attempt to use null matrix",
                          "CVRNModelNode::GetMatrix<-"));
    float m[16];
    arm->GetMatrix(m);
    // The matrix is in column layout, so m[12] is the arm's local X, which is 1.
    EXPECT_EQ(m[12], 1.0f);
}

// ---- Refusals ----

struct Refusal {
    const char* what;
    bool legacy;
    std::function<void(IModel&)> call;
    const char* message;
    const char* file;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.what;
}

// Each death test gets the fixture's loaded cube to make a model from.
class ModelRefusalDeathTest : public VRNMesh, public testing::WithParamInterface<Refusal> {};

TEST_P(ModelRefusalDeathTest, ShowsTheBoxAndExits255) {
    // Set before EXPECT_EXIT so the child process inherits it; the legacy flag is set inside the
    // child so the parent process is unaffected.
    setenv("KOVE_NO_MESSAGEBOX", "1", 1);
    const Refusal& r = GetParam();
    IModel* model = mesh_->CreateModel(0, 0, 0);
    // The child must exit with 255 after printing the error heading, the message, the file name,
    // any line number and an empty call stack.
    EXPECT_EXIT(
        {
            kove::gLegacyDevice = r.legacy;
            r.call(*model);
        },
        testing::ExitedWithCode(255),
        std::string("^Kov-Engine Error\n") + r.message + "\nIn " + r.file +
            " at line [0-9]+\nCall stack: \n$");
}

// Each case is named after its what field.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModelRefusalDeathTest,
    testing::Values(
        Refusal{"DoQuakeAnimation", false, [](IModel& m) { m.DoQuakeAnimation(1); },
                "Function DoQuakeAnimation will not be implemented for VRN devices", "CVRNModel.cpp"},
        Refusal{"NodeAttach", false, [](IModel& m) { m.GetNode(1)->AttachToParent(&m); },
                "Parenting is not supported for model nodes", "CVRNModelNode.cpp"},
        Refusal{"NodeDetach", false, [](IModel& m) { m.GetNode(0)->DetachFromParent(); },
                "Parenting is not supported for model nodes", "CVRNModelNode.cpp"},
        Refusal{"AttachBelowANode", false, [](IModel& m) { m.AttachToParent(m.GetNode(1)); },
                "Parenting is not supported for model nodes", "CVRNSceneNode.cpp"},
        Refusal{"NodeCollisions", false, [](IModel& m) { m.GetNode(1)->EnableCollisions(&m, 1, 1, 1, 1); },
                "Function EnableCollisions is not supported for model nodes", "CVRNModelNode.cpp"},
        Refusal{"LegacyNodeRotateLocalY", true, [](IModel& m) { m.GetNode(1)->RotateLocalY(1); },
                "Local rotations not supported for legacy VRN device", "CVRNModelNode.cpp"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.what); });

}  // namespace
