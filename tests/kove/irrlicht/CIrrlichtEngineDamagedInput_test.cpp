// Damaged pictures through the public interface, as a skin, as an MD2's skin and as a
// texture inside a level: each answers as a missing file does (the old skin kept, null
// from LoadMesh) and names itself on standard error; nothing but a CKovException ever
// leaves a call, and nothing crashes or runs on. The real files beside them still load
// unchanged. Fonts and levels have programs of their own, as each slow case costs the
// probe's limits.
#include <gtest/gtest.h>

#include <irrlicht.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "DamagedInputFixtures.h"
#include "IrrlichtFixtures.h"
#include "MediaFiles.h"
#include "TempFolder.h"
#include "kove/irrlicht/CIrrlichtEngine.h"

namespace kove::test {
namespace {

using damaged::Call;
using damaged::SFile;
using damaged::SkinName;

class IrrlichtDamagedInput : public damaged::DamagedInputTest {};

// A model whose skin is ogre.jpg; SetSkin with each damaged picture keeps it.
TEST_F(IrrlichtDamagedInput, ADamagedSkinKeepsTheOldOne) {
    WriteFile("ogre.md2", Md2Bytes());
    WriteFile("ogre.jpg", SkinJpegBytes());
    WriteFile("red.tga", TgaBytes(2, 2, 255, 0, 0));
    IMesh* mesh = engine_->LoadMesh("ogre.md2");
    ASSERT_NE(mesh, nullptr);
    IModel* model = mesh->CreateModel(0, 0, 0);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(SkinName(model), "ogre.jpg");

    std::vector<SFile> pictures = damaged::Pictures();
    pictures.push_back(damaged::SlowPicture());
    for (const SFile& picture : pictures) {
        Write(picture);
        Refused<IModel>(picture, [&] {
            model->SetSkin(picture.name, 0);
            return model;
        });
        EXPECT_TRUE(SkinName(model) == "ogre.jpg" || SkinName(model) == picture.name) << picture.what;
        model->SetSkin("ogre.jpg", 0);
    }
    model->SetSkin("red.tga", 0);
    EXPECT_EQ(SkinName(model), "red.tga") << "a whole picture still changes the skin";
}

// An MD2 model whose <base>.jpg skin is damaged loads as one without its skin, or not at
// all, and standard error names the model or its skin; never is the damaged picture
// loaded. A TGA's bytes under a .jpg name reach no loader
// (Irrlicht knows TGA pictures by their extension or footer only), so they are left out.
TEST_F(IrrlichtDamagedInput, AnMd2ModelWithADamagedSkinHasNoSkin) {
    int n = 0;
    for (const SFile& picture : damaged::Pictures()) {
        if (picture.name.find(".tga") != std::string::npos) continue;
        const std::string base = "model" + std::to_string(n++);
        WriteFile(base + ".md2", Md2Bytes());
        const SFile skin{picture.what, base + ".jpg", picture.bytes};
        Write(skin);
        testing::internal::CaptureStderr();
        IModel* model = Call<IModel>(picture.what, [&]() -> IModel* {
            IMesh* mesh = engine_->LoadMesh(base + ".md2");
            return mesh ? mesh->CreateModel(0, 0, 0) : nullptr;
        });
        const std::string said = testing::internal::GetCapturedStderr();
        // Without its skin and with its line, or with the skin plain Irrlicht decoded.
        if (!model || SkinName(model).empty()) {
            EXPECT_NE(said.find(base), std::string::npos)
                << picture.what << ": standard error said: " << said;
        } else {
            EXPECT_EQ(SkinName(model), base + ".jpg") << picture.what;
        }
    }
    WriteFile("whole.md2", Md2Bytes());
    WriteFile("whole.jpg", SkinJpegBytes());
    IMesh* mesh = engine_->LoadMesh("whole.md2");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(SkinName(mesh->CreateModel(0, 0, 0)), "whole.jpg");
}

// A level whose texture inside the archive is damaged gives null.
TEST_F(IrrlichtDamagedInput, ALevelWithADamagedTextureGivesNull) {
    int n = 0;
    for (const SFile& picture : damaged::Pictures()) {
        const std::string base = "level" + std::to_string(n++);
        const std::string extension = std::filesystem::path(picture.name).extension().string();
        const SFile archive{picture.what, base + ".pk3",
                            ZipBytes({{"maps/" + base + ".bsp", damaged::LevelBytes({})},
                                      {"textures/floor" + extension, picture.bytes}})};
        Write(archive);
        Refused<IMesh>(archive, [&] { return engine_->LoadMesh(archive.name); });
    }
    WriteFile("whole.pk3", damaged::LevelArchive("whole", {}));
    IMesh* level = engine_->LoadMesh("whole.pk3");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetNumTriangles(), 2);
    EXPECT_NE(level->CreateModel(0, 0, 0), nullptr);
}

// A .x model whose texture's name is empty (the model's folder), names a folder, a FIFO,
// a device or a file that is not there loads at once without that texture, as plain
// Irrlicht loads it (which waits for good on the FIFO); no picture is called damaged.
TEST_F(IrrlichtDamagedInput, AModelWhoseTextureIsNoPictureLoadsWithoutIt) {
    std::filesystem::create_directory("sub");
    std::filesystem::create_directory("folder.tga");
    ASSERT_EQ(mkfifo("pipe.png", 0600), 0);
    const std::pair<const char*, std::string> cases[] = {
        {"an empty texture name", ""},
        {"a folder's name", "sub"},
        {"a folder's name ending as a picture's", "folder.tga"},
        {"a FIFO's name", "pipe.png"},
        {"a device's name", "/dev/zero"},
        {"a missing file's name", "missing.png"},
    };
    int n = 0;
    for (const auto& [what, texture] : cases) {
        std::string x = enginetest::CubeX("@");
        x.replace(x.find("\"@\""), 3, "\"" + texture + "\"");
        const std::string name = "textured" + std::to_string(n++) + ".x";
        WriteFile(name, x);
        testing::internal::CaptureStderr();
        IMesh* mesh = Call<IMesh>(what, [&] { return engine_->LoadMesh(name); });
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.find("damaged"), std::string::npos) << what << ": standard error said: " << said;
        if (!mesh) {
            ADD_FAILURE() << what << ": no mesh; standard error said: " << said;
            continue;
        }
        EXPECT_EQ(mesh->GetNumTriangles(), 12) << what;
        EXPECT_EQ(SkinName(mesh->CreateModel(0, 0, 0)), "") << what;
    }
}

// A whole level with a lightmap, in a folder whose path is longer than 255 characters,
// loads, as plain Irrlicht loads it from there: Irrlicht names the lightmaps after the
// level's file in 255 bytes.
TEST_F(IrrlichtDamagedInput, AWholeLevelLoadsFromADeepFolder) {
    std::string deep = folder_.Path();
    while (deep.size() <= 300)
        deep += "/" + std::string(50, 'd');
    std::filesystem::create_directories(deep);
    const std::string archive = deep + "/arena.pk3";
    damaged::SLevel lit;
    lit.lightmap = true;
    WriteFile(archive, damaged::LevelArchive("arena", lit));
    IMesh* level = engine_->LoadMesh(archive);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetNumTriangles(), 2);
    EXPECT_NE(level->CreateModel(0, 0, 0), nullptr);
}

// The files the game and these tests ship load as they did.
TEST_F(IrrlichtDamagedInput, RealFilesStillLoad) {
    const std::filesystem::path models = std::filesystem::path(KOVE_SOURCE_DIR) / "game/media/models";
    engine_->AddMediaFolder(models.string());
    for (const auto& entry : std::filesystem::directory_iterator(models)) {
        if (entry.path().extension() != ".x") continue;
        const std::string name = entry.path().filename().string();
        IMesh* mesh = engine_->LoadMesh(name);
        ASSERT_NE(mesh, nullptr) << name;
        EXPECT_GT(mesh->GetNumTriangles(), 0) << name;
        EXPECT_NE(mesh->CreateModel(0, 0, 0), nullptr) << name;
    }
    WriteFile("ogre.md2", Md2Bytes());
    WriteFile("ogre.jpg", SkinJpegBytes());
    IMesh* md2 = engine_->LoadMesh("ogre.md2");
    ASSERT_NE(md2, nullptr);
    EXPECT_EQ(md2->GetNumTriangles(), 1);
    EXPECT_EQ(SkinName(md2->CreateModel(0, 0, 0)), "ogre.jpg");
    WriteFile("arena.pk3", Quake3ArchiveBytes("arena"));
    IMesh* level = engine_->LoadMesh("arena.pk3");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetNumTriangles(), 2);
}

}  // namespace
}  // namespace kove::test
