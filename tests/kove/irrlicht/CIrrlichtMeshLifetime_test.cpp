// What RemoveMesh leaves of a loaded mesh in Irrlicht: nothing. Irrlicht's mesh is
// freed with it, a file loaded again after its mesh was removed is read again, and two
// loads of one file are meshes of their own.
#include <gtest/gtest.h>

#include <string>

#include "IrrlichtFixtures.h"
#include "MediaFiles.h"
#include "kove/irrlicht/CIrrlichtMesh.h"

namespace kove::test {
namespace {

// One triangle, as text.
const char* const kTriangleX = "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }\n";

// An engine on the null driver in an empty working folder.
class IrrlichtMeshLifetime : public testing::Test {
protected:
    IrrlichtMeshLifetime() : cwd_(folder_.Path()) {}

    // Removes the mesh and expects Irrlicht's mesh under it to go with it: the reference
    // taken here is then the only one left, and dropping it frees the mesh.
    void RemoveAndExpectFreed(IMesh* mesh, const std::string& what) {
        irr::scene::IAnimatedMesh* irrlichtMesh = dynamic_cast<CIrrlichtMesh&>(*mesh).AnimatedMesh();
        irrlichtMesh->grab();
        engine_->RemoveMesh(mesh);
        EXPECT_EQ(irrlichtMesh->getReferenceCount(), 1) << what << ": Irrlicht's mesh is still held";
        irrlichtMesh->drop();
    }

    enginetest::MediaFolder folder_;
    WorkingFolder cwd_;
    NullEngine engine_;
};

TEST_F(IrrlichtMeshLifetime, AFileLoadedAgainAfterItsMeshWasRemovedIsReadAgain) {
    const std::string cube = enginetest::CubeX();
    struct SCase {
        const char* what;
        std::string bytes;
        int triangles;
    };
    const SCase cases[] = {
        {"the cube", cube, 12}, {"a triangle in its place", kTriangleX, 1}, {"the cube again", cube, 12}};
    for (const SCase& c : cases) {
        WriteFile("model.x", c.bytes);
        IMesh* mesh = engine_->LoadMesh("model.x");
        ASSERT_NE(mesh, nullptr) << c.what;
        EXPECT_EQ(mesh->GetNumTriangles(), c.triangles) << c.what;
        RemoveAndExpectFreed(mesh, c.what);
    }
}

TEST_F(IrrlichtMeshLifetime, RemovedMeshesLeaveNothingInIrrlichtsMeshCache) {
    irr::scene::IMeshCache* cache = engine_.Scene()->getMeshCache();
    const irr::u32 cached = cache->getMeshCount();
    WriteFile("cube.x", enginetest::CubeX());
    WriteFile("ogre.md2", Md2Bytes());
    WriteFile("arena.pk3", Quake3ArchiveBytes("arena"));
    for (const char* name : {"cube.x", "ogre.md2", "arena.pk3"}) {
        IMesh* mesh = engine_->LoadMesh(name);
        ASSERT_NE(mesh, nullptr) << name;
        ASSERT_NE(mesh->CreateModel(0, 0, 0), nullptr) << name;
        RemoveAndExpectFreed(mesh, name);
    }
    EXPECT_EQ(cache->getMeshCount(), cached);
}

TEST_F(IrrlichtMeshLifetime, TwoLoadsOfOneFileAreMeshesOfTheirOwn) {
    WriteFile("cube.x", enginetest::CubeX());
    IMesh* first = engine_->LoadMesh("cube.x");
    IMesh* second = engine_->LoadMesh("cube.x");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(dynamic_cast<CIrrlichtMesh&>(*first).AnimatedMesh(),
              dynamic_cast<CIrrlichtMesh&>(*second).AnimatedMesh());
    first->CreateModel(0, 0, 0);
    RemoveAndExpectFreed(first, "the first mesh");
    // The second mesh and a model of it stay whole.
    EXPECT_EQ(second->GetNumTriangles(), 12);
    IModel* model = second->CreateModel(1, 2, 3);
    ASSERT_NE(model, nullptr);
    engine_->DrawScene(engine_->CreateCamera(kManual, 0, 0, -10));
    EXPECT_EQ(model->GetX(), 1.0f);
    RemoveAndExpectFreed(second, "the second mesh");
}

}  // namespace
}  // namespace kove::test
