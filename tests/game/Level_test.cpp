/*
 * Tests Level in two halves. The first reads a level text file: a header of eight numbers, then up
 * to 13 rows of three-character cell codes, with the file's first row becoming the grid's last.
 * The second builds models from a grid through a recording engine, then clears and resets them.
 * Reads go through a temporary folder; each read passes the Level's own fields as out-parameters,
 * so failure tests can check that those fields keep their earlier values. Another test checks the
 * message MeshLoadFailure gives for each reason a model fails to load.
 */
#include "Level.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "FakeEngine.h"
#include "FakeSound.h"
#include "Player.h"
#include "TempFolder.h"

namespace {

// A level folder in a temporary folder, read through a Level that looks there.
class LevelFiles : public ::testing::Test {
protected:
    // Points the level at the temporary folder, with a trailing slash before file names.
    void SetUp() override { level.mapFolder = folder.Path() + "/"; }

    // The out-parameters are the level's own header fields, so after a failed read a test can
    // check that they are untouched.
    bool Read(const std::string& name) {
        return level.Read(grid, level.headerPair1, level.headerPair2, level.finish, level.headerInt,
                          level.columns, level.maxRows, name);
    }
    // Each call overwrites the same level.txt, so a loop rereads fresh content through one Level.
    bool ReadText(const std::string& text) {
        folder.Write("level.txt", text);
        return Read("level.txt");
    }

    TempFolder folder;
    Level level;
    LevelGrid grid;
};

// Each row is preceded by a line break, so appending to a header with no trailing break gives one
// header line and then count row lines; Rows(2, "100") is "\n100\n100".
std::string Rows(int count, const std::string& row) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "\n" + row;
    return text;
}

TEST_F(LevelFiles, HeaderFillsTheLevelFields) {
    // Header order: column count, two x y pairs, finish x y, then one integer. Rows of nine
    // characters hold three cells each, matching the count of 3.
    ASSERT_TRUE(ReadText("3 1.5 2.5 3.5 4.5 1.75 6 9" + Rows(13, "000000000")));
    EXPECT_EQ(level.columns, 3);
    EXPECT_EQ(level.GetLength(), 3);
    EXPECT_FLOAT_EQ(level.headerPair1.x, 1.5f);
    EXPECT_FLOAT_EQ(level.headerPair1.y, 2.5f);
    EXPECT_FLOAT_EQ(level.headerPair2.x, 3.5f);
    EXPECT_FLOAT_EQ(level.headerPair2.y, 4.5f);
    EXPECT_FLOAT_EQ(level.finish.x, 1.75f);
    EXPECT_FLOAT_EQ(level.finish.y, 6.0f);
    EXPECT_EQ(level.headerInt, 9);
    EXPECT_EQ(grid.size(), 13u);
}

// Each code of one cell as the only cell of a one-column level's top row.
TEST_F(LevelFiles, EveryCellCodeReadsAsItsValueOrAsNoCell) {
    // Each code is the file's first row, so it lands in grid[12]. An empty expected row means the
    // code gives no cell. For example, "230" fails because a spike's second character must be 0 to
    // 2, and "302" fails because a pad's third character must be 3 to 6. "0zz", "1ab", "3x4" and
    // "5x1" show which characters are ignored.
    struct SCase {
        const char* code;
        std::vector<BlockType> row;
    };
    const SCase cases[] = {
        {"000", {Empty}},       {"0zz", {Empty}},      {"100", {Block}},
        {"1ab", {Block}},       {"200", {Spike}},      {"211", {SpikeWide}},
        {"229", {SpikeLarge}},  {"230", {}},           {"2/0", {}},
        {"303", {JumpPad3}},    {"3x4", {JumpPad4}},   {"305", {JumpPad5}},
        {"306", {JumpPad6}},    {"309", {}},           {"302", {}},
        {"400", {SolidBlock}},  {"500", {Wheel}},      {"5x1", {WheelSmall}},
        {"502", {WheelMedium}}, {"503", {WheelLarge}}, {"504", {}},
        {"600", {Coin}},        {"700", {}},           {"   ", {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_TRUE(ReadText("1 0 0 0 0 0 0 0\n" + std::string(c.code) + Rows(12, "000")));
        ASSERT_EQ(grid.size(), 13u);
        EXPECT_EQ(grid[12], c.row);
        // grid[0] comes from the file's last row "000": one Empty cell.
        EXPECT_EQ(grid[0], LevelRow{Empty});
    }
}

TEST_F(LevelFiles, TheFirstRowOfTheFileIsTheTopOfTheGrid) {
    // The first file row is Block, Empty, Coin, and the last is three SolidBlocks; the header's
    // finish x is 2.
    std::string text = "3 0 0 0 0 2 0 0\n100000600" + Rows(11, "000000000") + "\n400400400";
    ASSERT_TRUE(ReadText(text));
    ASSERT_EQ(grid.size(), 13u);
    EXPECT_EQ(grid[12], (LevelRow{Block, Empty, Coin}));
    EXPECT_EQ(grid[0], (LevelRow{SolidBlock, SolidBlock, SolidBlock}));
}

TEST_F(LevelFiles, RowsAfterTheThirteenthAreNotRead) {
    // Two Coin rows follow the thirteen Block rows; finding no Coin anywhere shows that reading
    // stops at 13.
    ASSERT_TRUE(ReadText("1 0 0 0 0 0 0 0" + Rows(13, "100") + "\n600\n600\n"));
    ASSERT_EQ(grid.size(), 13u);
    for (const LevelRow& row : grid)
        EXPECT_EQ(row, LevelRow{Block});
}

TEST_F(LevelFiles, CarriageReturnLineFeedIsOneLineBreak) {
    // The CRLF text is built from the LF text character by character, so the two differ only in
    // their line breaks.
    std::string lf = "2 0 0 0 0 1 0 0" + Rows(13, "100600");
    std::string crlf;
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ASSERT_TRUE(ReadText(crlf));
    LevelGrid fromCrlf = grid;
    ASSERT_TRUE(ReadText(lf));
    EXPECT_EQ(fromCrlf, grid);
    // File row 7 of 13 becomes grid index 12 - 7 = 5.
    EXPECT_EQ(fromCrlf[5], (LevelRow{Block, Coin}));
}

// A short file: the pass that meets its end adds an empty bottom row; a row cut off
// inside a cell keeps only its complete cells.
TEST_F(LevelFiles, ShortFilesEndWithTheCellsTheyHold) {
    // With or without a final line break, two rows give three grid rows: an empty row at index 0
    // from the pass that meets the end, then the file rows reversed. "10010" keeps only its one
    // complete cell, and a header alone gives no rows. A count of 500 reads only the two cells
    // present.
    struct SCase {
        const char* name;
        std::string text;
        LevelGrid grid;
    };
    const SCase cases[] = {
        {"two rows and a line break",
         "2 0 0 0 0 1 0 0\n100100\n600600\n",
         {{}, {Coin, Coin}, {Block, Block}}},
        {"two rows", "2 0 0 0 0 1 0 0\n100100\n600600", {{}, {Coin, Coin}, {Block, Block}}},
        {"a row cut inside a cell", "2 0 0 0 0 1 0 0\n10010", {{Block}}},
        {"header only", "2 0 0 0 0 1 0 0", {}},
        {"more columns than the file holds", "500 0 0 0 0 10 0 0\n100600", {{Block, Coin}}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ReadText(c.text));
        EXPECT_EQ(grid, c.grid);
    }
}

TEST_F(LevelFiles, AMissingFileIsReportedAndLeavesAnEmptyGrid) {
    // A successful read first fills the grid, so the later missing-file read is shown to empty it
    // while leaving columns at 1.
    ASSERT_TRUE(ReadText("1 0 0 0 0 0 0 0" + Rows(13, "100")));
    ASSERT_FALSE(grid.empty());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Read("level7.txt"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Level file level7.txt could not be opened.\n");
    EXPECT_TRUE(grid.empty());
    EXPECT_EQ(level.columns, 1);
}

TEST_F(LevelFiles, ABadHeaderIsReportedAndChangesNothing) {
    // The valid header sets columns to 4 and finish x to 3; each bad text must leave both alone.
    // The bad texts are empty, not numeric, too few fields, a non-numeric finish x, zero columns
    // and negative columns.
    ASSERT_TRUE(ReadText("4 1 2 3 4 3 6 7" + Rows(13, "000000000000")));
    const std::string bad[] = {
        "", "abc", "3 0 0 0", "3 0 0 0 0 x 0 0\n100100100", "0 0 0 0 0 10 0 0\n", "-5 0 0 0 0 10 0 0\n100"};
    for (const std::string& text : bad) {
        SCOPED_TRACE(text);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(ReadText(text));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Level file level.txt has no valid header.\n");
        EXPECT_TRUE(grid.empty());
        EXPECT_EQ(level.columns, 4);
        EXPECT_FLOAT_EQ(level.finish.x, 3.0f);
    }
}

// A header claiming more columns than the game can build is refused before any row is
// read, however many cells the file holds; the widest level allowed is read whole.
TEST_F(LevelFiles, ALevelTooLargeToBuildIsRefused) {
    // kMaxColumns is 500. The wide row holds 3 * 510 ones, which is 510 Block cells, so the
    // refusal cannot come from the file running short.
    ASSERT_TRUE(ReadText("4 1 2 3 4 3 6 7" + Rows(13, "000000000000")));
    // More cells than the limit allows in the file itself.
    const std::string wide(3 * (Level::kMaxColumns + 10), '1');
    // These counts run from 501 up to the largest 32-bit int. The message quotes the count as
    // written in the file.
    for (const std::string count : {"2000000000", "2147483647", "32000", "501"}) {
        SCOPED_TRACE(count);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(ReadText(count + " 0 0 0 0 10 0 0" + Rows(13, wide)));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Level file level.txt is too large: " + count + " columns, at most 500.\n");
        EXPECT_TRUE(grid.empty());
        EXPECT_EQ(level.columns, 4);
        EXPECT_FLOAT_EQ(level.finish.x, 3.0f);
    }
    // Exactly 500 columns is accepted, and each of the 13 rows then holds 500 cells.
    ASSERT_TRUE(ReadText("500 0 0 0 0 10 0 0" + Rows(13, wide)));
    ASSERT_EQ(grid.size(), 13u);
    for (const LevelRow& row : grid)
        EXPECT_EQ(row.size(), 500u);
}

// None of these finish values may print anything or fail the read, whether it is 0, past the last
// column or 1e30.
TEST_F(LevelFiles, AFinishAnywhereAlongTheRowIsRead) {
    // The cube runs on as it falls off the end, so a finish past the last column (3)
    // is reached in the air.
    for (const char* finish : {"0", "3.0", "3.01", "4", "7.5", "1e30"}) {
        SCOPED_TRACE(finish);
        testing::internal::CaptureStdout();
        const bool read = ReadText(std::string("4 1 2 3 4 ") + finish + " 6 7" + Rows(13, "100100100100"));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(read);
        EXPECT_EQ(grid.size(), 13u);
        EXPECT_EQ(level.columns, 4);
        EXPECT_FLOAT_EQ(level.finish.x, std::stof(finish));
    }
}

// Building over recording stand-ins of the engine.
class LevelBuild : public ::testing::Test {
protected:
    // Expects exactly one model. It returns null on an empty list so the caller's ASSERT_NE stops
    // the case instead of indexing past the end.
    fake::Model* OnlyModel(const std::vector<kove::IModel*>& list) {
        EXPECT_EQ(list.size(), 1u);
        return list.empty() ? nullptr : dynamic_cast<fake::Model*>(list[0]);
    }

    fake::Engine engine;
    Level level;
};

// Each case puts one cell at grid row 1, column 2. list is a pointer to a Level member; jump pads
// use jumpPads[padIndex] instead, with JumpPad3 at 0 up to JumpPad6 at 3.
TEST_F(LevelBuild, EveryCellBecomesItsModelInItsList) {
    struct SCase {
        BlockType type;
        const char* mesh;
        std::vector<kove::IModel*> Level::*list;
        int padIndex;  // for jump pads
        float x, y;
        float scaleX, scaleY, scaleZ;
        float rotY;
        const char* skin;
    };
    const SCase cases[] = {
        {Block, "Cube.x", &Level::blocks, -1, 2, 1, 0.1f, 0.1f, 0.1f, 0, "FloorTexture.png"},
        {SolidBlock, "Cube.x", &Level::solidBlocks, -1, 2, 1, 0.1f, 0.1f, 0.1f, 0, "FloorTexture.png"},
        {Coin, "TwoPence.x", &Level::coins, -1, 2, 1, 0.038f, 0.038f, 0.038f, 90, ""},
        {JumpPad3, "jumpPad.x", nullptr, 0, 2, 1, 1, 1, 1, 0, ""},
        {JumpPad6, "jumpPad.x", nullptr, 3, 2, 1, 1, 1, 1, 0, ""},
        {Spike, "spike.x", &Level::spikes, -1, 2, 0.99f, 0.5f, 0.5f, 0.5f, 90, ""},
        {SpikeWide, "spike.x", &Level::spikes, -1, 2.5f, 0.99f, 0.5f, 0.5f, 1.0f, 90, ""},
        {SpikeLarge, "spike.x", &Level::spikes, -1, 2, 1.49f, 0.5f, 1.0f, 1.5f, 90, ""},
        {Wheel, "Wheel.x", &Level::wheels, -1, 2, 1, 1, 1, 1, 90, ""},
        {WheelSmall, "Wheel.x", &Level::wheels, -1, 2, 1, 0.1f, 0.1f, 0.1f, 0, ""},
        {WheelMedium, "Wheel.x", &Level::wheels, -1, 2, 1, 0.2f, 0.2f, 0.2f, 0, ""},
        {WheelLarge, "Wheel.x", &Level::wheels, -1, 2, 1, 0.35f, 0.35f, 0.35f, 0, ""},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        // A fresh engine and level per case shadow the fixture's, so the meshes and models of
        // earlier cases do not count.
        fake::Engine engine;
        Level level;
        // x follows the column (2) and y the row index (1). SpikeWide's 2.5 and the spikes' 0.99
        // and 1.49 are offsets from that base.
        const LevelGrid grid = {{Empty, Empty, Empty}, {Empty, Empty, c.type}};
        testing::internal::CaptureStdout();
        ASSERT_TRUE(level.Build(&engine, grid, 3.0f));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Level successfully built!\n");
        // Picks the member list through the pointer, or the pad list for the case's index.
        const auto& list = c.list ? level.*c.list : level.jumpPads[c.padIndex];
        fake::Model* model = OnlyModel(list);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->mesh->file, c.mesh);
        EXPECT_FLOAT_EQ(model->x, c.x);
        EXPECT_FLOAT_EQ(model->y, c.y);
        EXPECT_FLOAT_EQ(model->z, 0.0f);
        EXPECT_FLOAT_EQ(model->scaleX, c.scaleX);
        EXPECT_FLOAT_EQ(model->scaleY, c.scaleY);
        EXPECT_FLOAT_EQ(model->scaleZ, c.scaleZ);
        EXPECT_FLOAT_EQ(model->rotY, c.rotY);
        EXPECT_EQ(model->skin, c.skin);
    }
}

TEST_F(LevelBuild, BlocksAndSolidBlocksComeFromTwoCubeMeshes) {
    level.Build(&engine, {{Block, SolidBlock}}, 2.0f);
    // Two meshes are loaded from Cube.x: the first serves solid blocks and the second ordinary
    // blocks.
    const std::vector<fake::Mesh*> cubes = engine.MeshesOf("Cube.x");
    ASSERT_EQ(cubes.size(), 2u);
    EXPECT_EQ(level.solidBlocks[0]->GetMesh(), cubes[0]);
    EXPECT_EQ(level.blocks[0]->GetMesh(), cubes[1]);
}

TEST_F(LevelBuild, ShortRowsAndColumnsBeyondTheCountAreEmpty) {
    // The column count of 2 limits every row to columns 0 and 1. The empty middle row adds
    // nothing, and the last row's columns 2 and 3 are never read.
    const LevelGrid grid = {{Block}, {}, {Coin, Block, Block, Block}};
    level.Build(&engine, grid, 2.0f);
    EXPECT_EQ(level.blocks.size(), 2u);  // (0, 0) and (1, 2); columns 2 and 3 are beyond the count
    EXPECT_EQ(level.coins.size(), 1u);
}

TEST_F(LevelBuild, AnUnknownValueIsReported) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Value 7 names no block type: it is reported on stderr, yet the build still reports success
    // on stdout.
    level.Build(&engine, {{static_cast<BlockType>(7)}}, 1.0f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to load block - Unknown block type: 7\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Level successfully built!\n");
}

// A mesh that fails to load throws std::runtime_error, and its message must name the missing file.
TEST_F(LevelBuild, AMissingMeshIsAClearError) {
    engine.missing.insert("spike.x");
    try {
        level.Build(&engine, {{Spike}}, 1.0f);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("spike.x"), std::string::npos);
    }
}

// Why a model could not be loaded names the file really at fault, wherever the game's
// media folders hold it: the model file or a texture it names missing, such a texture
// one the engine cannot decode, else the model file itself.
TEST(MeshLoadFailure, NamesTheFileReallyAtFault) {
    // The cube's texture name contains a space, so the quoted name must be read whole.
    const std::string cube = "xof 0303txt 0032\nMaterial {\n TextureFilename { \"Floor Texture.png\"; }\n}\n";
    const std::string twoTextures = "TextureFilename { \"a.png\"; }\nTextureFilename { \"b.png\"; }\n";
    struct SCase {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::set<std::string> damaged;  // images the engine cannot decode
        std::string said;
    };
    // The model file is blamed whenever its textures are found and decode, are found only outside
    // models and sprites, or cannot be named. This covers no textures, a cut-off quote, and a
    // damaged image the model does not name.
    const SCase cases[] = {
        {"no model file", {}, {}, "Zimblo cannot find the model file \"Cube.x\" in its media folder."},
        {"its texture missing",
         {{"media/models/Cube.x", cube}},
         {},
         "Zimblo cannot find the texture file \"Floor Texture.png\" in its media folder (the model "
         "\"Cube.x\" uses it)."},
        {"texture in another media folder",
         {{"media/models/Cube.x", cube}, {"media/Floor Texture.png", "png"}},
         {},
         "Zimblo could not load the model file \"Cube.x\": it is damaged."},
        {"its texture damaged",
         {{"media/models/Cube.x", cube}, {"media/sprites/Floor Texture.png", "png"}},
         {"Floor Texture.png"},
         "Zimblo could not load the texture file \"Floor Texture.png\": it is damaged (the model \"Cube.x\" "
         "uses it)."},
        {"its second texture damaged",
         {{"media/Cube.x", twoTextures}, {"media/a.png", "png"}, {"media/b.png", "png"}},
         {"b.png"},
         "Zimblo could not load the texture file \"b.png\": it is damaged (the model \"Cube.x\" uses it)."},
        {"a damaged image the model does not name",
         {{"media/models/Cube.x", cube}, {"media/Floor Texture.png", "png"}},
         {"playertexture.png"},
         "Zimblo could not load the model file \"Cube.x\": it is damaged."},
        {"a model without textures",
         {{"media/Cube.x", "xof 0303txt 0032\n"}},
         {},
         "Zimblo could not load the model file \"Cube.x\": it is damaged."},
        {"a name cut short",
         {{"media/models/Cube.x", "TextureFilename { \"Floor"}},
         {},
         "Zimblo could not load the model file \"Cube.x\": it is damaged."},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        for (const auto& [path, text] : c.files)
            folder.Write(path, text);
        // Runs the lookup with the temporary folder as the working folder, so the relative media
        // paths resolve inside it.
        WorkingFolder inside(folder.Path());
        fake::Engine engine;
        engine.damaged = c.damaged;
        EXPECT_EQ(MeshLoadFailure(&engine, "Cube.x"), c.said);
        // The textures were only tried: no sprite of them stays.
        EXPECT_TRUE(engine.sprites.empty());
    }
}

// A texture is decoded where the game finds it (the first of its media folders that
// holds it), named from the working folder in the engine's spelling: at start-up the
// engine has none of the game's media folders yet, and would find no bare name.
TEST(MeshLoadFailure, DecodesTheTextureWhereTheGameFindsIt) {
    TempFolder folder;
    folder.Write("media/models/Cube.x", "TextureFilename { \"t.png\"; }");
    folder.Write("media/models/t.png", "png");
    folder.Write("media/sprites/t.png", "png");
    WorkingFolder inside(folder.Path());
    fake::Engine engine;
    MeshLoadFailure(&engine, "Cube.x");
    // Both media folders hold t.png; the models folder is searched first and its path is given in
    // backslash spelling.
    EXPECT_EQ(engine.spritesAsked, std::vector<std::string>{"media\\models\\t.png"});
    // A copy at the top of the working folder is found before either media folder and is asked for
    // by its bare name.
    folder.Write("t.png", "png");
    engine.spritesAsked.clear();
    MeshLoadFailure(&engine, "Cube.x");
    EXPECT_EQ(engine.spritesAsked, std::vector<std::string>{"t.png"});
}

TEST_F(LevelBuild, ClearRemovesEveryModelThroughItsMesh) {
    // Eleven cells in one row, built with a count of 11, cover every list including all four pad
    // lists.
    const LevelGrid grid = {{Block, SolidBlock, Coin, Spike, SpikeWide, JumpPad3, JumpPad4, JumpPad5,
                             JumpPad6, Wheel, WheelLarge}};
    level.Build(&engine, grid, 11.0f);
    level.Clear(&engine);
    int removed = 0;
    for (auto& mesh : engine.meshes) {
        EXPECT_TRUE(mesh->models.empty()) << mesh->file;
        removed += mesh->removed;
    }
    // Every one of the 11 models must be removed through its mesh, summed over all meshes.
    EXPECT_EQ(removed, 11);
    for (auto* list : {&level.blocks, &level.solidBlocks, &level.coins, &level.spikes, &level.wheels}) {
        EXPECT_TRUE(list->empty());
    }
    for (auto& pads : level.jumpPads)
        EXPECT_TRUE(pads.empty());
}

TEST_F(LevelBuild, ResetBringsCollectedCoinsBackAndRestartsThePlayer) {
    // The coin row is index 4, so coins start at y 4. One coin is moved 100 down, as if collected.
    level.Build(&engine, {{}, {}, {}, {}, {Coin, Coin}}, 2.0f);
    level.coins[0]->Move(0, -100, 0);
    Player player(&engine);
    player.SetX(20);
    player.SetY(-7);
    // Reset must put that coin back at y 4 and return the player to (3, 3) with no coins, whatever
    // its position before.
    level.Reset(&engine, player);
    EXPECT_FLOAT_EQ(level.coins[0]->GetY(), 4.0f);
    EXPECT_FLOAT_EQ(level.coins[1]->GetY(), 4.0f);
    EXPECT_FLOAT_EQ(player.GetX(), 3.0f);
    EXPECT_FLOAT_EQ(player.GetY(), 3.0f);
    EXPECT_EQ(player.GetCoins(), 0);
}

}  // namespace
