// The program reads the bytes the probe tried: the probe loads the bytes it is given,
// gives back every file its load read (and the names it found absent), the program's
// Irrlicht is served those copies whatever the disk holds by then, and a verdict belongs
// to what the files hold, not to their names, sizes or times.
#include "kove/irrlicht/gate/MediaSnapshot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DamagedInputFixtures.h"
#include "MediaProbeFixtures.h"
#include "TempFolder.h"
#include "kove/irrlicht/gate/CheckedMediaFile.h"
#include "kove/irrlicht/gate/MediaLoad.h"
#include "kove/irrlicht/gate/MediaProbe.h"
#include "kove/irrlicht/gate/PictureLoader.h"

namespace kove::test {
namespace {

using namespace probe;

const std::string kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
const std::string kObj = "mtllib a.mtl\n" + kTriangle + "usemtl skin\nf 1 2 3\n";
const std::string kMtl = "newmtl skin\nmap_Kd skin.tga\n";

// The picture a program's Irrlicht refused, if any.
std::string refusedPicture;
void NotePicture(const std::string& name, const std::string&) {
    refusedPicture = name;
}

// Files written into a folder of their own, the working folder.
class MediaSnapshotTest : public testing::Test {
protected:
    MediaSnapshotTest() : cwd_(folder_.Path()) {
        WriteFile("a.obj", kObj);
        WriteFile("a.mtl", kMtl);
        WriteFile("skin.tga", TgaBytes(2, 2, 255, 0, 0));
    }

    // Rewrites the file in place, its modification time put back as cp -p does.
    static void RewriteKeepingTime(const std::string& name, const std::string& bytes) {
        struct stat before {};
        ASSERT_EQ(stat(name.c_str(), &before), 0);
        WriteFile(name, bytes);
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
    }

    TempFolder folder_;
    WorkingFolder cwd_;
};

TEST_F(MediaSnapshotTest, TheProbeLoadsTheBytesItIsGivenAndTheProgramIsServedWhatItRead) {
    // The disk's copy of the mesh is no mesh by now: the probe loads the bytes given.
    WriteFile("a.obj", "garbage");
    CMediaProbe probe;
    SProbeVerdict verdict = probe.Verdict(EMediaRequest::kMesh, "a.obj", kObj);
    ASSERT_TRUE(verdict.loads) << verdict.reason;
    const std::string folder = folder_.Path() + "/";
    ASSERT_EQ(verdict.files.count(folder + "a.mtl"), 1u);
    EXPECT_EQ(verdict.files[folder + "a.mtl"], kMtl);
    ASSERT_EQ(verdict.files.count(folder + "skin.tga"), 1u);
    EXPECT_EQ(verdict.files[folder + "skin.tga"], TgaBytes(2, 2, 255, 0, 0));

    // Rewritten after the probe, as an exporter saving: the program's Irrlicht gets the
    // probe's copies, and never decodes the damaged picture.
    WriteFile("a.mtl", "newmtl skin\nmap_Kd other.tga\n");
    WriteFile("skin.tga", damaged::Pictures()[7].bytes);
    irr::SIrrlichtCreationParameters parameters;
    parameters.DriverType = irr::video::EDT_NULL;
    parameters.LoggingLevel = irr::ELL_NONE;
    irr::IrrlichtDevice* device = irr::createDeviceEx(parameters);
    ASSERT_NE(device, nullptr);
    AddPictureCheck(device, &NotePicture);
    {
        irr::io::IFileSystem* fileSystem = device->getFileSystem();
        verdict.files[fileSystem->getAbsolutePath("a.obj").c_str()] = kObj;
        const CSnapshotUse probed(fileSystem, verdict.files);
        std::string reason;
        irr::io::IFileArchive* archive = nullptr;
        irr::io::IReadFile* file = OpenMeshFile(fileSystem, "a.obj", kObj, archive, reason);
        ASSERT_NE(file, nullptr) << reason;
        irr::scene::IAnimatedMesh* mesh = ReadMesh(device->getSceneManager(), file, reason);
        file->drop();
        ASSERT_NE(mesh, nullptr) << reason;
        EXPECT_NE(mesh->getMesh(0)->getMeshBuffer(0)->getMaterial().getTexture(0), nullptr);
        mesh->drop();
    }
    EXPECT_EQ(refusedPicture, "") << "the program read the disk's picture";
    EXPECT_EQ(device->getVideoDriver()->findTexture((folder_.Path() + "/other.tga").c_str()), nullptr);
    device->drop();
}

TEST_F(MediaSnapshotTest, AVerdictBelongsToWhatTheFilesHoldNotToTheirNamesSizesOrTimes) {
    CMediaProbe probe;
    // The same size, one face naming a vertex three billion places on: Irrlicht's OBJ
    // loader reads far past its vertices.
    std::string whole = kObj + "#" + std::string(7, ' ') + "\n";
    const std::string damaged = "mtllib a.mtl\n" + kTriangle + "usemtl skin\nf 1 2 3000000000\n";
    ASSERT_EQ(whole.size(), damaged.size());
    WriteFile("a.obj", whole);
    const struct {
        const char* what;
        const char* file;
        std::string bytes;
        bool loads;
        int runs;
    } steps[] = {
        {"first asked", "a.obj", whole, true, 1},
        {"the same again", "a.obj", whole, true, 1},
        {"a damaged mesh of the same size and time", "a.obj", damaged, false, 2},
        {"the damaged mesh again", "a.obj", damaged, false, 2},
        {"the whole mesh back", "a.obj", whole, true, 2},
        {"its picture rewritten, of the same size and time", "skin.tga", damaged::Pictures()[7].bytes, false,
         3},
        {"its picture back, tried again", "skin.tga", TgaBytes(2, 2, 255, 0, 0), true, 4},
        {"its material library rewritten", "a.mtl", "newmtl skin\nmap_Kd none.tga\n", true, 5},
        {"the same again", "a.mtl", "newmtl skin\nmap_Kd none.tga\n", true, 5},
    };
    for (const auto& step : steps) {
        RewriteKeepingTime(step.file, step.bytes);
        const SProbeVerdict verdict = probe.Verdict(EMediaRequest::kMesh, "a.obj");
        EXPECT_EQ(verdict.loads, step.loads) << step.what << ": " << verdict.reason;
        EXPECT_EQ(probe.Runs(), step.runs) << step.what;
    }
    // A picture named by the library appears where there was none.
    WriteFile("none.tga", TgaBytes(2, 2, 0, 255, 0));
    EXPECT_TRUE(probe.Verdict(EMediaRequest::kMesh, "a.obj").loads);
    EXPECT_EQ(probe.Runs(), 6) << "a file found absent that is there now";
}

TEST(MediaSnapshotRecords, AreReadBackAsWrittenAndOneCutShortIsLeftOut) {
    const std::string records = FileRecord("/a/b.tga", std::string("pixels\0x", 8)) +
                                FileRecord("/a/c", std::nullopt) + ReasonRecord("why") +
                                FileRecord("/a/d", std::string("cut"));
    std::string reason;
    const FileSnapshot files = ParseFileRecords(records.substr(0, records.size() - 1), reason);
    EXPECT_EQ(files, (FileSnapshot{{"/a/b.tga", std::string("pixels\0x", 8)}, {"/a/c", std::nullopt}}));
    EXPECT_EQ(reason, "why");
}

}  // namespace
}  // namespace kove::test
