// What RemoveMesh leaves of a loaded mesh in Irrlicht: the mesh stays in Irrlicht's mesh
// cache for the life of the device, as Irrlicht's getMesh keeps it, under the name
// getMesh would be given; a name loaded again answers from there, whatever the file
// holds by then, and two loads of one file share Irrlicht's mesh.
#include <gtest/gtest.h>

#include <string>

#include "IrrlichtFixtures.h"
#include "MediaFiles.h"
#include "kove/irrlicht/CIrrlichtMesh.h"
#include "kove/irrlicht/gate/MediaProbe.h"

namespace kove::test {
namespace {

// One triangle, as text.
const char* const kTriangleX = "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }\n";

// An engine on the null driver in an empty working folder.
class IrrlichtMeshLifetime : public testing::Test {
protected:
    IrrlichtMeshLifetime() : cwd_(folder_.Path()) {}

    enginetest::MediaFolder folder_;
    WorkingFolder cwd_;
    NullEngine engine_;
};

TEST_F(IrrlichtMeshLifetime, AMeshStaysInIrrlichtsMeshCacheForTheLifeOfTheDevice) {
    irr::scene::IMeshCache* cache = engine_.Scene()->getMeshCache();
    WriteFile("cube.x", enginetest::CubeX());
    WriteFile("ogre.md2", Md2Bytes());
    WriteFile("arena.pk3", Quake3ArchiveBytes("arena"));
    const struct {
        const char* file;
        const char* cachedAs;  // the name Irrlicht's getMesh is given
        int triangles;
    } cases[] = {{"cube.x", "cube.x", 12}, {"ogre.md2", "ogre.md2", 1}, {"arena.pk3", "arena.bsp", 2}};
    for (const auto& c : cases) {
        IMesh* mesh = engine_->LoadMesh(c.file);
        ASSERT_NE(mesh, nullptr) << c.file;
        irr::scene::IAnimatedMesh* irrlichtMesh = dynamic_cast<CIrrlichtMesh&>(*mesh).AnimatedMesh();
        ASSERT_NE(mesh->CreateModel(0, 0, 0), nullptr) << c.file;
        engine_->RemoveMesh(mesh);
        EXPECT_EQ(cache->getMeshByName(c.cachedAs), irrlichtMesh) << c.file;
        // Replaced by another mesh: the cache still answers.
        WriteFile(c.file, kTriangleX);
        const int runs = CMediaProbe::Shared().Runs();
        IMesh* again = engine_->LoadMesh(c.file);
        ASSERT_NE(again, nullptr) << c.file;
        EXPECT_EQ(dynamic_cast<CIrrlichtMesh&>(*again).AnimatedMesh(), irrlichtMesh) << c.file;
        EXPECT_EQ(CMediaProbe::Shared().Runs(), runs) << c.file << ": the probe is not asked";
        EXPECT_EQ(again->GetNumTriangles(), c.triangles) << c.file;
    }
}

TEST_F(IrrlichtMeshLifetime, TwoLoadsOfOneFileShareIrrlichtsMesh) {
    WriteFile("cube.x", enginetest::CubeX());
    IMesh* first = engine_->LoadMesh("cube.x");
    IMesh* second = engine_->LoadMesh("cube.x");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(dynamic_cast<CIrrlichtMesh&>(*first).AnimatedMesh(),
              dynamic_cast<CIrrlichtMesh&>(*second).AnimatedMesh());
    first->CreateModel(0, 0, 0);
    engine_->RemoveMesh(first);
    // The second mesh and a model of it stay whole.
    EXPECT_EQ(second->GetNumTriangles(), 12);
    IModel* model = second->CreateModel(1, 2, 3);
    ASSERT_NE(model, nullptr);
    engine_->DrawScene(engine_->CreateCamera(kManual, 0, 0, -10));
    EXPECT_EQ(model->GetX(), 1.0f);
}

}  // namespace
}  // namespace kove::test
