#include "Level.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

#include "GameGlobals.h"
#include "kove/KoveSystem.h"

bool DecodeCell(char c0, char c1, char c2, BlockType* type) {
    switch (c0) {
    case '0':
        *type = Empty;
        return true;
    case '1':
        *type = Block;
        return true;
    case '2':
        if (c1 < '0' || c1 > '2') return false;
        *type = static_cast<BlockType>(Spike + 10 * (c1 - '0'));
        return true;
    case '3':
        if (c2 < '3' || c2 > '6') return false;
        *type = static_cast<BlockType>(300 + (c2 - '0'));
        return true;
    case '4':
        *type = SolidBlock;
        return true;
    case '5':
        if (c2 < '0' || c2 > '3') return false;
        *type = static_cast<BlockType>(Wheel + (c2 - '0'));
        return true;
    case '6':
        *type = Coin;
        return true;
    default:
        return false;
    }
}

namespace {

// A media file as the engine finds it: its name as named or below the first of the
// game's media folders that holds it (as a name of any kind: the engine takes the first
// one there, a FIFO or a folder too), in the system's own spelling; empty when it is in
// none of them.
std::string FindMediaFile(const std::string& fileName) {
    for (const std::string& folder :
         {std::string(), std::string(".\\media\\"), modelsFolder, spritesFolder}) {
        std::error_code ignored;
        if (std::filesystem::exists(kove::NativePath(folder + fileName), ignored)) return folder + fileName;
    }
    return std::string();
}

// What a name that is there is when it is no regular file, as the game's lines say it
// ("a FIFO"); empty for a regular file.
std::string OtherKind(const std::string& systemPath) {
    std::error_code ignored;
    switch (std::filesystem::status(kove::NativePath(systemPath), ignored).type()) {
    case std::filesystem::file_type::regular:
        return std::string();
    case std::filesystem::file_type::directory:
        return "a folder";
    case std::filesystem::file_type::fifo:
        return "a FIFO";
    case std::filesystem::file_type::block:
    case std::filesystem::file_type::character:
        return "a device";
    case std::filesystem::file_type::socket:
        return "a socket";
    default:
        return "of an unknown kind";
    }
}

// The game's line for a file of `kind` ("image") that is there as something else than a
// regular file, with `uses` after the reason; empty for a regular file.
std::string NotAFile(const std::string& kind, const std::string& fileName, const std::string& found,
                     const std::string& uses = std::string()) {
    const std::string other = OtherKind(found);
    if (other.empty()) return std::string();
    return "Zimblo could not load the " + kind + " file \"" + fileName + "\": it is " + other +
           ", not a regular file" + uses + ".";
}

// Whether the engine makes a texture of the image file: the engine reads a model's
// texture, a skin and a sprite's image alike, so a sprite of it is made and removed at
// once, before any frame draws it.
bool ImageUsable(kove::I3DEngine* engine, const std::string& mediaFile) {
    kove::ISprite* sprite = engine->CreateSprite(mediaFile, 0.0f, 0.0f, 0.0f);
    if (sprite == nullptr) return false;
    engine->RemoveSprite(sprite);
    return true;
}

// The texture files a text model file names.
std::vector<std::string> TexturesNamedIn(const std::string& mediaFile) {
    std::ifstream in(kove::NativePath(mediaFile), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> textures;
    const std::string key = "TextureFilename";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + key.size())) {
        const size_t open = text.find('"', at);
        const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
        if (close == std::string::npos) break;
        textures.push_back(text.substr(open + 1, close - open - 1));
    }
    return textures;
}

// What keeps a model from being loaded but the model file's own bytes: the model file
// or a texture file it names is missing or no regular file, or such a texture cannot be
// used; empty when nothing does. The model file is read only when it is a regular file.
std::string ModelFileProblem(kove::I3DEngine* engine, const std::string& fileName) {
    const std::string model = FindMediaFile(fileName);
    if (model.empty()) return "Zimblo cannot find the model file \"" + fileName + "\" in its media folder.";
    if (std::string problem = NotAFile("model", fileName, model); !problem.empty()) return problem;
    for (const std::string& texture : TexturesNamedIn(model)) {
        const std::string found = FindMediaFile(texture);
        const std::string uses = " (the model \"" + fileName + "\" uses it)";
        if (found.empty())
            return "Zimblo cannot find the texture file \"" + texture + "\" in its media folder" + uses + ".";
        if (std::string problem = NotAFile("texture", texture, found, uses); !problem.empty()) return problem;
        if (!ImageUsable(engine, found))
            return "Zimblo could not load the texture file \"" + texture + "\": it is damaged" + uses + ".";
    }
    return std::string();
}

}  // namespace

std::string MeshLoadFailure(kove::I3DEngine* engine, const std::string& fileName) {
    const std::string problem = ModelFileProblem(engine, fileName);
    if (!problem.empty()) return problem;
    return "Zimblo could not load the model file \"" + fileName + "\": it is damaged.";
}

void RequireModel(kove::I3DEngine* engine, const std::string& fileName) {
    const std::string problem = ModelFileProblem(engine, fileName);
    if (!problem.empty()) throw std::runtime_error(problem);
}

void RequireFile(const std::string& folder, const std::string& fileName, const std::string& kind,
                 const std::string& place) {
    std::error_code ignored;
    if (!std::filesystem::exists(kove::NativePath(folder + fileName), ignored))
        throw std::runtime_error("Zimblo cannot find the " + kind + " file \"" + fileName + "\" in its " +
                                 place + ".");
    if (std::string problem = NotAFile(kind, fileName, folder + fileName); !problem.empty())
        throw std::runtime_error(problem);
}

bool MediaFileThere(const std::string& fileName) {
    return !FindMediaFile(fileName).empty();
}

std::string MediaFileNotAFile(const std::string& kind, const std::string& fileName) {
    const std::string found = FindMediaFile(fileName);
    return found.empty() ? std::string() : NotAFile(kind, fileName, found);
}

void RequireImage(kove::I3DEngine* engine, const std::string& fileName) {
    const std::string found = FindMediaFile(fileName);
    if (found.empty())
        throw std::runtime_error("Zimblo cannot find the image file \"" + fileName +
                                 "\" in its media folder.");
    if (std::string problem = NotAFile("image", fileName, found); !problem.empty())
        throw std::runtime_error(problem);
    if (!ImageUsable(engine, found))
        throw std::runtime_error("Zimblo could not load the image file \"" + fileName + "\": it is damaged.");
}

kove::IMesh* RequireMesh(kove::I3DEngine* engine, const std::string& fileName) {
    kove::IMesh* mesh = engine->LoadMesh(fileName);
    if (mesh == nullptr) throw std::runtime_error(MeshLoadFailure(engine, fileName));
    return mesh;
}

namespace {

// One line break: "\n", or "\r\n" as a text-mode read would see it. False at the end.
bool ReadLineBreak(std::istream& in) {
    char c = 0;
    if (!in.get(c)) return false;
    if (c == '\r' && in.peek() == '\n') in.get(c);
    return true;
}

// Up to `count` cells of one row; stops early at the end of the file.
void ReadRow(std::istream& in, int count, LevelRow& row) {
    for (int i = 0; i < count; ++i) {
        char code[3];
        if (!in.read(code, 3)) return;
        BlockType type = Empty;
        if (DecodeCell(code[0], code[1], code[2], &type)) row.push_back(type);
    }
}

void RemoveAll(std::vector<kove::IModel*>& models) {
    for (kove::IModel* model : models)
        model->GetMesh()->RemoveModel(model);
    models.clear();
}

}  // namespace

Level::Level()
    : blockWidth(1.0f),
      blockHeight(1.0f),
      mapFolder("maps\\"),
      maxRows(13.0f),
      headerPair1{0.0f, 0.0f},
      headerPair2{0.0f, 0.0f},
      finish{0.0f, 0.0f},
      headerInt(0),
      columns(0),
      solidBlockMesh(nullptr),
      coinMesh(nullptr),
      blockMesh(nullptr),
      jumpPadMesh(nullptr),
      spikeMesh(nullptr),
      wheelMesh(nullptr) {}

bool Level::HasFile(const std::string& fileName) const {
    std::error_code ignored;
    return std::filesystem::exists(kove::NativePath(mapFolder + fileName), ignored);
}

bool Level::Read(LevelGrid& grid, SLevelPair& pair1, SLevelPair& pair2, SLevelPair& finishPair, int& lastInt,
                 int& columnCount, float rowLimit, const std::string& fileName) {
    grid.clear();
    // Only a regular file is opened: a FIFO would hold the game until a writer came.
    std::error_code ignored;
    const std::string path = kove::NativePath(mapFolder + fileName);
    std::ifstream levelFile;
    if (std::filesystem::is_regular_file(path, ignored)) levelFile.open(path, std::ios::binary);
    if (!levelFile.is_open()) {
        std::cerr << "Level file " << fileName << " could not be opened." << std::endl;
        return false;
    }

    int readColumns = 0;
    SLevelPair readPair1{}, readPair2{}, readFinish{};
    int readInt = 0;
    levelFile >> readColumns >> readPair1.x >> readPair1.y >> readPair2.x >> readPair2.y >> readFinish.x >>
        readFinish.y >> readInt;
    if (levelFile.fail() || readColumns < 1) {
        std::cerr << "Level file " << fileName << " has no valid header." << std::endl;
        return false;
    }
    if (readColumns > kMaxColumns) {
        std::cerr << "Level file " << fileName << " is too large: " << readColumns << " columns, at most "
                  << kMaxColumns << "." << std::endl;
        return false;
    }
    columnCount = readColumns;
    pair1 = readPair1;
    pair2 = readPair2;
    finishPair = readFinish;
    lastInt = readInt;

    // Every pass takes one line break and one row; a pass that meets the end of the
    // file still adds its (possibly empty) row, as the rows above it are counted from
    // the bottom.
    LevelRow row;
    while (!levelFile.eof() && !levelFile.fail()) {
        ReadLineBreak(levelFile);
        ReadRow(levelFile, columnCount, row);
        grid.insert(grid.begin(), row);
        row.clear();
        if (rowLimit <= static_cast<float>(grid.size())) break;
    }
    return true;
}

void Level::BuildCell(BlockType type, float column, float row) {
    kove::IModel* model = nullptr;
    switch (type) {
    case Empty:
        return;
    case Block:
        blocks.push_back(blockMesh->CreateModel(column, row, 0.0f));
        return;
    case SolidBlock:
        solidBlocks.push_back(solidBlockMesh->CreateModel(column, row, 0.0f));
        return;
    case Coin:
        coins.push_back(coinMesh->CreateModel(column, row, 0.0f));
        return;
    case JumpPad3:
    case JumpPad4:
    case JumpPad5:
    case JumpPad6:
        jumpPads[type - JumpPad3].push_back(jumpPadMesh->CreateModel(column, row, 0.0f));
        return;
    case Spike:
        model = spikeMesh->CreateModel(column, row - 0.01f, 0.0f);
        model->Scale(0.5f);
        model->RotateY(90.0f);
        spikes.push_back(model);
        return;
    case SpikeWide:
        model = spikeMesh->CreateModel(column, row - 0.01f, 0.0f);
        model->Scale(0.5f);
        model->ScaleZ(2.0f);
        model->RotateY(90.0f);
        model->MoveX(0.5f);
        spikes.push_back(model);
        return;
    case SpikeLarge:
        model = spikeMesh->CreateModel(column, row - 0.01f, 0.0f);
        model->Scale(0.5f);
        model->RotateY(90.0f);
        model->ScaleY(2.0f);
        model->ScaleZ(3.0f);
        model->MoveY(0.5f);
        spikes.push_back(model);
        return;
    case Wheel:
        model = wheelMesh->CreateModel(column, row, 0.0f);
        model->RotateY(90.0f);
        wheels.push_back(model);
        return;
    case WheelSmall:
    case WheelMedium:
    case WheelLarge: {
        static const float kWheelScale[] = {0.1f, 0.2f, 0.35f};
        model = wheelMesh->CreateModel(column, row, 0.0f);
        model->Scale(kWheelScale[type - WheelSmall]);
        wheels.push_back(model);
        return;
    }
    }
    std::cerr << "Failed to load block - Unknown block type: " << static_cast<int>(type) << std::endl;
}

void Level::LoadMeshes(kove::I3DEngine* engine) {
    // The meshes stay loaded from level to level (Clear keeps them).
    if (solidBlockMesh == nullptr) solidBlockMesh = RequireMesh(engine, kBlockModel);
    if (coinMesh == nullptr) coinMesh = RequireMesh(engine, kCoinModel);
    if (blockMesh == nullptr) blockMesh = RequireMesh(engine, kBlockModel);
    if (jumpPadMesh == nullptr) jumpPadMesh = RequireMesh(engine, kJumpPadModel);
    if (spikeMesh == nullptr) spikeMesh = RequireMesh(engine, kSpikeModel);
    if (wheelMesh == nullptr) wheelMesh = RequireMesh(engine, kWheelModel);
}

bool Level::Build(kove::I3DEngine* engine, const LevelGrid& grid, float columnCount) {
    LoadMeshes(engine);

    for (size_t r = 0; r < grid.size(); ++r) {
        const LevelRow& row = grid[r];
        for (size_t c = 0; c < row.size() && static_cast<float>(c) < columnCount; ++c) {
            BuildCell(row[c], static_cast<float>(c), static_cast<float>(r));
        }
    }
    for (std::vector<kove::IModel*>* list : {&blocks, &solidBlocks}) {
        for (kove::IModel* model : *list) {
            model->Scale(0.1f);
            model->SetSkin(kFloorTexture, 0);
        }
    }
    for (kove::IModel* coin : coins) {
        coin->Scale(0.038f);
        coin->RotateY(90.0f);
    }
    std::cout << "Level successfully built!" << std::endl;
    return true;
}

void Level::Clear(kove::I3DEngine* /*engine*/) {
    RemoveAll(blocks);
    RemoveAll(coins);
    RemoveAll(spikes);
    for (std::vector<kove::IModel*>& pads : jumpPads)
        RemoveAll(pads);
    RemoveAll(solidBlocks);
    RemoveAll(wheels);
}

bool Level::Reset(kove::I3DEngine* /*engine*/, ILevelRunner& runner) {
    for (kove::IModel* coin : coins) {
        if (coin->GetY() < 0.0f) coin->Move(0.0f, 100.0f, 0.0f);
    }
    runner.ResetCoins();
    runner.ResetPosition();
    runner.ClearDeath();
    return true;
}
