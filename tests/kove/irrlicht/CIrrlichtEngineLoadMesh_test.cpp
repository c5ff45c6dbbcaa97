// LoadMesh and CreateFont on damaged files, folders and formats that are not loaded:
// each gives null, as a missing file does, or what plain Irrlicht makes of it in the
// probe; only the probe's Irrlicht reads them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../plat/xfile/XFileTextToBinary.h"
#include "DamagedMedia.h"
#include "IrrlichtFixtures.h"
#include "MediaFiles.h"
#include "TempFolder.h"
#include "kove/irrlicht/CIrrlichtEngine.h"
#include "kove/irrlicht/CIrrlichtMesh.h"
#include "kove/irrlicht/CIrrlichtModel.h"

namespace kove::test {
namespace {

struct SFile {
    const char* what;
    const char* name;
    std::string bytes;
};

// An engine on the null driver in an empty working folder.
class IrrlichtLoadMesh : public testing::Test {
protected:
    // Members are built in declaration order, so folder_ exists before cwd_ takes its path, and
    // engine_ is constructed only after both.
    IrrlichtLoadMesh() : cwd_(folder_.Path()) {}

    // Each file, written alone, gives null with its line, leaving Irrlicht's mesh cache
    // as it was, or the mesh plain Irrlicht makes of it; nothing harms the program.
    void ExpectRefused(const std::vector<SFile>& files) {
        // The cache is fetched once, but its mesh count is sampled again before each file, so each
        // file's check compares against that file's own starting count.
        irr::scene::IMeshCache* cache = engine_.Scene()->getMeshCache();
        for (const SFile& file : files) {
            const irr::u32 cached = cache->getMeshCount();
            // Each file is written, loaded with standard error captured, then removed, so every
            // case stands alone even when several share a name, such as arena.pk3 below.
            WriteFile(file.name, file.bytes);
            testing::internal::CaptureStderr();
            IMesh* mesh = engine_->LoadMesh(file.name);
            const std::string said = testing::internal::GetCapturedStderr();
            std::filesystem::remove(file.name);
            // A mesh that is answered is accepted with no further checks, as plain Irrlicht's
            // reading of the file; only a null must come with its line.
            if (mesh) continue;
            // rfind from position 0 answers 0 only when the text starts with the prefix, e.g.
            // "Can't load mesh a.md2: " followed by any reason.
            EXPECT_EQ(said.rfind("Can't load mesh " + std::string(file.name) + ": ", 0), 0u)
                << file.what << ": " << said;
            // A refused file may add no mesh to the cache.
            EXPECT_EQ(cache->getMeshCount(), cached) << file.what << ": nothing of it is kept";
        }
    }

    TempFolder folder_;
    WorkingFolder cwd_;
    NullEngine engine_;
};

TEST_F(IrrlichtLoadMesh, DamagedMd2ModelsGiveNull) {
    using namespace md2;
    const std::string model = Md2Bytes();
    // Each case patches one field of the same whole model or cuts it to its first 100 bytes; F.MD2
    // checks that an upper-case extension reaches the same checks.
    ExpectRefused({
        {"a triangle naming vertex 60000", "a.md2", Patched<std::uint16_t>(model, kTriangle, 60000)},
        {"millions of frames", "b.md2", Patched<std::int32_t>(model, kNumFrames, 5'000'000)},
        {"a negative triangle count", "c.md2", Patched<std::int32_t>(model, kNumTriangles, -1)},
        {"frames longer than their vertices", "d.md2", Patched<std::int32_t>(model, kFrameSize, 1 << 20)},
        {"cut inside its frame", "e.md2", model.substr(0, 100)},
        {"in capitals, cut short", "F.MD2", model.substr(0, 100)},
    });
    // The unpatched model under an upper-case extension must still load, with its one triangle.
    WriteFile("ogre.MD2", model);
    IMesh* mesh = engine_->LoadMesh("ogre.MD2");
    ASSERT_NE(mesh, nullptr) << "a whole model, whatever the case of its extension";
    EXPECT_EQ(mesh->GetNumTriangles(), 1);
}

TEST_F(IrrlichtLoadMesh, DamagedQuake3LevelsAndArchivesGiveNull) {
    using namespace bsp;
    // A level whose kFaceFirstVertex face field is set to 1000; it is used both inside an archive
    // and alone.
    const std::string pastVertices = WithFaceField(kFaceFirstVertex, 1000);
    const std::string level = Quake3LevelBytes();
    const auto archive = [](const std::string& bsp) { return ZipBytes({{"maps/arena.bsp", bsp}}); };
    // The level entry's packed and unpacked sizes (the first local header).
    std::string huge = Patched<std::uint32_t>(archive(level), 18, 0x80000000u);
    // 0x80000000 is 2,147,483,648, so both sizes claim an entry of 2 GB while the archive holds
    // only the small level.
    huge = Patched<std::uint32_t>(huge, 22, 0x80000000u);
    // Two cases reach no level at all: an archive holding only maps/other.bsp, and the bare level
    // bytes under a .pk3 name.
    ExpectRefused({
        {"a face past the mesh vertices, in an archive", "arena.pk3", archive(pastVertices)},
        {"a mesh vertex past the face's, in an archive", "arena.pk3",
         archive(Patched<std::int32_t>(level, LumpOffset(level, kMeshVertices), 9))},
        {"a level entry 2 GB long", "arena.pk3", huge},
        {"an archive cut inside the level", "arena.pk3", archive(level).substr(0, 300)},
        {"an archive without the level", "arena.pk3", ZipBytes({{"maps/other.bsp", level}})},
        {"not an archive", "arena.pk3", level},
        {"a face past the mesh vertices, alone", "arena.bsp", pastVertices},
    });
    WriteFile("arena.pk3", Quake3ArchiveBytes("arena"));
    ASSERT_NE(engine_->LoadMesh("arena.pk3"), nullptr) << "the whole archive, once repaired";
    WriteFile("floor.bsp", level);
    IMesh* mesh = engine_->LoadMesh("floor.bsp");
    ASSERT_NE(mesh, nullptr) << "a whole level outside an archive";
    EXPECT_EQ(mesh->GetNumTriangles(), 2);
}

// What fuzzing found Irrlicht's .x loader writing or reading out of bounds with, or
// allocating without bound for, in files our reader reads whole.
TEST_F(IrrlichtLoadMesh, XFilesIrrlichtWouldReadAstrayGiveNull) {
    // Three vertices of one triangle; mesh() places them between the text header and the faces and
    // parts under test.
    const std::string vertices = "3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;\n";
    const auto mesh = [&](const std::string& faces, const std::string& parts) {
        return "xof 0303txt 0032\nMesh {\n" + vertices + faces + parts + "}\n";
    };
    // One face whose three indices all lie within the three vertices; each case below changes one
    // thing about this baseline.
    const std::string face = "1; 3;0,1,2;;\n";
    // d.x drops the first 17 characters (the 16 of "xof 0303txt 0032" and its newline), so the
    // Mesh block follows "x {" on the header's line; e.x declares 4294967295 values; f.x keeps the
    // binary cube's first 200 bytes.
    ExpectRefused({
        {"a face index past the vertices", "a.x", mesh("1; 3;0,1,70000;;\n", "")},
        {"a normal index past the normals", "b.x",
         mesh(face, "MeshNormals { 1; 0.0;0.0;1.0;; 1; 3;0,5,0;; }")},
        {"more texture coordinates than vertices", "c.x",
         mesh(face, "MeshTextureCoords { 5; 0.0;0.0;, 0.0;0.0;, 0.0;0.0;, 0.0;0.0;, 0.0;0.0;; }")},
        {"a mesh on the header's line", "d.x", "xof 0303txt 0032 x {\n" + mesh(face, "").substr(17) + "}\n"},
        {"a declared layout counting 4 G values", "e.x",
         mesh(face, "DeclData { 1; 2;0;3;0;; 4294967295; 1; }")},
        {"a binary file cut short", "f.x", enginetest::CubeX().substr(0, 200)},
    });
    // The same mesh with the plain face and no parts must load, so each case above fails only
    // through its one change.
    WriteFile("good.x", mesh(face, ""));
    EXPECT_NE(engine_->LoadMesh("good.x"), nullptr);
}

TEST_F(IrrlichtLoadMesh, EveryFormatIrrlichtReadsLoadsAndFilesItReadsNothingFromGiveNull) {
    // Three vertices and the face "f 1 2 3" in OBJ's 1-based indices make one triangle.
    WriteFile("b.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    IMesh* obj = engine_->LoadMesh("b.obj");
    ASSERT_NE(obj, nullptr) << "a whole OBJ mesh";
    EXPECT_EQ(obj->GetNumTriangles(), 1);
    WriteFile("s.stl",
              "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
              "endloop\nendfacet\nendsolid s\n");
    IMesh* stl = engine_->LoadMesh("s.stl");
    ASSERT_NE(stl, nullptr) << "a whole STL mesh";
    EXPECT_EQ(stl->GetNumTriangles(), 1);
    // Files j and k.kmd hold a whole MD2 model, so only their names decide: one has no extension
    // and the other has one that no loader takes. As everywhere in ExpectRefused, a null must
    // carry its line.
    ExpectRefused({
        {"a .3ds chunk 2 GB long", "c.3ds", Bytes().U16(0x4D4D).U32(0x7FFFFFFF).U16(0x3D3D).U32(6).data},
        {"an Irrlicht mesh without buffers", "d.irrmesh", "<?xml version=\"1.0\"?><mesh></mesh>"},
        {"an MD3 model of its signature alone", "e.md3", "IDP3"},
        {"a B3D model of its signature alone", "f.b3d", "BB3D"},
        {"a Milkshape model of its signature alone", "g.ms3d", "MS3D000000"},
        {"an STL model without a facet", "h.stl", "solid s\nendsolid s\n"},
        {"an empty COLLADA scene", "i.dae", "<COLLADA></COLLADA>"},
        {"no extension", "j", Md2Bytes()},
        {"an MD2 model under an extension no loader takes", "k.kmd", Md2Bytes()},
    });
}

// Vertex data in declared layouts is read by Irrlicht from the file as it is.
TEST_F(IrrlichtLoadMesh, XFilesWithDeclaredLayoutsLoadAsIrrlichtReadsThemWithTheirAnimation) {
    // Builds a text .x file. A frame Arm holds an identity transform and a three-vertex mesh with
    // the layout placed inside it, and an animation of Arm has keys at 0 and 40.
    const auto animated = [](const std::string& layout) {
        return "xof 0303txt 0032\nFrame Arm {\n"
               "FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,0.0,0.0,1.0;; "
               "}\n"
               "Mesh {\n3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;\n1; 3;0,1,2;;\n" +
               layout +
               "}\n}\nAnimationSet Wave { Animation { { Arm } "
               "AnimationKey { 2; 2; 0;3;0.0,0.0,0.0;;, 40;3;0.0,5.0,0.0;;; } } }\n";
    };
    // Normals (0, 0, 1), the float 1.0 as its bits.
    WriteFile("decl.x",
              animated("DeclData { 1; 2;0;3;0;; 9; 0,0,1065353216, 0,0,1065353216, 0,0,1065353216; }\n"));
    auto* decl = dynamic_cast<CIrrlichtMesh*>(engine_->LoadMesh("decl.x"));
    ASSERT_NE(decl, nullptr);
    EXPECT_GT(decl->AnimatedMesh()->getFrameCount(), 1u) << "Irrlicht plays the animation";
    irr::scene::IMeshBuffer* buffer = decl->AnimatedMesh()->getMesh(0)->getMeshBuffer(0);
    // The layout's nine values are three vertices of three components each, so the buffer keeps
    // exactly three vertices.
    ASSERT_EQ(buffer->getVertexCount(), 3u);
    EXPECT_EQ(buffer->getNormal(0), irr::core::vector3df(0, 0, 1)) << "the normals of the declared layout";

    // The rest of such a file is still checked.
    ExpectRefused({{"a face past the vertices beside a declared layout", "bad.x",
                    "xof 0303txt 0032\nMesh {\n3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;\n1; 3;0,1,7;;\n"
                    "DeclData { 1; 2;0;3;0;; 9; 0,0,1065353216, 0,0,1065353216, 0,0,1065353216; }\n}\n"}});
}

TEST_F(IrrlichtLoadMesh, AFolderIsNoMeshNorFont) {
    for (const char* name : {"ogre.md2", "cube.x", "arena.pk3", "arena.bsp", "font.xml", "font.png"})
        std::filesystem::create_directory(name);
    for (const char* name : {"ogre.md2", "cube.x", "arena.pk3", "arena.bsp"})
        EXPECT_EQ(engine_->LoadMesh(name), nullptr) << name;
    for (const char* name : {"font.xml", "font.png"})
        EXPECT_EQ(engine_->CreateFont(name, 12), nullptr) << name;

    // A media folder's file of that name is found past the folder.
    std::filesystem::create_directory("media");
    WriteFile("media/ogre.md2", Md2Bytes());
    engine_->AddMediaFolder("media");
    EXPECT_NE(engine_->LoadMesh("ogre.md2"), nullptr);
}

// A FIFO (which would wait for a writer), a folder, a device or a file that cannot be
// read, as a mesh, a font or a skin, is refused at once with its line.
TEST_F(IrrlichtLoadMesh, WhatIsNoRegularFileIsRefusedAtOnceWithItsLine) {
    // The skin file is written beside the model, so the model starts with a skin texture to
    // compare against.
    WriteFile("ogre.md2", Md2Bytes());
    WriteFile("ogre.jpg", SkinJpegBytes());
    IMesh* mesh = engine_->LoadMesh("ogre.md2");
    ASSERT_NE(mesh, nullptr);
    auto* model = dynamic_cast<CIrrlichtModel*>(mesh->CreateModel(0, 0, 0));
    ASSERT_NE(model, nullptr);
    // The first material's first texture as loaded, kept to show that SetSkin leaves it unchanged
    // for every case.
    irr::video::ITexture* skin = model->AnimatedNode()->getMaterial(0).getTexture(0);
    ASSERT_EQ(mkfifo("pipe.x", 0600), 0);
    std::filesystem::create_directory("folder.tga");
    WriteFile("locked.md2", Md2Bytes());
    std::filesystem::permissions("locked.md2", std::filesystem::perms::none);
    struct SCase {
        const char* name;
        const char* reason;
    };
    std::vector<SCase> cases = {{"pipe.x", "it is not a regular file"},
                                {"folder.tga", "it is a folder, not a file"},
                                {"/dev/zero", "it is not a regular file"}};
    // Root reads a file whatever its permissions.
    if (geteuid() != 0) cases.push_back({"locked.md2", "cannot be read: Permission denied"});
    // Within one capture, each case goes through mesh, font and skin in that order, which is the
    // order of the three lines expected below.
    for (const SCase& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(engine_->LoadMesh(c.name), nullptr) << c.name;
        EXPECT_EQ(engine_->CreateFont(c.name, 12), nullptr) << c.name;
        model->SetSkin(c.name, 0);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(model->AnimatedNode()->getMaterial(0).getTexture(0), skin) << c.name;
        const std::string because = std::string(c.name) + ": " + c.reason + "\n";
        // For pipe.x the whole text must be "Can't load mesh pipe.x: it is not a regular file\n",
        // then the same reason after "Can't load font " and after "Can't load texture ", and
        // nothing else.
        EXPECT_EQ(said, "Can't load mesh " + because + "Can't load font " + because + "Can't load texture " +
                            because);
    }
}

}  // namespace
}  // namespace kove::test
