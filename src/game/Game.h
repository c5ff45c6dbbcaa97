// The game's main loop over a started engine: start-up builds the game objects, the
// camera, the star background and the sounds; each Frame draws the scene, counts frames
// per second, reads the keys and runs one step of the menu, the level load or play.
//
// Keys: P pauses and resumes, F3 toggles the debug text, F1 the heads-up display
// (during play), Esc stops the engine. Levels come from "maps\": level48.txt first,
// then level1.txt, level2.txt and so on; when there is no next file (the last level
// was finished) or it cannot be read, the game returns to the menu, looking as at
// start-up, whose start item then begins a new play-through at level48.txt.
#pragma once

#include <memory>
#include <string>

#include "GameGlobals.h"
#include "HUD.h"
#include "Level.h"
#include "Menu.h"
#include "Player.h"
#include "Scenery.h"
#include "kove/I3DEngine.h"

// What keeps the game from starting here, asked before any engine is made: the working
// folder is not the game's run folder (its media\models, media\sprites and maps
// folders are missing) or there is no display. Empty when nothing does.
std::string StartProblem();

// Reports an error the game cannot go on from, as the engine reports its own: on
// standard error and in the error box.
void ReportFatalError(const std::string& text);

// The whole run over a new engine, which it deletes: the full-screen start, the game
// and its loop. 0, or 1 once a fatal error was reported (the engine is deleted first,
// so that the error box is not hidden behind the full-screen window).
int RunGame(kove::I3DEngine* engine);

class Game {
public:
    // The engine must be started; the game never deletes it.
    explicit Game(kove::I3DEngine* engine);

    // One pass of the main loop; the caller runs it while the engine's IsRunning is true.
    void Frame();

    kove::I3DEngine* engine;
    int game = kGameMenu;
    int running = 1;
    char levelChar = '0';
    std::string levelName;
    LevelGrid level;
    float frameTime = 0.0f;
    float secondCounter = 0.0f;
    int frameCounter = 0;
    int fps = 0;
    bool showHud = true;
    bool showDebugText = false;
    std::unique_ptr<HUD> hud;
    std::unique_ptr<Scenery> scenery;
    std::unique_ptr<Level> levelObject;
    std::unique_ptr<Player> player;
    std::unique_ptr<Menu> menu;
    kove::ICamera* camera = nullptr;
    kove::IModel* stars = nullptr;

private:
    void UpdateFpsCounter();
    void LoadLevel();
    void ShowMenuView();
    void Play();

    // The count the window caption shows; none before the first frame.
    int captionFps_ = -1;
};
