// What RemoveMesh leaves of a loaded mesh in Irrlicht: the mesh stays in Irrlicht's mesh
// cache for the life of the device, as Irrlicht's getMesh keeps it, under the name
// getMesh would be given; a name loaded again answers from there, whatever the file
// holds by then, once the media search has found it again; two loads of one file
// share Irrlicht's mesh; and every Irrlicht mesh an engine made is freed with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "IrrlichtFixtures.h"
#include "MediaFiles.h"
#include "kove/irrlicht/CIrrlichtMesh.h"
#include "kove/irrlicht/gate/engine/MediaProbe.h"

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

// A name loaded again is looked for as the first load looked for it, in the working
// folder and then in the media folders in order, before the cache answers the path
// found: a file of the name in an earlier place is that file's mesh, and one gone
// gives null, as a missing file does, without a line.
TEST_F(IrrlichtMeshLifetime, ANameLoadedAgainIsLookedForInTheMediaFoldersFirst) {
    namespace fs = std::filesystem;
    fs::create_directory("a");
    fs::create_directory("b");
    engine_->AddMediaFolder("a");
    engine_->AddMediaFolder("b");
    WriteFile("b/cube.x", enginetest::CubeX());
    const struct {
        const char* what;
        std::function<void()> change;
        int triangles;       // 0: null
        const char* folder;  // where the mesh is found
        bool cached;         // answered from the cache, as loaded from that folder before
    } steps[] = {
        {"found in the second media folder", [] {}, 12, "b\\", false},
        {"loaded again", [] {}, 12, "b\\", true},
        {"a file of the name in the first media folder", [] { WriteFile("a/cube.x", kTriangleX); }, 1, "a\\",
         false},
        {"that file gone again", [] { fs::remove("a/cube.x"); }, 12, "b\\", true},
        {"a file of the name in the working folder", [] { WriteFile("cube.x", kTriangleX); }, 1, "", false},
        {"the media folders' file gone", [] { fs::remove("b/cube.x"); }, 1, "", true},
        {"every file of the name gone", [] { fs::remove("cube.x"); }, 0, "", false},
        // Irrlicht's getMesh answers a name it holds, whatever it names by then.
        {"a folder where the file was", [] { fs::create_directory("b/cube.x"); }, 12, "b\\", true},
    };
    std::map<std::string, irr::scene::IAnimatedMesh*> loadedFrom;
    for (const auto& step : steps) {
        step.change();
        const int runs = CMediaProbe::Shared().Runs();
        testing::internal::CaptureStderr();
        IMesh* mesh = engine_->LoadMesh("cube.x");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << step.what;
        if (step.triangles == 0) {
            EXPECT_EQ(mesh, nullptr) << step.what;
            continue;
        }
        ASSERT_NE(mesh, nullptr) << step.what;
        auto& loaded = dynamic_cast<CIrrlichtMesh&>(*mesh);
        EXPECT_EQ(loaded.Folder(), step.folder) << step.what;
        EXPECT_EQ(loaded.BaseName(), "cube") << step.what;
        EXPECT_EQ(mesh->GetNumTriangles(), step.triangles) << step.what;
        EXPECT_EQ(CMediaProbe::Shared().Runs() == runs, step.cached) << step.what;
        if (step.cached)
            EXPECT_EQ(loaded.AnimatedMesh(), loadedFrom[step.folder]) << step.what;
        else
            loadedFrom[step.folder] = loaded.AnimatedMesh();
        engine_->RemoveMesh(mesh);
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

// A program that makes and deletes engines: the mesh cache lets each mesh go with its
// device, and each engine mesh its reference, removed or not: a reference the test holds
// is the last one left once the engine is deleted.
TEST_F(IrrlichtMeshLifetime, EveryIrrlichtMeshIsFreedWithTheEngineThatLoadedIt) {
    WriteFile("cube.x", enginetest::CubeX());
    WriteFile("ogre.md2", Md2Bytes());
    WriteFile("arena.pk3", Quake3ArchiveBytes("arena"));
    for (const bool removed : {true, false}) {
        const char* what = removed ? "removed before the engine was deleted" : "left to the engine";
        auto* engine = new CIrrlichtEngine();
        engine->StartWithDrivers({irr::video::EDT_NULL}, 320, 240);
        std::map<std::string, irr::scene::IAnimatedMesh*> held;
        for (const char* file : {"cube.x", "ogre.md2", "arena.pk3"}) {
            IMesh* mesh = engine->LoadMesh(file);
            ASSERT_NE(mesh, nullptr) << file;
            ASSERT_NE(mesh->CreateModel(0, 0, 0), nullptr) << file;
            irr::scene::IAnimatedMesh* irrlichtMesh = dynamic_cast<CIrrlichtMesh&>(*mesh).AnimatedMesh();
            irrlichtMesh->grab();
            held[file] = irrlichtMesh;
            if (removed) engine->RemoveMesh(mesh);
        }
        engine->Delete();
        for (const auto& [file, irrlichtMesh] : held) {
            EXPECT_EQ(irrlichtMesh->getReferenceCount(), 1) << file << ", " << what;
            irrlichtMesh->drop();
        }
    }
}

}  // namespace
}  // namespace kove::test
