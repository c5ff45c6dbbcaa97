// The engine asks the probe before Irrlicht reads a mesh, a skin or a font: a refused
// file answers as a missing one does, with one line on standard error; verdicts are
// not asked twice; and a level loads from a folder of any depth.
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
#include "kove/irrlicht/CIrrlichtModel.h"
#include "kove/irrlicht/gate/MediaProbe.h"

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

TEST_F(IrrlichtProbe, AModelLoadedAgainAndASkinSetOnManyModelsAreProbedOnce) {
    WriteFile("ogre.md2", Md2Bytes());
    WriteFile("red.tga", TgaBytes(2, 2, 255, 0, 0));
    CMediaProbe& probe = CMediaProbe::Shared();
    const int before = probe.Runs();
    IMesh* first = engine_->LoadMesh("ogre.md2");
    ASSERT_NE(first, nullptr);
    NullEngine other;
    ASSERT_NE(other->LoadMesh("ogre.md2"), nullptr) << "another engine";
    EXPECT_EQ(probe.Runs(), before + 1);
    for (int i = 0; i < 3; ++i) {
        IModel* model = first->CreateModel(0, 0, 0);
        ASSERT_NE(model, nullptr);
        model->SetSkin("red.tga", 0);
    }
    EXPECT_EQ(probe.Runs(), before + 2) << "the skin, once";
}

// Replaced as cp -p, rsync -a or unzip do: of the same size, its time put back. The
// damaged font has a character without its character, on which Irrlicht's font loader
// crashes; none of the engine's own checks looks at fonts.
TEST_F(IrrlichtProbe, AFileReplacedByADamagedOneOfTheSameSizeAndTimeIsTriedAgain) {
    WriteFile("font.tga", TgaBytes(8, 8, 255, 255, 255));
    const std::string whole = XmlFontBytes(kFontTexture, "<c c=\"A\" r=\"0,0,4,8\" />");
    const std::string damaged = XmlFontBytes(kFontTexture, "<c r=\"0,0,4,8\" />      ");
    ASSERT_EQ(whole.size(), damaged.size());
    WriteFile("a.xml", whole);
    IFont* font = engine_->CreateFont("a.xml", 12);
    ASSERT_NE(font, nullptr);
    engine_->RemoveFont(font);
    struct stat before {};
    ASSERT_EQ(stat("a.xml", &before), 0);
    WriteFile("a.xml", damaged);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, "a.xml", times, 0), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(engine_->CreateFont("a.xml", 12), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Can't load font a.xml: loading it crashed (Segmentation fault)\n");
}

// A level's archive stays added, and every later probe holds it; it is sent to the probe
// program once, whatever the disk holds by then.
TEST_F(IrrlichtProbe, ALevelsArchiveIsSentToTheProbeOnceAndHeldThere) {
    WriteFile("arena.pk3", ZipBytes({{"maps/arena.bsp", Quake3LevelBytes()},
                                     {"textures/floor.tga", TgaBytes(2, 2, 0, 255, 0)},
                                     {"textures/runs.tga", damaged::Pictures()[7].bytes}}));
    CMediaProbe& probe = CMediaProbe::Shared();
    const int sent = probe.ArchivesSent();
    IMesh* level = engine_->LoadMesh("arena.pk3");
    ASSERT_NE(level, nullptr);
    engine_->RemoveMesh(level);
    std::filesystem::remove("arena.pk3");
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    for (int i = 0; i < 3; ++i) {
        const std::string name = "m" + std::to_string(i) + ".obj";
        WriteFile(name, triangle + "f 1 2 3\n# " + name + "\n");
        EXPECT_NE(engine_->LoadMesh(name), nullptr) << name;
    }
    // A picture only the archive holds is found there by the probe.
    WriteFile("runs.mtl", "newmtl skin\nmap_Kd runs.tga\n");
    WriteFile("runs.obj", "mtllib runs.mtl\n" + triangle + "usemtl skin\nf 1 2 3\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(engine_->LoadMesh("runs.obj"), nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Can't load mesh runs.obj: the picture"), std::string::npos) << said;
    EXPECT_NE(said.find("runs.tga is damaged: its runs write past its pixels"), std::string::npos) << said;
    EXPECT_EQ(probe.ArchivesSent(), sent + 1);
}

}  // namespace
}  // namespace kove::test
