// A level: a grid of cells read from a text file below "maps\", and the models built
// from it.
//
// File: a header of white-space separated numbers -- columns (int), six floats (two
// unused pairs, then the finish x and y) and a last int -- ending its line; then up to
// 13 rows, the first being the top, each one line break and `columns` cells of three
// characters. A CR LF pair is one line break. Row 0 of the grid is the bottom (y 0);
// the cell in column c of row r becomes a model at (c, r, 0).
#pragma once

#include <string>
#include <vector>

#include "kove/I3DEngine.h"

// What a level restarts after a death: the one who runs it (the player's cube).
class ILevelRunner {
public:
    virtual void ResetCoins() = 0;
    virtual void ResetPosition() = 0;
    virtual void ClearDeath() = 0;

protected:
    ~ILevelRunner() = default;
};

enum BlockType : int {
    Empty = 0,
    Block = 100,
    Spike = 200,
    SpikeWide = 210,
    SpikeLarge = 220,
    JumpPad3 = 303,
    JumpPad4 = 304,
    JumpPad5 = 305,
    JumpPad6 = 306,
    SolidBlock = 400,
    Wheel = 500,
    WheelSmall = 501,
    WheelMedium = 502,
    WheelLarge = 503,
    Coin = 600,
};

using LevelRow = std::vector<BlockType>;
using LevelGrid = std::vector<LevelRow>;

// Two header values.
struct SLevelPair {
    float x;
    float y;
};

// The cell value of a three-character code; false for a code that makes no cell.
bool DecodeCell(char c0, char c1, char c2, BlockType* type);

class Level {
public:
    Level();

    // Whether mapFolder + fileName is there (the level exists), as a file of any kind.
    bool HasFile(const std::string& fileName) const;

    // The most columns a level may have. A level holds at most 13 rows, so a full one
    // of this width is 6,500 models, each drawn and checked against the cube every frame:
    // it builds in about 0.3 s and plays at about 45 frames a second (under Xvfb). The
    // cost grows with the models: a full level of 32,000 columns played at half a frame a
    // second, and removing its models took minutes. The game's own levels have fewer
    // than 200 columns; a header claiming more than this is no level the game can play,
    // and its rows are not read.
    static constexpr int kMaxColumns = 500;

    // The pieces' models, below modelsFolder: the blocks (solid and plain), the coin, the
    // jump pad, the spike and the wheel.
    static constexpr const char* kBlockModel = "Cube.x";
    static constexpr const char* kCoinModel = "TwoPence.x";
    static constexpr const char* kJumpPadModel = "jumpPad.x";
    static constexpr const char* kSpikeModel = "spike.x";
    static constexpr const char* kWheelModel = "Wheel.x";
    static constexpr const char* kPieceModels[] = {kBlockModel, kCoinModel, kJumpPadModel, kSpikeModel,
                                                   kWheelModel};

    // Reads mapFolder + fileName into the grid and the header fields. False, with a
    // line on standard error naming the file, when the file is no regular file or cannot
    // be opened, its
    // header is not numbers or it claims more than kMaxColumns columns; the grid is
    // then empty and the header fields are unchanged. The finish x may lie past the
    // last column: the cube finishes in the air as it falls off the end. Rows stop at
    // rowLimit rows; a code outside the table adds no cell, so its row is shorter.
    bool Read(LevelGrid& grid, SLevelPair& pair1, SLevelPair& pair2, SLevelPair& finishPair, int& lastInt,
              int& columnCount, float rowLimit, const std::string& fileName);

    // Loads the six meshes, the first time only. Raises std::runtime_error when a mesh
    // cannot be loaded: the level cannot be played.
    void LoadMeshes(kove::I3DEngine* engine);

    // Loads the six meshes (the first time only) and places a model for every non-empty cell of the first
    // columnCount columns (cells missing from a short row are empty). Raises
    // std::runtime_error when a mesh cannot be loaded: the level cannot be played.
    bool Build(kove::I3DEngine* engine, const LevelGrid& grid, float columnCount);

    // Removes every model of the level; the meshes stay loaded.
    void Clear(kove::I3DEngine* engine);

    // After a death: collected coins come back, the runner restarts.
    bool Reset(kove::I3DEngine* engine, ILevelRunner& runner);

    // The skin of every block and solid block.
    static constexpr const char* kFloorTexture = "FloorTexture.png";

    float GetBlockWidth() const { return blockWidth; }
    float GetBlockHeight() const { return blockHeight; }
    int GetLength() const { return columns; }

    float blockWidth;
    float blockHeight;
    std::string mapFolder;
    float maxRows;
    SLevelPair headerPair1;
    SLevelPair headerPair2;
    SLevelPair finish;
    int headerInt;
    int columns;

    kove::IMesh* solidBlockMesh;
    kove::IMesh* coinMesh;
    kove::IMesh* blockMesh;
    kove::IMesh* jumpPadMesh;
    kove::IMesh* spikeMesh;
    kove::IMesh* wheelMesh;

    std::vector<kove::IModel*> solidBlocks;
    std::vector<kove::IModel*> blocks;
    std::vector<kove::IModel*> coins;
    std::vector<kove::IModel*> wheels;
    std::vector<kove::IModel*> spikes;
    std::vector<kove::IModel*> jumpPads[4];  // values 303 to 306

private:
    void BuildCell(BlockType type, float column, float row);
};

// The mesh of a file, or std::runtime_error with MeshLoadFailure when the engine cannot load it.
kove::IMesh* RequireMesh(kove::I3DEngine* engine, const std::string& fileName);

// The checks of media files below take a started engine: an image counts as usable
// when the engine makes a texture of it, as it does for a model's texture, a skin or a
// sprite. Media files are looked for where the engine finds them: as named, then below
// ".\media\", modelsFolder and spritesFolder.

// Whether the file is in one of the game's media folders (as a file of any kind).
bool MediaFileThere(const std::string& fileName);

// The game's line for a media file of `kind` ("model") that is there as something
// else than a regular file (a FIFO, a folder, a device, a socket), which the game never
// opens; empty when it is a regular file or not there.
std::string MediaFileNotAFile(const std::string& kind, const std::string& fileName);

// Raises std::runtime_error naming the image file when it is in none of the game's
// media folders, is no regular file or the engine cannot use it (it is damaged).
void RequireImage(kove::I3DEngine* engine, const std::string& fileName);

// Raises std::runtime_error with MeshLoadFailure's words when the model file, or a
// texture file it names, is in none of the game's media folders or no regular file, or
// such a texture cannot be used.
void RequireModel(kove::I3DEngine* engine, const std::string& fileName);

// Raises std::runtime_error naming the file, as a file of that kind (a word such as
// "shader"), when folder + fileName below the working folder is not there or is no
// regular file; `place` says where the game looks ("run folder").
void RequireFile(const std::string& folder, const std::string& fileName, const std::string& kind,
                 const std::string& place);

// Why a model file could not be loaded, naming the file really at fault: the model
// file itself, or a texture file it names, is in none of the game's media folders or is
// no regular file; such a texture cannot be used (it is damaged); else the model file
// is damaged.
std::string MeshLoadFailure(kove::I3DEngine* engine, const std::string& fileName);
