// Damaged pictures, fonts and levels through the public interface: each answers as a
// missing file does (null from LoadMesh and CreateFont, the old skin kept by SetSkin)
// and names itself on standard error; nothing but a CKovException ever leaves a call,
// and nothing crashes or runs on. The real files beside them still load unchanged.
#include <gtest/gtest.h>

#include <irrlicht.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "DamagedInputFixtures.h"
#include "IrrlichtFixtures.h"
#include "TempFolder.h"
#include "kove/CKovException.h"
#include "kove/irrlicht/CIrrlichtEngine.h"
#include "kove/irrlicht/CIrrlichtModel.h"

namespace kove::test {
namespace {

using damaged::SFile;

// Runs a public call: a CKovException counts as a refusal (null); any other exception
// is a failure.
template <class Result>
Result* Call(const std::string& what, const std::function<Result*()>& call) {
    try {
        return call();
    } catch (const CKovException&) {
        return nullptr;
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": " << typeid(e).name() << " (" << e.what() << ") left the call";
    } catch (...) {
        ADD_FAILURE() << what << ": an unknown exception left the call";
    }
    return nullptr;
}

std::string SkinName(IModel* model) {
    auto* irrlichtModel = dynamic_cast<CIrrlichtModel*>(model);
    irr::video::ITexture* texture = irrlichtModel->MaterialNode()->getMaterial(0).getTexture(0);
    return texture ? std::filesystem::path(texture->getName().getPath().c_str()).filename().string()
                   : std::string();
}

// An engine on the null driver, through its public interface, in an empty working
// folder.
class IrrlichtDamagedInput : public testing::Test {
protected:
    IrrlichtDamagedInput() : cwd_(folder_.Path()), engine_(nullEngine_.engine) {}

    static void Write(const SFile& file) { WriteFile(file.name, file.bytes); }

    // The call's result; standard error names the file.
    template <class Result>
    Result* Refused(const SFile& file, const std::function<Result*()>& call) {
        testing::internal::CaptureStderr();
        Result* result = Call<Result>(file.what, call);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(file.name), std::string::npos) << file.what << ": standard error said: " << said;
        return result;
    }

    TempFolder folder_;
    WorkingFolder cwd_;
    NullEngine nullEngine_;
    I3DEngine* engine_;
};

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
        EXPECT_EQ(SkinName(model), "ogre.jpg") << picture.what;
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
        EXPECT_NE(said.find(base), std::string::npos) << picture.what << ": standard error said: " << said;
        if (model) {
            EXPECT_EQ(SkinName(model), "") << picture.what;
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
        EXPECT_EQ(Refused<IMesh>(archive, [&] { return engine_->LoadMesh(archive.name); }), nullptr)
            << picture.what;
    }
    WriteFile("whole.pk3", damaged::LevelArchive("whole", {}));
    IMesh* level = engine_->LoadMesh("whole.pk3");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetNumTriangles(), 2);
    EXPECT_NE(level->CreateModel(0, 0, 0), nullptr);
}

TEST_F(IrrlichtDamagedInput, DamagedPicturesAndXmlFontsGiveNoFont) {
    Write(damaged::FontPicture());
    std::vector<SFile> fonts = damaged::XmlFonts();
    for (const SFile& picture : damaged::Pictures())
        fonts.push_back(picture);
    for (const SFile& font : fonts) {
        Write(font);
        IFont* made = Refused<IFont>(font, [&] { return engine_->CreateFont(font.name, 12); });
        EXPECT_EQ(made, nullptr) << font.what;
        if (made) Call<IFont>(font.what, [&] { return made->MeasureTextWidth("ab") > 0 ? made : nullptr; });
    }
    const SFile whole = damaged::GoodXmlFont();
    Write(whole);
    IFont* font = engine_->CreateFont(whole.name, 12);
    ASSERT_NE(font, nullptr) << "a whole XML font over its picture";
    EXPECT_EQ(font->MeasureTextWidth("ab"), 12);
}

TEST_F(IrrlichtDamagedInput, LevelsIrrlichtWouldRunOnOrReadAstrayInGiveNull) {
    for (const SFile& level : damaged::Levels()) {
        Write(level);
        EXPECT_EQ(Refused<IMesh>(level, [&] { return engine_->LoadMesh(level.name); }), nullptr)
            << level.what;
    }
}

// Checking this level face by face costs minutes; it gives null all the same.
TEST_F(IrrlichtDamagedInput, ALevelOfManyLongFacesGivesNull) {
    const SFile level = damaged::ManyLongFaces();
    Write(level);
    EXPECT_EQ(Refused<IMesh>(level, [&] { return engine_->LoadMesh(level.name); }), nullptr);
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
