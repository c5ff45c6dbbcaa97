#include "Game.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <vector>

#include "Sound.h"
#include "kove/CKovException.h"
#include "kove/KoveSystem.h"

namespace {

constexpr int kKeyEscape = 27;
constexpr int kKeyP = 80;
constexpr int kKeyF1 = 112;
constexpr int kKeyF3 = 114;

// Where the camera and the star background stand while the menu is shown.
constexpr float kCameraStart[] = {0.0f, 5.23f, -12.0f};
constexpr float kMenuTurn = 180.0f;
constexpr float kStarsStart[] = {0.0f, 300.0f, 0.0f};
constexpr const char* kStarsModel = "stars.x";
constexpr const char* kStarsSkin = "Background new.png";

// The first level's name is made of the code of the level character, later ones of
// the character itself: level48.txt, then level1.txt, level2.txt, ...
constexpr char kFirstLevelChar = '0';

std::string FirstLevelName() {
    return "level" + std::to_string(static_cast<int>(kFirstLevelChar)) + ".txt";
}

// The renderer's shader files, opened from the working folder: the vertex stages, then
// the pixel stages.
constexpr const char* kShaderFiles[] = {"Diffuse.vsh", "DiffuseTex.vsh", "Col.psh", "ColTex.psh"};

// The files the game opens during a run, checked before anything is loaded: the game
// does not start without one of them rather than fail on it later (a shader at the
// first draw of a level, a level piece at the level's start). Every picture is decoded by
// the engine as it will be when used: a damaged one is named here rather than drawn
// wrong (a skin kept from before, a sprite missing) or taken for its model's damage. A
// name that is there as a FIFO, a folder, a device or a socket is named as no regular
// file, and never opened. The star background is the one optional piece: answers
// whether it is to be loaded (its model file is there as a regular file, and the
// pictures it names are then required as the other models' are); a star model file that
// is there but is no regular file is said in one line and left out.
bool RequireRunFiles(kove::I3DEngine* engine) {
    for (const char* shader : kShaderFiles)
        RequireFile("", shader, "shader", "run folder");
    RequireFile("", Scenery::kLayoutFile, "scenery", "run folder");
    RequireFile("maps\\", FirstLevelName(), "level", "maps folder");
    // The level's pieces (the block is the player's cube too), the scenery's buildings and floor.
    for (const char* model : Level::kPieceModels)
        RequireModel(engine, model);
    for (const char* model : Scenery::kModels)
        RequireModel(engine, model);
    // The skins, the level's floor texture and the sprites of the heads-up display and
    // of the menu: the engine draws a missing picture as nothing or as another one.
    for (const char* image : {Scenery::kFloorSkin, Player::kSkinFile, Level::kFloorTexture,
                              HUD::kFrameSpriteFile, Menu::kLogoFile})
        RequireImage(engine, image);
    for (const char* screen : Menu::kScreenFiles)
        RequireImage(engine, screen);
    if (!MediaFileThere(kStarsModel)) return false;
    if (const std::string problem = MediaFileNotAFile("model", kStarsModel); !problem.empty()) {
        std::cerr << problem << " Zimblo plays without the star background." << std::endl;
        return false;
    }
    RequireModel(engine, kStarsModel);
    return true;
}

// The game's line for an engine error that names shader files: one the engine could
// not compile (or read), or a pair of them that does not link; empty for any other error.
std::string ShaderFailure(const kove::CKovException& e) {
    if (e.message.find("shader file") == std::string::npos) return std::string();
    std::vector<std::string> named;
    // No shader file's name is part of another's.
    for (const char* shader : kShaderFiles)
        if (e.message.find(shader) != std::string::npos) named.push_back(shader);
    if (named.size() == 1)
        return "Zimblo could not load the shader file \"" + named[0] + "\": it is damaged.";
    if (named.size() == 2)
        return "Zimblo could not load the shader files \"" + named[0] + "\" and \"" + named[1] +
               "\": they do not fit together.";
    return std::string();
}

}  // namespace

std::string StartProblem() {
    // The folders of the run folder that no other folder is likely to have: a "media"
    // folder alone may be anything (the root of the system has one).
    std::error_code ignored;
    for (const std::string& folder : {modelsFolder, spritesFolder, std::string("maps\\")}) {
        if (!std::filesystem::is_directory(kove::NativePath(folder), ignored)) {
            return "Zimblo cannot find its own files in " + std::filesystem::current_path(ignored).string() +
                   ": run it from the game's folder (game/), as scripts/play does.";
        }
    }
    std::string reason;
    if (!kove::DisplayThere(reason))
        return "Zimblo needs a display to show its window on, and " + reason + ".";
    return std::string();
}

void ReportFatalError(const std::string& text) {
    kove::ShowErrorMessage("Zimblo Error", text);
}

int RunGame(kove::I3DEngine* engine) {
    // The report waits until the engine and its window are gone.
    std::string fatal;
    std::optional<kove::CKovException> engineError;
    try {
        if (!engine->StartFullscreen(1920, 1080)) {
            fatal =
                "Zimblo could not start full screen on this display: it needs a display mode with 32-bit "
                "colour.";
        } else {
            Game game(engine);
            while (engine->IsRunning())
                game.Frame();
        }
    } catch (const kove::CKovException& e) {
        // A shader file the engine cannot draw with is the game's file: named in its
        // own line. Other engine errors show the engine's box.
        fatal = ShaderFailure(e);
        if (fatal.empty()) engineError = e;
    } catch (const std::exception& e) {
        fatal = e.what();
    }
    try {
        engine->Delete();
    } catch (...) {
        // Deleting never throws; an engine left in a broken state goes with the process.
    }
    if (engineError) {
        engineError->ShowErrorBox();
        return 1;
    }
    if (!fatal.empty()) {
        ReportFatalError(fatal);
        return 1;
    }
    return 0;
}

Game::Game(kove::I3DEngine* startedEngine) : engine(startedEngine) {
    const bool withStars = RequireRunFiles(engine);
    engine->AddMediaFolder(".\\media");
    levelChar = kFirstLevelChar;
    levelName = FirstLevelName();
    frameTime = engine->GetFrameTime();

    hud = std::make_unique<HUD>(engine);
    scenery = std::make_unique<Scenery>(engine);
    levelObject = std::make_unique<Level>();
    player = std::make_unique<Player>(engine);
    // A level piece that cannot be loaded ends the game here, not at the level's start.
    levelObject->LoadMeshes(engine);
    level.clear();
    menu = std::make_unique<Menu>();

    camera = engine->CreateCamera(0, kCameraStart[0], kCameraStart[1], kCameraStart[2]);
    camera->RotateY(kMenuTurn);

    // The star background is scenery: without its mesh the game runs without it. Its
    // skin is checked once the mesh is there to wear it.
    if (kove::IMesh* starMesh = withStars ? engine->LoadMesh(kStarsModel) : nullptr) {
        RequireImage(engine, kStarsSkin);
        stars = starMesh->CreateModel(kStarsStart[0], kStarsStart[1], kStarsStart[2]);
        stars->SetSkin(kStarsSkin, 0);
    }
    LoadSounds();
}

void Game::UpdateFpsCounter() {
    secondCounter += frameTime;
    frameCounter += 1;
    if (secondCounter > 1.0f) {
        fps = frameCounter;
        secondCounter = 0.0f;
        frameCounter = 0;
    }
}

void Game::LoadLevel() {
    // No further level file is the end of the game, not an error; a level that is there
    // but cannot be read is reported by the read.
    if (!levelObject->HasFile(levelName)) {
        std::cout << "The last level was finished." << std::endl;
    } else if (menu->StartLevel(*levelObject, level, levelObject->maxRows, levelName, engine)) {
        game = kGamePlaying;
        return;
    }
    // Back to the menu, whose start item begins a new play-through at the first level.
    levelChar = kFirstLevelChar;
    levelName = FirstLevelName();
    StopMusic();
    hud->Hide(engine);
    menu->SetState(kMenuLogo);
    game = kGameMenu;
    ShowMenuView();
    // The next play-through starts as the first did: the cube unturned at rest, to fall
    // until it lands, with no coins.
    player->Restart();
}

void Game::ShowMenuView() {
    // The menu looks as at start-up: the camera where it was made, turned away from
    // the level (the menu turns it back when play starts), the stars where they began.
    camera->ResetOrientation();
    camera->SetPosition(kCameraStart[0], kCameraStart[1], kCameraStart[2]);
    camera->RotateY(kMenuTurn);
    if (stars != nullptr) stars->SetPosition(kStarsStart[0], kStarsStart[1], kStarsStart[2]);
}

void Game::Play() {
    if (showHud) {
        hud->Show(engine, player->GetCoins(), frameTime, camera);
    } else {
        hud->Hide(engine);
    }
    if (engine->KeyHit(kKeyF1)) showHud = !showHud;

    if (stars != nullptr) {
        stars->RotateY(100.0f * frameTime);
        stars->SetY(player->GetY() * 25.0f);
        stars->SetX(player->GetX());
    }
    scenery->Update(frameTime);
    for (kove::IModel* coin : levelObject->coins)
        coin->RotateY(230.0f * frameTime);
    for (kove::IModel* wheel : levelObject->wheels)
        wheel->RotateZ(230.0f * frameTime);

    player->Update(engine, frameTime, *levelObject, camera);

    if (player->GetX() >= levelObject->finish.x) {
        levelChar += 1;
        player->ResetPosition();
        levelName = std::string("level") + levelChar + ".txt";
        levelObject->Clear(engine);
        game = kGameLoadLevel;
        StopMusic();
        PlayPortalSound();
    }
}

void Game::Frame() {
    frameTime = engine->GetFrameTime();
    engine->DrawScene(nullptr);
    UpdateFpsCounter();
    if (fps != captionFps_) {
        engine->SetWindowCaption("Zimblo (FPS: " + std::to_string(fps) + ")");
        captionFps_ = fps;
    }

    if (running == 1) {
        if (engine->KeyHit(kKeyP)) running = 0;
        if (showDebugText) {
            hud->DrawDebugText(fps, frameTime, player->GetX(), player->GetY(), levelName,
                               levelObject->GetLength());
        }
        if (engine->KeyHit(kKeyF3)) showDebugText = !showDebugText;

        switch (game) {
        case kGameMenu:
            menu->Update(*levelObject, level, levelObject->maxRows, levelName, engine, &game, camera);
            if (stars != nullptr) stars->RotateY(100.0f * frameTime);
            break;
        case kGameLoadLevel:
            LoadLevel();
            break;
        default:
            Play();
            break;
        }
    } else if (engine->KeyHit(kKeyP)) {
        running = 1;
    }
    if (engine->KeyHit(kKeyEscape)) engine->Stop();
}
