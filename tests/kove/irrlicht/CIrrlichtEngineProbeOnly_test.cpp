// Only the probe's Irrlicht reads media files: nothing done to files between or during
// loads (a link re-pointed, an archive rewritten, a side file appearing) reaches the
// program's Irrlicht; files plain Irrlicht loads load (a zip of data descriptors, a cut
// font it survives); a mesh loaded once answers from the mesh cache; and the program's
// descriptors stay flat however often a level is rewritten and loaded.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DamagedInputFixtures.h"
#include "MediaProbeFixtures.h"
#include "MemoryDamageFixtures.h"
#include "OpenDescriptors.h"
#include "TempFolder.h"
#include "kove/IModel.h"
#include "kove/irrlicht/CIrrlichtEngine.h"
#include "kove/irrlicht/CIrrlichtMesh.h"
#include "kove/irrlicht/gate/engine/MediaProbe.h"

namespace kove::test {
namespace {

using namespace probe;

const std::string kTriangleObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n";

// An OBJ of one triangle whose material's picture is the file named.
std::string TexturedObj(const std::string& mtl) {
    return "mtllib " + mtl + "\n" + kTriangleObj + "usemtl skin\nf 1/1 2/2 3/3\n";
}

// Records every file the engine's Irrlicht asks its file system to open; opens none.
class COpenRecorder : public irr::io::IFileArchive {
public:
    explicit COpenRecorder(irr::io::IFileSystem* fileSystem)
        : files_(fileSystem->createEmptyFileList("", true, true)) {}
    ~COpenRecorder() override { files_->drop(); }
    irr::io::IReadFile* createAndOpenFile(const irr::io::path& filename) override {
        opened.push_back(filename.c_str());
        return nullptr;
    }
    irr::io::IReadFile* createAndOpenFile(irr::u32) override { return nullptr; }
    const irr::io::IFileList* getFileList() const override { return files_; }

    std::vector<std::string> opened;

private:
    irr::io::IFileList* files_;
};

class IrrlichtProbeOnly : public testing::Test {
protected:
    IrrlichtProbeOnly() : cwd_(folder_.Path()) {}

    irr::scene::IAnimatedMesh* Irrlicht(IMesh* mesh) {
        return dynamic_cast<CIrrlichtMesh&>(*mesh).AnimatedMesh();
    }

    TempFolder folder_;
    WorkingFolder cwd_;
    NullEngine engine_;
};

// Irrlicht's absolute names resolve links: the program never follows the link itself.
TEST_F(IrrlichtProbeOnly, ATextureLinkRePointedBetweenTwoLoadsOfAnObjHarmsNothing) {
    WriteFile("good.tga", TgaBytes(2, 2, 255, 0, 0));
    WriteFile("runs.psd", memory::PsdBytes(9));
    std::filesystem::create_symlink("good.tga", "skin.tga");
    WriteFile("a.mtl", "newmtl skin\nmap_Kd skin.tga\n");
    WriteFile("a.obj", TexturedObj("a.mtl"));
    IMesh* first = engine_->LoadMesh("a.obj");
    ASSERT_NE(first, nullptr);
    std::filesystem::remove("skin.tga");
    std::filesystem::create_symlink("runs.psd", "skin.tga");
    const int runs = CMediaProbe::Shared().Runs();
    IMesh* second = engine_->LoadMesh("a.obj");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Irrlicht(second), Irrlicht(first)) << "answered from the mesh cache";
    EXPECT_EQ(CMediaProbe::Shared().Runs(), runs);
    // A new name through the re-pointed link: only the probe decodes the damaged picture.
    WriteFile("b.obj", TexturedObj("a.mtl"));
    testing::internal::CaptureStderr();
    IMesh* other = engine_->LoadMesh("b.obj");
    const std::string said = testing::internal::GetCapturedStderr();
    if (!other) {
        EXPECT_EQ(said.rfind("Can't load mesh b.obj: ", 0), 0u) << said;
    }
}

TEST_F(IrrlichtProbeOnly, ALevelArchiveRewrittenUnderItsNameHarmsNothing) {
    WriteFile("arena.pk3", Quake3ArchiveBytes("arena"));
    IMesh* first = engine_->LoadMesh("arena.pk3");
    ASSERT_NE(first, nullptr);
    WriteFile("arena.pk3", ZipBytes({{"maps/arena.bsp", Quake3LevelBytes()},
                                     {"textures/floor.tga", damaged::Pictures()[7].bytes}}));
    IMesh* again = engine_->LoadMesh("arena.pk3");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Irrlicht(again), Irrlicht(first)) << "answered from the mesh cache";
    ASSERT_NE(again->CreateModel(0, 0, 0), nullptr);
    // Later loads add the rewritten archive from disk in the probe only.
    WriteFile("late.obj", kTriangleObj + "f 1 2 3\n");
    EXPECT_NE(engine_->LoadMesh("late.obj"), nullptr);
    NullEngine other;
    testing::internal::CaptureStderr();
    IMesh* fresh = other->LoadMesh("arena.pk3");
    const std::string said = testing::internal::GetCapturedStderr();
    if (!fresh) {
        EXPECT_EQ(said.rfind("Can't load mesh arena.pk3: ", 0), 0u) << said;
    }
}

TEST_F(IrrlichtProbeOnly, AMaterialLibraryThatAppearsAfterALoadIsReadByTheNextNewName) {
    WriteFile("red.tga", TgaBytes(2, 2, 255, 0, 0));
    WriteFile("a.obj", TexturedObj("late.mtl"));
    IMesh* without = engine_->LoadMesh("a.obj");
    ASSERT_NE(without, nullptr);
    EXPECT_EQ(Irrlicht(without)->getMesh(0)->getMeshBuffer(0)->getMaterial().getTexture(0), nullptr);
    WriteFile("late.mtl", "newmtl skin\nmap_Kd red.tga\n");
    WriteFile("b.obj", TexturedObj("late.mtl"));
    IMesh* with = engine_->LoadMesh("b.obj");
    ASSERT_NE(with, nullptr);
    irr::video::ITexture* texture = Irrlicht(with)->getMesh(0)->getMeshBuffer(0)->getMaterial().getTexture(0);
    ASSERT_NE(texture, nullptr);
    EXPECT_NE(std::string(texture->getName().getPath().c_str()).find("red.tga"), std::string::npos);
    std::filesystem::remove("late.mtl");
    EXPECT_EQ(Irrlicht(engine_->LoadMesh("a.obj")), Irrlicht(without)) << "the cache, whatever came and went";
}

// A whole XML font cut inside its characters: Irrlicht's font reader reads past its
// buffer and in freed memory; only the probe runs it, and the font is refused with its
// line or read as plain Irrlicht reads it.
TEST_F(IrrlichtProbeOnly, AnXmlFontCutShortNeverHarmsTheProgram) {
    WriteFile("font.tga", TgaBytes(8, 8, 255, 255, 255));
    const std::string whole =
        XmlFontBytes(kFontTexture, std::string(kFontCharacters) +
                                       "\n<c c=\"C\" r=\"0,0,4,8\" />\n<c c=\"D\" r=\"4,0,8,8\" />");
    ASSERT_GT(whole.size(), 200u);
    WriteFile("whole.xml", whole);
    IFont* font = engine_->CreateFont("whole.xml", 12);
    ASSERT_NE(font, nullptr);
    EXPECT_GT(font->MeasureTextWidth("AB"), 0);
    // Cut at every length inside its characters (the font's own 130 and 156 among them).
    for (std::size_t cut = whole.find("<c "); cut < whole.size(); ++cut) {
        const std::string name = "cut" + std::to_string(cut) + ".xml";
        WriteFile(name, whole.substr(0, cut));
        testing::internal::CaptureStderr();
        IFont* made = engine_->CreateFont(name, 12);
        const std::string said = testing::internal::GetCapturedStderr();
        if (!made) {
            EXPECT_EQ(said.rfind("Can't load font " + name + ": ", 0), 0u) << said;
            continue;
        }
        made->MeasureTextWidth("ABC");
        made->Draw("ABC", 0, 0, 0xffffffff, 0, 0);
    }
    engine_->DrawScene(engine_->CreateCamera(kManual, 0, 0, -10));
}

TEST_F(IrrlichtProbeOnly, ALevelInAZipOfDataDescriptorsLoads) {
    WriteFile("arena.pk3", ZipWithDescriptors({{"maps/arena.bsp", Quake3LevelBytes()},
                                               {"textures/floor.tga", TgaBytes(2, 2, 0, 255, 0)}}));
    IMesh* level = engine_->LoadMesh("arena.pk3");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetNumTriangles(), 2);
}

// A skinned .x mesh whose weights name a vertex past the end: plain Irrlicht loads it.
TEST_F(IrrlichtProbeOnly, AnXMeshWhoseSkinWeightsNameAVertexPastTheEndLoads) {
    const std::string x =
        "xof 0303txt 0032\n"
        "Frame Root {\n FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }\n"
        " Frame Bone {\n  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }\n }\n"
        " Mesh Body {\n  3; 0;0;0;, 1;0;0;, 0;1;0;;\n  1; 3;0,1,2;;\n"
        "  XSkinMeshHeader { 1; 1; 1; }\n"
        "  SkinWeights { \"Bone\"; 2; 0, 7; 1.0, 1.0;\n"
        "   1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }\n }\n}\n";
    WriteFile("weights.x", x);
    IMesh* mesh = engine_->LoadMesh("weights.x");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetNumTriangles(), 1);
    EXPECT_NE(mesh->CreateModel(0, 0, 0), nullptr);
}

// The program's Irrlicht is asked to open no file: every load goes to the probe, and
// archives are held as names only.
TEST_F(IrrlichtProbeOnly, TheProgramsIrrlichtOpensNoMediaFile) {
    irr::io::IFileSystem* fileSystem = engine_->Device()->getFileSystem();
    auto* recorder = new COpenRecorder(fileSystem);
    ASSERT_TRUE(fileSystem->addFileArchive(recorder));
    WriteFile("red.tga", TgaBytes(2, 2, 255, 0, 0));
    WriteFile("a.mtl", "newmtl skin\nmap_Kd red.tga\n");
    WriteFile("a.obj", TexturedObj("a.mtl"));
    WriteFile("ogre.md2", Md2Bytes());
    WriteFile("ogre.jpg", SkinJpegBytes());
    WriteFile("arena.pk3", Quake3ArchiveBytes("arena"));
    WriteFile("font.tga", TgaBytes(8, 8, 255, 255, 255));
    WriteFile("font.xml", XmlFontBytes(kFontTexture, kFontCharacters));
    for (const char* name : {"a.obj", "ogre.md2", "arena.pk3"}) {
        IMesh* mesh = engine_->LoadMesh(name);
        ASSERT_NE(mesh, nullptr) << name;
        IModel* model = mesh->CreateModel(0, 0, 0);
        ASSERT_NE(model, nullptr) << name;
        model->SetSkin("red.tga", 0);
    }
    EXPECT_NE(engine_->CreateFont("font.xml", 12), nullptr);
    engine_->DrawScene(engine_->CreateCamera(kManual, 0, 0, -10));
    EXPECT_EQ(recorder->opened, std::vector<std::string>());
    EXPECT_EQ(fileSystem->getFileArchiveCount(), 1u) << "only the recorder";
}

// Every level's archive is named in each later request: a probe started anew gets them all.
TEST_F(IrrlichtProbeOnly, LoadsWorkAfterAProbeRestartWith260LevelsLoaded) {
    for (int i = 0; i < 260; ++i) {
        const std::string name = "level" + std::to_string(i);
        WriteFile(name + ".pk3", Quake3ArchiveBytes(name));
        ASSERT_NE(engine_->LoadMesh(name + ".pk3"), nullptr) << i;
    }
    EndProbeProgram(CMediaProbe::Shared());
    WriteFile("after.pk3", Quake3ArchiveBytes("after"));
    EXPECT_NE(engine_->LoadMesh("after.pk3"), nullptr);
    WriteFile("after.md2", Md2Bytes());
    EXPECT_NE(engine_->LoadMesh("after.md2"), nullptr);
}

// A level editor's loop: the level rewritten and loaded again, under 1,024 descriptors.
TEST_F(IrrlichtProbeOnly, ALevelRewrittenAndLoaded1100TimesLeavesDescriptorsFlat) {
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit low = before;
    low.rlim_cur = std::min<rlim_t>(1024, before.rlim_max);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    WriteFile("edit.pk3", Quake3ArchiveBytes("edit"));
    IMesh* first = engine_->LoadMesh("edit.pk3");
    ASSERT_NE(first, nullptr);
    engine_->RemoveMesh(first);
    const int open = OpenDescriptors();
    for (int i = 0; i < 1100; ++i) {
        WriteFile("edit.pk3", ZipBytes({{"maps/edit.bsp", Quake3LevelBytes()},
                                        {"textures/floor.tga", TgaBytes(2, 2, 0, i % 256, 0)}}));
        IMesh* level = engine_->LoadMesh("edit.pk3");
        ASSERT_NE(level, nullptr) << i;
        engine_->RemoveMesh(level);
    }
    EXPECT_EQ(OpenDescriptors(), open);
    WriteFile("other.md2", Md2Bytes());
    EXPECT_NE(engine_->LoadMesh("other.md2"), nullptr) << "later loads still work";
    EXPECT_EQ(OpenDescriptors(), open);
    setrlimit(RLIMIT_NOFILE, &before);
}

TEST_F(IrrlichtProbeOnly, ADeletedWorkingFolderStillLoadsByAbsoluteName) {
    WriteFile("ogre.md2", Md2Bytes());
    const std::string absolute = folder_.Path("ogre.md2");
    const std::string gone = folder_.Path("gone");
    std::filesystem::create_directory(gone);
    {
        const WorkingFolder inside(gone);
        std::filesystem::remove(gone);
        IMesh* mesh = engine_->LoadMesh(absolute);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetNumTriangles(), 1);
    }
}

}  // namespace
}  // namespace kove::test
