// The mesh manager over the resource manager, with .x files written by the test:
// one mesh per file and group, the console line and codes of files that cannot
// be had, and nothing kept of an import that fails or raises.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "BufferTestUtil.h"
#include "MeshTestKit.h"
#include "vrn/common/ResultCodes.h"
#include "vrn/render/CMesh.h"

namespace {

using vrn::IMesh;

const char* const kRed = "Material Red { 1.0;0.0;0.0;1.0;; 5.0; 0;0;0;; 0;0;0;; }";

// A .x mesh manager that counts the importers it is asked for and can be told
// to hand out an importer that raises.
class CountingMeshManager : public vrn::CMeshManagerDX {
public:
    using CMeshManagerDX::CMeshManagerDX;
    // Counts every importer asked for; in raising mode it hands out a recording importer with one
    // root, sub-mesh and material that throws on the material and reports its own deletion through
    // raisingDeleted.
    vrn::IImportMesh* MakeIImportMesh(vrn::CResourceManager* resources, const std::string& path) override {
        ++made;
        if (raising) {
            auto* importer = new meshtest::RecordImporter;
            importer->AddRoot();
            importer->subMeshes.push_back({});
            importer->materials.push_back(meshtest::Material("A", 1, 0, 0));
            importer->throwOnMaterial = true;
            importer->deleted = &raisingDeleted;
            return importer;
        }
        return CMeshManagerDX::MakeIImportMesh(resources, path);
    }
    int made = 0;
    bool raising = false;
    bool raisingDeleted = false;
};

class MeshManagerTest : public ::testing::Test {
protected:
    // gpu is declared before world, so its device exists when world is built on it.
    MeshManagerTest() : world(gpu.device) {
        // The kit's own manager gives the type back; this one takes it.
        world.meshes.reset();
        manager = std::make_unique<CountingMeshManager>(&world.resources);
        // Three files: a valid cube, text that is not a mesh file, and a mesh whose face uses
        // index 7 with only three vertices.
        world.folder.Write("cube.x", meshtest::CubeX(kRed));
        world.folder.Write("notx.x", "this is not a mesh file");
        world.folder.Write("broken.x",
                           "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,7;; }\n");
    }
    ~MeshManagerTest() override { manager.reset(); }

    NullGfxDevice gpu;
    meshtest::Managers world;
    std::unique_ptr<CountingMeshManager> manager;
};

TEST_F(MeshManagerTest, TheSameFileAndGroupIsOneMeshImportedOnce) {
    IMesh* a = nullptr;
    IMesh* b = nullptr;
    IMesh* other = nullptr;
    ASSERT_EQ(manager->ImportMesh("cube.x", 3, &a), 0);
    ASSERT_EQ(manager->ImportMesh("cube.x", 3, &b), 0);
    EXPECT_EQ(a, b);
    // The second import of file and group is served from the cache without a new importer.
    EXPECT_EQ(manager->made, 1);
    ASSERT_EQ(manager->ImportMesh("cube.x", 4, &other), 0);
    EXPECT_NE(other, a) << "another group is another mesh";
    EXPECT_EQ(manager->made, 2);

    ASSERT_TRUE(a->IsLoaded());
    EXPECT_EQ(a->GetNumTriangles(), 12);
    EXPECT_EQ(a->GetNumNodes(), 2);
    EXPECT_EQ(a->GetNode(1).name, "Box");
    EXPECT_EQ(static_cast<vrn::CMesh*>(a)->GetGroup(), 3u);
    ASSERT_EQ(a->AllocateResources(), 0);

    // Two references: the mesh lives until both are given back.
    manager->RemoveMesh(a);
    ASSERT_EQ(manager->ImportMesh("cube.x", 3, &b), 0);
    EXPECT_EQ(b, a);
    EXPECT_EQ(manager->made, 2);
    // Three imports and one removal leave two references, so it takes two removals to free it.
    manager->RemoveMesh(a);
    manager->RemoveMesh(a);
    ASSERT_EQ(manager->ImportMesh("cube.x", 3, &b), 0);
    EXPECT_EQ(manager->made, 3) << "a mesh given back for good is imported anew";
    EXPECT_EQ(RaisedMessage([&] { manager->RemoveMesh(nullptr); }), "Invalid parameter");
}

TEST_F(MeshManagerTest, FilesThatCannotBeHadGiveTheirCodes) {
    struct Case {
        const char* file;
        int code;
        const char* line;
    };
    const Case cases[] = {
        {"missing.x", vrn::result::kNotCreated, "Can't find/load mesh: missing.x\n"},
        {"notx.x", vrn::result::kUnreadableFile, ""},
        {"broken.x", vrn::result::kUnreadableFile, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A sentinel that is never dereferenced; it shows whether a failed import wrote to the
        // output.
        IMesh* mesh = reinterpret_cast<IMesh*>(0x1);
        // Only the missing file prints a console line; the unreadable ones print nothing.
        testing::internal::CaptureStdout();
        EXPECT_EQ(manager->ImportMesh(c.file, 1, &mesh), c.code);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(mesh, reinterpret_cast<IMesh*>(0x1)) << "no mesh handed out";
    }
    // A file that failed is tried again from the start, and nothing was kept of it.
    const int before = manager->made;
    IMesh* mesh = nullptr;
    EXPECT_EQ(manager->ImportMesh("broken.x", 1, &mesh), vrn::result::kUnreadableFile);
    EXPECT_EQ(manager->made, before + 1);
    // Removing the type succeeds only when no mesh is still recorded, so afterwards the type is
    // registered again for the next steps.
    EXPECT_TRUE(world.resources.RemoveResourceType("Mesh", false)) << "no mesh is still recorded";
    world.resources.RegisterResourceType<vrn::CMesh>("Mesh", "");
}

TEST_F(MeshManagerTest, AnImportThatRaisesKeepsNeitherMeshNorImporter) {
    manager->raising = true;
    IMesh* mesh = nullptr;
    // The importer's exception passes through ImportMesh and shows up on the call stack.
    const std::string stack = RaisedCallStack([&] { manager->ImportMesh("cube.x", 1, &mesh); });
    EXPECT_NE(stack.find("vrn::CMeshManager::ImportMesh"), std::string::npos) << stack;
    EXPECT_TRUE(manager->raisingDeleted);
    EXPECT_EQ(mesh, nullptr);
    manager->raising = false;
    ASSERT_EQ(manager->ImportMesh("cube.x", 1, &mesh), 0);
    EXPECT_TRUE(mesh->IsLoaded()) << "the failed mesh was not kept half-built";
    manager->RemoveMesh(mesh);
    EXPECT_TRUE(world.resources.RemoveResourceType("Mesh", false));
    world.resources.RegisterResourceType<vrn::CMesh>("Mesh", "");
}

TEST_F(MeshManagerTest, LoadingFromTheMeshFileIsNotSupported) {
    IMesh* mesh = nullptr;
    // A missing file gives a code, a file that exists raises, and a mesh already imported is
    // returned as it is.
    EXPECT_EQ(manager->LoadMesh("missing.x", 1, &mesh), vrn::result::kNotCreated);
    EXPECT_EQ(RaisedMessage([&] { manager->LoadMesh("cube.x", 1, &mesh); }), "Function unimplemented");
    EXPECT_TRUE(world.resources.RemoveResourceType("Mesh", false)) << "the reference was given back";
    world.resources.RegisterResourceType<vrn::CMesh>("Mesh", "");

    IMesh* imported = nullptr;
    ASSERT_EQ(manager->ImportMesh("cube.x", 1, &imported), 0);
    ASSERT_EQ(manager->LoadMesh("cube.x", 1, &mesh), 0);
    EXPECT_EQ(mesh, imported);
}

TEST_F(MeshManagerTest, TheManagerTakesItsMeshesWithIt) {
    IMesh* mesh = nullptr;
    ASSERT_EQ(manager->ImportMesh("cube.x", 1, &mesh), 0);
    manager.reset();
    // Destroying the manager removes the Mesh type, so the resource manager no longer finds its
    // mesh.
    EXPECT_EQ(world.resources.GetResource("Mesh", "cube.x", 0, 1), nullptr) << "the type is gone";
    // A manager without a resource manager cannot work.
    EXPECT_EQ(RaisedMessage([] { vrn::CMeshManagerDX none(nullptr); }), "Invalid parameter");
}

}  // namespace
