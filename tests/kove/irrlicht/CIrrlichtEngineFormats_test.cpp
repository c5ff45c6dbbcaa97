// LoadMesh on every mesh format Irrlicht reads: each small fixture loads in plain Irrlicht
// (which proves the fixture), and the engine answers a mesh of the same size that models
// can be made of.
#include <gtest/gtest.h>

#include <irrlicht.h>

#include <string>

#include "IrrlichtFixtures.h"
#include "MeshFormatFixtures.h"
#include "TempFolder.h"
#include "kove/irrlicht/CIrrlichtEngine.h"
#include "kove/irrlicht/CIrrlichtMesh.h"

namespace kove::test {
namespace {

struct SFormat {
    const char* what;
    FileSet (*files)();
    int vertices;
    int triangles;
};

const SFormat kFormats[] = {
    {"Wavefront OBJ with its .mtl", meshformat::Obj, 3, 1},
    {"3D Studio", meshformat::ThreeDs, 3, 1},
    {"Blitz3D", meshformat::B3d, 3, 1},
    {"Milkshape 3D", meshformat::Ms3d, 3, 1},
    {"Quake 3 MD3", meshformat::Md3, 3, 1},
    {"ASCII STL", meshformat::StlText, 3, 1},
    {"binary STL", meshformat::StlBinary, 3, 1},
    {"PLY", meshformat::Ply, 3, 1},
    {"COLLADA", meshformat::Collada, 3, 1},
    {"Irrlicht mesh", meshformat::IrrMesh, 3, 1},
    {"LightWave LWO2", meshformat::Lwo, 3, 1},
    {"LMTS", meshformat::Lmts, 3, 1},
    {"MY3D", meshformat::My3d, 3, 1},
    {"OCT with its texture", meshformat::Oct, 3, 1},
    {"Cartography Shop CSM", meshformat::Csm, 3, 1},
    {"DeleD DMF with its texture", meshformat::Dmf, 3, 1},
    {"OGRE binary mesh", meshformat::Ogre, 3, 1},
    {"3D World Studio SMF with its texture", meshformat::Smf, 3, 1},
    {".x with DeclData, skinned and animated", meshformat::XDeclDataAnimated, 8, 12},
    {".x with FVFData and vertex colours", meshformat::XFvfDataColoured, 8, 12},
};

struct SCounts {
    int vertices = 0;
    int triangles = 0;
    irr::u32 frames = 0;
};

SCounts CountsOf(irr::scene::IAnimatedMesh* mesh) {
    SCounts counts;
    counts.frames = mesh->getFrameCount();
    irr::scene::IMesh* frame = mesh->getMesh(0);
    for (irr::u32 i = 0; frame && i < frame->getMeshBufferCount(); ++i) {
        counts.vertices += static_cast<int>(frame->getMeshBuffer(i)->getVertexCount());
        counts.triangles += static_cast<int>(frame->getMeshBuffer(i)->getIndexCount() / 3);
    }
    return counts;
}

// What plain Irrlicht, on its own null device, makes of a file: null if it cannot load it.
class PlainIrrlicht {
public:
    PlainIrrlicht() : device_(irr::createDevice(irr::video::EDT_NULL)) {
        device_->getLogger()->setLogLevel(irr::ELL_NONE);
    }
    ~PlainIrrlicht() { device_->drop(); }
    PlainIrrlicht(const PlainIrrlicht&) = delete;
    PlainIrrlicht& operator=(const PlainIrrlicht&) = delete;

    irr::scene::IAnimatedMesh* Load(const std::string& file) {
        return device_->getSceneManager()->getMesh(file.c_str());
    }

private:
    irr::IrrlichtDevice* device_;
};

// An engine on the null driver, in an empty working folder that holds the fixtures.
class IrrlichtFormats : public testing::Test {
protected:
    IrrlichtFormats() : cwd_(folder_.Path()) {}

    // Writes the fixture's files and answers the mesh's name.
    static std::string Write(const SFormat& format) {
        const FileSet files = format.files();
        for (const auto& [name, bytes] : files)
            WriteFile(name, bytes);
        return files.front().first;
    }

    TempFolder folder_;
    WorkingFolder cwd_;
    NullEngine engine_;
    PlainIrrlicht plain_;
};

TEST_F(IrrlichtFormats, EveryFormatLoadsWithTheCountsPlainIrrlichtSees) {
    I3DEngine* engine = engine_.engine;
    for (const SFormat& format : kFormats) {
        SCOPED_TRACE(format.what);
        const std::string name = Write(format);
        irr::scene::IAnimatedMesh* reference = plain_.Load(name);
        ASSERT_NE(reference, nullptr) << "plain Irrlicht loads the fixture";
        const SCounts expected = CountsOf(reference);
        EXPECT_EQ(expected.vertices, format.vertices);
        EXPECT_EQ(expected.triangles, format.triangles);

        IMesh* mesh = engine->LoadMesh(name);
        if (mesh == nullptr) {
            ADD_FAILURE() << "LoadMesh answers null";
            continue;
        }
        EXPECT_EQ(mesh->GetNumVertices(), format.vertices);
        EXPECT_EQ(mesh->GetNumTriangles(), format.triangles);
        IModel* model = mesh->CreateModel(1, 2, 3);
        EXPECT_NE(model, nullptr);
        if (model) {
            EXPECT_EQ(model->GetMesh(), mesh);
        }
    }
}

// A mesh read from a media folder, named without its folder, with its extension in
// capitals: the file it names beside it is found there too.
TEST_F(IrrlichtFormats, AFormatWithASideFileLoadsFromAMediaFolder) {
    std::filesystem::create_directory("media");
    {
        WorkingFolder media("media");
        WriteFile("TRI.OBJ", meshformat::Obj()[0].second);
        WriteFile("tri.mtl", meshformat::Obj()[1].second);
        WriteFile("box.oct", meshformat::Oct()[0].second);
        WriteFile("octskin.tga", meshformat::Oct()[1].second);
    }
    engine_->AddMediaFolder("media");
    IMesh* obj = engine_->LoadMesh("TRI.OBJ");
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->GetNumTriangles(), 1);
    IMesh* oct = engine_->LoadMesh("box.oct");
    ASSERT_NE(oct, nullptr) << "its texture is found beside it, or Irrlicht drops the face";
    EXPECT_EQ(oct->GetNumTriangles(), 1);
}

TEST_F(IrrlichtFormats, TheAnimatedXFileKeepsItsJointsAndFrames) {
    const std::string name = Write({"animated .x", meshformat::XDeclDataAnimated, 8, 12});
    irr::scene::IAnimatedMesh* reference = plain_.Load(name);
    ASSERT_NE(reference, nullptr);
    ASSERT_EQ(reference->getMeshType(), irr::scene::EAMT_SKINNED);
    const irr::u32 joints = static_cast<irr::scene::ISkinnedMesh*>(reference)->getJointCount();
    EXPECT_EQ(reference->getFrameCount(), 24u);

    auto* mesh = dynamic_cast<CIrrlichtMesh*>(engine_->LoadMesh(name));
    ASSERT_NE(mesh, nullptr);
    irr::scene::IAnimatedMesh* loaded = mesh->AnimatedMesh();
    EXPECT_EQ(loaded->getFrameCount(), reference->getFrameCount());
    ASSERT_EQ(loaded->getMeshType(), irr::scene::EAMT_SKINNED);
    EXPECT_EQ(static_cast<irr::scene::ISkinnedMesh*>(loaded)->getJointCount(), joints);
    EXPECT_GE(joints, 3u) << "Root, Arm and Hand";

    // The joints move the cube: a later frame's box differs from the first.
    const irr::core::aabbox3df first = loaded->getMesh(0)->getBoundingBox();
    const irr::core::aabbox3df later = loaded->getMesh(18)->getBoundingBox();
    EXPECT_NE(first.MaxEdge, later.MaxEdge);
    EXPECT_NE(mesh->CreateModel(0, 0, 0), nullptr);
}

}  // namespace
}  // namespace kove::test
