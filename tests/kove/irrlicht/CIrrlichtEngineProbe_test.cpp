// Only the probe reads a mesh, a skin or a font: a refused file answers as a missing one
// does, with one line on standard error; a mesh, a texture or a font loaded once is
// Irrlicht's for the life of the device, and not asked for again; and a level loads from
// a folder of any depth.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "DamagedInputFixtures.h"
#include "MediaProbeFixtures.h"
#include "TempFolder.h"
#include "kove/IModel.h"
#include "kove/irrlicht/CIrrlichtEngine.h"
#include "kove/irrlicht/CIrrlichtMesh.h"
#include "kove/irrlicht/CIrrlichtModel.h"
#include "kove/irrlicht/gate/engine/MediaProbe.h"

namespace kove::test {
namespace {

using namespace probe;

class IrrlichtProbe : public testing::Test {
protected:
    IrrlichtProbe() : cwd_(folder_.Path()) {}

    TempFolder folder_;
    WorkingFolder cwd_;
    NullEngine engine_;
};

// Irrlicht names a level's lightmaps after the level's file, in 255 bytes.
TEST_F(IrrlichtProbe, ALitLevelLoadsFromAFolderOfAnyDepth) {
    std::string deep = folder_.Path();
    for (char letter : {'a', 'b', 'c', 'd'})
        deep += "/" + std::string(100, letter);
    std::filesystem::create_directories(deep);
    WriteFile(deep + "/lit.pk3", ZipBytes({{"maps/lit.bsp", LitLevelBytes()},
                                           {"textures/floor.tga", TgaBytes(2, 2, 0, 255, 0)}}));
    IMesh* level = engine_->LoadMesh(deep + "/lit.pk3");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetNumTriangles(), 2);
    ASSERT_NE(level->CreateModel(0, 0, 0), nullptr);
}

TEST_F(IrrlichtProbe, FilesTheProbeRefusesAnswerAsMissingOnesWithOneLineOnStandardError) {
    WriteFile("ogre.md2", Md2Bytes());
    WriteFile("ogre.jpg", SkinJpegBytes());
    WriteFile("red.tga", TgaBytes(2, 2, 255, 0, 0));
    WriteFile("font.tga", TgaBytes(8, 8, 255, 255, 255));
    WriteFile("crash.xml", XmlFontBytes(kFontTexture, "<c r=\"0,0,4,8\" />"));
    IMesh* mesh = engine_->LoadMesh("ogre.md2");
    ASSERT_NE(mesh, nullptr);
    auto* model = dynamic_cast<CIrrlichtModel*>(mesh->CreateModel(0, 0, 0));
    ASSERT_NE(model, nullptr);
    irr::video::ITexture* skin = model->AnimatedNode()->getMaterial(0).getTexture(0);
    ASSERT_NE(skin, nullptr) << "the MD2's own skin";

    WriteFile("huge.tga", HugeTgaBytes());
    testing::internal::CaptureStderr();
    EXPECT_EQ(engine_->CreateFont("crash.xml", 12), nullptr);
    model->SetSkin("huge.tga", 0);
    EXPECT_EQ(model->AnimatedNode()->getMaterial(0).getTexture(0), skin) << "the old skin is kept";
    const std::string refusals = testing::internal::GetCapturedStderr();
    EXPECT_EQ(refusals.rfind("Can't load font crash.xml: loading it crashed (Segmentation fault)\n"
                             "Can't load texture huge.tga: loading it ",
                             0),
              0u)
        << refusals;
    EXPECT_EQ(std::count(refusals.begin(), refusals.end(), '\n'), 2) << refusals;

    // The probe program is lost, and the one named cannot be started.
    EndProbeProgram(CMediaProbe::Shared());
    const std::string missing = folder_.Path("no-probe");
    setenv("KOVE_IRRLICHT_PROBE", missing.c_str(), 1);
    const std::string because =
        ": the probe program " + missing + " could not be started: No such file or directory\n";
    WriteFile("other.md2", Md2Bytes());
    testing::internal::CaptureStderr();
    EXPECT_EQ(engine_->LoadMesh("other.md2"), nullptr);
    model->SetSkin("red.tga", 0);
    EXPECT_EQ(model->AnimatedNode()->getMaterial(0).getTexture(0), skin) << "the old skin is kept";
    EXPECT_EQ(engine_->CreateFont("font.tga", 12), nullptr);
    const std::string written = testing::internal::GetCapturedStderr();
    unsetenv("KOVE_IRRLICHT_PROBE");
    EXPECT_EQ(written, "Can't load mesh other.md2" + because + "Can't load texture red.tga" + because +
                           "Can't load font font.tga" + because);

    model->SetSkin("red.tga", 0);
    EXPECT_NE(model->AnimatedNode()->getMaterial(0).getTexture(0), skin) << "once the probe is back";
}

TEST_F(IrrlichtProbe, AMeshLoadedAgainAndASkinSetOnManyModelsAreAskedForOncePerDevice) {
    WriteFile("ogre.md2", Md2Bytes());
    WriteFile("red.tga", TgaBytes(2, 2, 255, 0, 0));
    CMediaProbe& probe = CMediaProbe::Shared();
    const int before = probe.Runs();
    IMesh* first = engine_->LoadMesh("ogre.md2");
    ASSERT_NE(first, nullptr);
    // Damaged now: the mesh cache answers, as Irrlicht's getMesh does.
    WriteFile("ogre.md2", "IDP2 damaged");
    IMesh* second = engine_->LoadMesh("ogre.md2");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(dynamic_cast<CIrrlichtMesh*>(second)->AnimatedMesh(),
              dynamic_cast<CIrrlichtMesh*>(first)->AnimatedMesh());
    EXPECT_EQ(probe.Runs(), before + 1);
    for (int i = 0; i < 3; ++i) {
        IModel* model = first->CreateModel(0, 0, 0);
        ASSERT_NE(model, nullptr);
        model->SetSkin("red.tga", 0);
    }
    EXPECT_EQ(probe.Runs(), before + 2) << "the skin, once";
    NullEngine other;
    testing::internal::CaptureStderr();
    EXPECT_EQ(other->LoadMesh("ogre.md2"), nullptr) << "another device reads the file again";
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Can't load mesh ogre.md2: "), std::string::npos);
    EXPECT_EQ(probe.Runs(), before + 3);
}

// Replaced as cp -p, rsync -a or unzip do: of the same size, its time put back. The
// damaged font has a character without its character, on which Irrlicht's font loader
// crashes. The device that read the font keeps it; a new one reads the file again.
TEST_F(IrrlichtProbe, AFontIsKeptByNameAndAFileReplacedByADamagedOneIsReadAgainByANewDevice) {
    WriteFile("font.tga", TgaBytes(8, 8, 255, 255, 255));
    const std::string whole = XmlFontBytes(kFontTexture, "<c c=\"A\" r=\"0,0,4,8\" />");
    const std::string damaged = XmlFontBytes(kFontTexture, "<c r=\"0,0,4,8\" />      ");
    ASSERT_EQ(whole.size(), damaged.size());
    WriteFile("a.xml", whole);
    IFont* font = engine_->CreateFont("a.xml", 12);
    ASSERT_NE(font, nullptr);
    const int width = font->MeasureTextWidth("AA");
    engine_->RemoveFont(font);
    struct stat before {};
    ASSERT_EQ(stat("a.xml", &before), 0);
    WriteFile("a.xml", damaged);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, "a.xml", times, 0), 0);
    IFont* again = engine_->CreateFont("a.xml", 12);
    ASSERT_NE(again, nullptr) << "kept by name";
    EXPECT_EQ(again->MeasureTextWidth("AA"), width);
    NullEngine other;
    testing::internal::CaptureStderr();
    EXPECT_EQ(other->CreateFont("a.xml", 12), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Can't load font a.xml: loading it crashed (Segmentation fault)\n");
}

// A level's archive stays added, once per name, as Irrlicht's file system holds it: the
// probe adds it from disk before every later load, so a picture only the archive holds
// is found there.
TEST_F(IrrlichtProbe, ALevelsArchiveStaysAddedForLaterLoads) {
    WriteFile("arena.pk3", ZipBytes({{"maps/arena.bsp", Quake3LevelBytes()},
                                     {"textures/floor.tga", TgaBytes(2, 2, 0, 255, 0)},
                                     {"textures/only.tga", TgaBytes(2, 2, 0, 0, 255)}}));
    irr::io::IFileSystem* fileSystem = engine_->Device()->getFileSystem();
    CMediaProbe& probe = CMediaProbe::Shared();
    IMesh* level = engine_->LoadMesh("arena.pk3");
    ASSERT_NE(level, nullptr);
    ASSERT_NE(engine_->LoadMesh("arena.pk3"), nullptr);
    ASSERT_EQ(probe.LevelArchives(fileSystem).size(), 1u) << "once per name";
    EXPECT_EQ(fileSystem->getFileArchiveCount(), 0u) << "the engine's Irrlicht opens no archive";
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n";
    WriteFile("only.mtl", "newmtl skin\nmap_Kd only.tga\n");
    WriteFile("only.obj", "mtllib only.mtl\n" + triangle + "usemtl skin\nf 1/1 2/2 3/3\n");
    IMesh* mesh = engine_->LoadMesh("only.obj");
    ASSERT_NE(mesh, nullptr);
    irr::scene::IMesh* frame = dynamic_cast<CIrrlichtMesh*>(mesh)->AnimatedMesh()->getMesh(0);
    ASSERT_EQ(frame->getMeshBufferCount(), 1u);
    irr::video::ITexture* texture = frame->getMeshBuffer(0)->getMaterial().getTexture(0);
    ASSERT_NE(texture, nullptr) << "found in the archive";
    EXPECT_NE(std::string(texture->getName().getPath().c_str()).find("only.tga"), std::string::npos);
}

}  // namespace
}  // namespace kove::test
