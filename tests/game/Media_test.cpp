// The game's run folder: every model imports through the renderer with the
// textures it names, has the size and facing the game places it with, every
// image decodes, every level file reads as a grid of known cell codes, the
// background layout holds only item digits and every sound is a sane PCM WAV.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../vrn/render/BufferTestUtil.h"
#include "../vrn/render/MeshTestKit.h"
#include "plat/gfxutil/Image.h"
#include "vrn/render/CMesh.h"

namespace {

namespace fs = std::filesystem;

const fs::path kGame = KOVE_GAME_DIR;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// --- files the game opens by name ---------------------------------------------------

TEST(GameMedia, EveryFileTheGameOpensIsInItsFolder) {
    const char* const files[] = {
        "Scenery.txt",
        "maps/level48.txt",
        "maps/level1.txt",
        "maps/level2.txt",
        "media/models/Cube.x",
        "media/models/TwoPence.x",
        "media/models/Wheel.x",
        "media/models/spike.x",
        "media/models/jumpPad.x",
        "media/models/floor.x",
        "media/models/stars.x",
        "media/models/Building03.x",
        "media/models/Building07.x",
        "media/models/Building09.x",
        "media/models/skyscraper02.x",
        "media/models/Background new.png",
        "media/models/FloorTexture.png",
        "media/models/menu_floor.png",
        "media/models/playertexture.png",
        "media/sprites/frame.png",
        "media/sprites/logo_small.png",
        "media/sprites/menu1.png",
        "media/sprites/menu2.png",
        "media/sprites/menu3.png",
        "media/sounds/Level 1.wav",
        "media/sounds/Menu.wav",
        "media/sounds/coin_pickup.wav",
        "media/sounds/death.wav",
        "media/sounds/jump.wav",
        "media/sounds/portal.wav",
    };
    for (const char* file : files)
        EXPECT_TRUE(fs::is_regular_file(kGame / file)) << file;
}

// --- models -----------------------------------------------------------------------------

struct SBounds {
    vrn::CVector3 min{1e30f, 1e30f, 1e30f};
    vrn::CVector3 max{-1e30f, -1e30f, -1e30f};
    void Add(const vrn::CVector3& p) {
        min = vrn::CVector3(std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z));
        max = vrn::CVector3(std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z));
    }
};

// The renderer's managers on the null device, searching the media folders the
// game adds, from the game's run folder.
class GameModels : public ::testing::Test {
protected:
    GameModels() : world(gpu.device) {
        world.resources.AddResourceFolder(".\\media", "");
        world.resources.AddResourceFolder("media\\models\\", "");
        world.resources.AddResourceFolder("media\\sprites\\", "");
    }

    // Imports the file as the game loads it; fails the test when it cannot.
    vrn::CMesh* Import(const std::string& file) {
        vrn::IMesh* mesh = nullptr;
        EXPECT_EQ(world.meshes->ImportMesh(file, ++group_, &mesh), 0) << file;
        return dynamic_cast<vrn::CMesh*>(mesh);
    }

    static SBounds Bounds(vrn::IMesh* mesh) {
        SBounds b;
        vrn::CVector3 a, c, d;
        mesh->BeginEnumTriangles();
        while (mesh->GetTriangle(&a, &c, &d)) {
            b.Add(a);
            b.Add(c);
            b.Add(d);
        }
        return b;
    }

    // Triangles whose corners run clockwise seen from outside (from `centre`
    // outward) and those that run the other way.
    static std::pair<int, int> Windings(vrn::IMesh* mesh, const vrn::CVector3& centre) {
        int outward = 0, inward = 0;
        vrn::CVector3 a, b, c;
        mesh->BeginEnumTriangles();
        while (mesh->GetTriangle(&a, &b, &c)) {
            const vrn::CVector3 e1(b.x - a.x, b.y - a.y, b.z - a.z), e2(c.x - a.x, c.y - a.y, c.z - a.z);
            const vrn::CVector3 n(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z,
                                  e1.x * e2.y - e1.y * e2.x);
            const vrn::CVector3 m((a.x + b.x + c.x) / 3 - centre.x, (a.y + b.y + c.y) / 3 - centre.y,
                                  (a.z + b.z + c.z) / 3 - centre.z);
            // y up and z away from the viewer: clockwise from outside is the
            // right-hand normal pointing out
            (n.x * m.x + n.y * m.y + n.z * m.z > 0 ? outward : inward) += 1;
        }
        return {outward, inward};
    }

    NullGfxDevice gpu;
    meshtest::Managers world;

private:
    unsigned group_ = 0;
};

TEST_F(GameModels, EveryModelImportsWithTheTexturesItNames) {
    const char* const models[] = {"Cube.x",       "TwoPence.x",   "Wheel.x",       "spike.x",
                                  "jumpPad.x",    "floor.x",      "stars.x",       "Building03.x",
                                  "Building07.x", "Building09.x", "skyscraper02.x"};
    for (const char* file : models) {
        vrn::CMesh* mesh = Import(file);
        ASSERT_NE(mesh, nullptr) << file;
        EXPECT_GT(mesh->GetNumTriangles(), 0) << file;
        EXPECT_EQ(mesh->AllocateResources(), 0) << file;
        for (const vrn::SMaterial& m : mesh->GetMaterials()) {
            const std::string& texture = m.textures[0].textureFile;
            if (texture.empty()) continue;
            EXPECT_NE(m.textures[0].texture, nullptr) << file << " " << texture;
            EXPECT_FALSE(world.resources.FindResourceFile("Texture", texture).empty()) << texture;
            // none of the models is drawn blended or with a special texture effect
            EXPECT_EQ(m.state.blendMode(), 0u) << file;
            for (const char* keyword : {"vrndecal", "vrncutout", "vrnadd", "vrnmul"})
                EXPECT_EQ(texture.find(keyword), std::string::npos) << file;
        }
    }
}

TEST_F(GameModels, TheSkinnedModelsHaveATexturedFirstMaterial) {
    // The game re-skins the cube, the floor and the sky; a skin only replaces a texture.
    for (const char* file : {"Cube.x", "floor.x", "stars.x"}) {
        vrn::CMesh* mesh = Import(file);
        ASSERT_NE(mesh, nullptr);
        ASSERT_FALSE(mesh->GetMaterials().empty());
        EXPECT_FALSE(mesh->GetMaterials()[0].textures[0].textureFile.empty()) << file;
    }
}

TEST_F(GameModels, TheCubeIsOneCellAtATenthAndFacesOutward) {
    vrn::CMesh* cube = Import("Cube.x");
    ASSERT_NE(cube, nullptr);
    const SBounds b = Bounds(cube);
    for (float v : {b.min.x, b.min.y, b.min.z})
        EXPECT_FLOAT_EQ(v, -5.0f);
    for (float v : {b.max.x, b.max.y, b.max.z})
        EXPECT_FLOAT_EQ(v, 5.0f);
    const auto [outward, inward] = Windings(cube, vrn::CVector3(0, 0, 0));
    EXPECT_EQ(outward, 12);
    EXPECT_EQ(inward, 0);
}

TEST_F(GameModels, TheLevelPiecesFitTheirCellsAtTheGamesScales) {
    // The coin is turned 90 degrees about y to face the viewer: it is thin along x,
    // and at 0.038 it fits inside its cell.
    vrn::CMesh* coin = Import("TwoPence.x");
    ASSERT_NE(coin, nullptr);
    SBounds b = Bounds(coin);
    EXPECT_LT(b.max.x - b.min.x, (b.max.y - b.min.y) / 4);
    EXPECT_LE(std::max(b.max.y - b.min.y, b.max.z - b.min.z) * 0.038f, 1.0f);
    EXPECT_GE(std::max(b.max.y - b.min.y, b.max.z - b.min.z) * 0.038f, 0.4f);

    // Saws spin about z, facing the viewer; the small one (0.1) still shows.
    vrn::CMesh* wheel = Import("Wheel.x");
    ASSERT_NE(wheel, nullptr);
    b = Bounds(wheel);
    EXPECT_LT(b.max.z - b.min.z, (b.max.x - b.min.x) / 4);
    EXPECT_GE((b.max.y - b.min.y) * 0.1f, 0.5f);
    EXPECT_LE((b.max.y - b.min.y) * 0.2f, 1.6f);

    // A spike at half size, lowered by 0.01, stands on the cell below.
    vrn::CMesh* spike = Import("spike.x");
    ASSERT_NE(spike, nullptr);
    b = Bounds(spike);
    EXPECT_FLOAT_EQ(b.min.y, -1.0f);
    EXPECT_LE(b.max.y, 1.0f);
    EXPECT_LE(std::max({-b.min.x, b.max.x, -b.min.z, b.max.z}), 1.0f);
    const auto [out, in] = Windings(spike, vrn::CVector3(0, -0.5f, 0));
    EXPECT_EQ(in, 0);
    EXPECT_GT(out, 0);

    // Jump pads are drawn at full size and lie on the floor of their cell.
    vrn::CMesh* pad = Import("jumpPad.x");
    ASSERT_NE(pad, nullptr);
    b = Bounds(pad);
    EXPECT_FLOAT_EQ(b.min.y, -0.5f);
    EXPECT_LE(b.max.y, 0.5f);
    EXPECT_LE(std::max({-b.min.x, b.max.x, -b.min.z, b.max.z}), 0.5f);
}

TEST_F(GameModels, TheBackgroundSurroundsTheCameraAndTheGroundIsFlat) {
    // The sky sits 300 up during the menu and follows the cube during play: the
    // camera (5.23 up, 12 back) stays inside it, and it is seen from inside.
    vrn::CMesh* sky = Import("stars.x");
    ASSERT_NE(sky, nullptr);
    float nearest = 1e30f, farthest = 0.0f;
    vrn::CVector3 v;
    sky->BeginEnumVertices();
    while (sky->GetVertex(&v)) {
        const float d = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        nearest = std::min(nearest, d);
        farthest = std::max(farthest, d);
    }
    EXPECT_GT(nearest, 400.0f);              // more than the camera's 300 below the menu's sky
    EXPECT_LT(farthest, 10000.0f - 400.0f);  // and all of it inside the far clip plane
    const auto [outward, inward] = Windings(sky, vrn::CVector3(0, 0, 0));
    EXPECT_EQ(outward, 0);
    EXPECT_GT(inward, 0);

    // The floor slides along z between 0 and 8.25 and must cover a whole level.
    vrn::CMesh* ground = Import("floor.x");
    ASSERT_NE(ground, nullptr);
    const SBounds f = Bounds(ground);
    EXPECT_FLOAT_EQ(f.min.y, 0.0f);
    EXPECT_FLOAT_EQ(f.max.y, 0.0f);
    EXPECT_LT(f.min.x, -100.0f);
    EXPECT_GT(f.max.x, 1000.0f);
    EXPECT_LT(f.min.z, -100.0f);
    EXPECT_GT(f.max.z, 100.0f);
    const auto [up, down] = Windings(ground, vrn::CVector3(0, -1, 0));
    EXPECT_EQ(down, 0);
    EXPECT_GT(up, 0);

    // Buildings stand on the ground their models are placed at.
    for (const char* file : {"Building03.x", "Building07.x", "Building09.x", "skyscraper02.x"}) {
        vrn::CMesh* building = Import(file);
        ASSERT_NE(building, nullptr);
        EXPECT_FLOAT_EQ(Bounds(building).min.y, 0.0f) << file;
    }
}

// --- images -----------------------------------------------------------------------------

TEST(GameMedia, EveryImageLoadsAtASizeTheRendererTakes) {
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kGame / "media")) {
        if (entry.path().extension() != ".png") continue;
        ++count;
        const std::string path = entry.path().string();
        plat::gfxutil::ImageInfo info;
        ASSERT_FALSE(plat::gfxutil::Failed(plat::gfxutil::GetImageInfoFromFile(path, &info))) << path;
        plat::gfxutil::Image image;
        ASSERT_FALSE(plat::gfxutil::Failed(plat::gfxutil::DecodeImageFile(path, &image))) << path;
        EXPECT_EQ(image.width, info.width);
        EXPECT_LE(std::max(info.width, info.height), 2048u) << path;
        EXPECT_EQ(info.width % 16, 0u) << path;
        EXPECT_EQ(info.height % 16, 0u) << path;
        // A model texture with alpha would be drawn blended; sprites need their alpha.
        const bool sprite = entry.path().parent_path().filename() == "sprites";
        EXPECT_EQ(info.format, sprite ? plat::gfx::kFmtA8R8G8B8 : plat::gfx::kFmtX8R8G8B8) << path;
    }
    EXPECT_GE(count, 9);
}

TEST(GameMedia, SpritesHaveTheSizesTheScreenLayoutExpects) {
    struct SCase {
        const char* file;
        unsigned minWidth, maxWidth, maxHeight;
    };
    // logo at the centre less 500; menu panels at the centre less 108 / 110; the
    // frame along the top of a 1920-wide screen
    const SCase cases[] = {
        {"logo_small.png", 992, 1024, 270}, {"menu1.png", 208, 232, 232},    {"menu2.png", 208, 232, 232},
        {"menu3.png", 208, 232, 232},       {"frame.png", 1920, 1920, 1080},
    };
    for (const SCase& c : cases) {
        plat::gfxutil::ImageInfo info;
        const std::string path = (kGame / "media/sprites" / c.file).string();
        ASSERT_FALSE(plat::gfxutil::Failed(plat::gfxutil::GetImageInfoFromFile(path, &info))) << path;
        EXPECT_GE(info.width, c.minWidth) << c.file;
        EXPECT_LE(info.width, c.maxWidth) << c.file;
        EXPECT_LE(info.height, c.maxHeight) << c.file;
    }
}

// --- levels -----------------------------------------------------------------------------

// The cell value of a three-character code, or -1 for a code the game would drop.
int CellValue(const std::string& code) {
    const char c0 = code[0], c1 = code[1], c2 = code[2];
    switch (c0) {
    case '0':
        return 0;
    case '1':
        return 100;
    case '2':
        return c1 >= '0' && c1 <= '2' ? 200 + 10 * (c1 - '0') : -1;
    case '3':
        return c2 >= '3' && c2 <= '6' ? 300 + (c2 - '0') : -1;
    case '4':
        return 400;
    case '5':
        return c2 >= '0' && c2 <= '3' ? 500 + (c2 - '0') : -1;
    case '6':
        return 600;
    default:
        return -1;
    }
}

struct SLevel {
    int columns = 0;
    float finishX = 0.0f;
    std::vector<std::vector<int>> rows;  // the file's order: top row first
};

// Reads a level as the game does and checks its layout on the way.
SLevel ReadLevel(const fs::path& path) {
    SLevel level;
    const std::string text = ReadFile(path);
    EXPECT_EQ(text.find('\r'), std::string::npos) << path << ": one line feed between rows";
    std::istringstream lines(text);
    std::string header;
    std::getline(lines, header);
    std::istringstream fields(header);
    float pair[4] = {}, finishY = 0.0f;
    int last = 0;
    fields >> level.columns >> pair[0] >> pair[1] >> pair[2] >> pair[3] >> level.finishX >> finishY >> last;
    EXPECT_FALSE(fields.fail()) << path << ": header \"" << header << "\"";
    std::string rest;
    EXPECT_FALSE(fields >> rest) << path << ": the last number ends the header line";
    std::string line;
    while (level.rows.size() < 13 && std::getline(lines, line)) {
        EXPECT_EQ(line.size(), size_t(level.columns) * 3) << path << " row " << level.rows.size();
        std::vector<int> row;
        for (size_t i = 0; i + 3 <= line.size(); i += 3) {
            const int value = CellValue(line.substr(i, 3));
            EXPECT_GE(value, 0) << path << ": code " << line.substr(i, 3);
            row.push_back(value);
        }
        level.rows.push_back(row);
    }
    EXPECT_EQ(level.rows.size(), 13u) << path;
    return level;
}

TEST(GameMedia, LevelsFollowOneAnotherAndUseEveryCellKind) {
    std::vector<fs::path> files = {kGame / "maps/level48.txt"};
    for (int n = 1; n <= 9 && fs::exists(kGame / "maps" / ("level" + std::to_string(n) + ".txt")); ++n)
        files.push_back(kGame / "maps" / ("level" + std::to_string(n) + ".txt"));
    EXPECT_GE(files.size(), 3u);

    std::set<int> used;
    for (const fs::path& file : files) {
        const SLevel level = ReadLevel(file);
        if (level.rows.size() != 13) continue;
        for (const auto& row : level.rows)
            used.insert(row.begin(), row.end());
        // The cube starts at (3, 3) and falls until it stands on a block.
        const auto bottomUp = [&](int row, int column) { return level.rows[12 - row][column]; };
        EXPECT_TRUE(bottomUp(2, 3) == 100 || bottomUp(1, 3) == 100 || bottomUp(0, 3) == 100) << file;
        // The finish line lies inside the level with ground to run on beyond it.
        EXPECT_GT(level.finishX, 3.0f) << file;
        EXPECT_LT(level.finishX, float(level.columns - 10)) << file;
        for (int c = int(level.finishX); c < level.columns; ++c)
            EXPECT_EQ(bottomUp(1, c), 100) << file << " column " << c;
    }
    const std::set<int> kinds = {0, 100, 200, 210, 220, 303, 304, 305, 306, 400, 500, 501, 502, 503, 600};
    EXPECT_EQ(used, kinds);
}

TEST(GameMedia, SceneryHoldsOnlyItemDigitsAndTheFloor) {
    const std::string text = ReadFile(kGame / "Scenery.txt");
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '3'), 1) << "one floor";
    for (char c : text)
        EXPECT_TRUE(c == '\n' || (c >= '0' && c <= '6')) << int(c);
}

// --- sounds -----------------------------------------------------------------------------

struct SWave {
    unsigned format = 0, channels = 0, rate = 0, bits = 0;
    size_t frames = 0;
    int peak = 0;
};

uint32_t U32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}
unsigned U16(const std::string& s, size_t at) {
    return unsigned(uint8_t(s[at])) | unsigned(uint8_t(s[at + 1])) << 8;
}

// Walks the RIFF chunks; fails the test on any inconsistency.
SWave ReadWave(const fs::path& path) {
    SWave w;
    const std::string s = ReadFile(path);
    EXPECT_GE(s.size(), 44u) << path;
    if (s.size() < 44) return w;
    EXPECT_EQ(s.substr(0, 4), "RIFF") << path;
    EXPECT_EQ(s.substr(8, 4), "WAVE") << path;
    EXPECT_EQ(U32(s, 4), s.size() - 8) << path;
    bool data = false;
    for (size_t at = 12; at + 8 <= s.size();) {
        const std::string id = s.substr(at, 4);
        const size_t size = U32(s, at + 4);
        EXPECT_LE(at + 8 + size, s.size()) << path << " chunk " << id;
        if (at + 8 + size > s.size()) break;
        if (id == "fmt ") {
            w.format = U16(s, at + 8);
            w.channels = U16(s, at + 10);
            w.rate = U32(s, at + 12);
            w.bits = U16(s, at + 22);
            EXPECT_EQ(U16(s, at + 20), w.channels * w.bits / 8) << path;
        } else if (id == "data" && w.channels != 0) {
            data = true;
            EXPECT_EQ(size % (w.channels * 2), 0u) << path;
            w.frames = size / (w.channels * 2);
            for (size_t i = 0; i + 1 < size; i += 2)
                w.peak = std::max(w.peak, std::abs(int(int16_t(U16(s, at + 8 + i)))));
        }
        at += 8 + size + (size & 1);
    }
    EXPECT_TRUE(data) << path;
    return w;
}

TEST(GameMedia, SoundsArePcmWavesOfSensibleLengths) {
    struct SCase {
        const char* file;
        double minSeconds, maxSeconds;
    };
    const SCase cases[] = {
        {"jump.wav", 0.05, 1.0},  {"coin_pickup.wav", 0.1, 1.0}, {"death.wav", 0.2, 2.0},
        {"portal.wav", 0.3, 3.0}, {"Menu.wav", 4.0, 30.0},       {"Level 1.wav", 4.0, 30.0},
    };
    for (const SCase& c : cases) {
        const SWave w = ReadWave(kGame / "media/sounds" / c.file);
        EXPECT_EQ(w.format, 1u) << c.file;
        EXPECT_EQ(w.bits, 16u) << c.file;
        EXPECT_TRUE(w.channels == 1 || w.channels == 2) << c.file;
        EXPECT_TRUE(w.rate == 22050 || w.rate == 44100) << c.file;
        if (w.rate == 0) continue;
        const double seconds = double(w.frames) / w.rate;
        EXPECT_GE(seconds, c.minSeconds) << c.file;
        EXPECT_LE(seconds, c.maxSeconds) << c.file;
        // loud enough to hear at the game's low effect volumes, and not clipped
        EXPECT_GT(w.peak, 16000) << c.file;
        EXPECT_LT(w.peak, 32767) << c.file;
    }
}

}  // namespace
