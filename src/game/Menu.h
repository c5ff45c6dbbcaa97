// The logo and the three-item menu (start, a second screen, quit) drawn as screen
// sprites; starting reads and builds the first level and hands the game over to play.
// One state runs per Update: logo, then the screens until Enter on the start item,
// then the level start, then the switch to play.
#pragma once

#include <string>

#include "Level.h"
#include "kove/I3DEngine.h"

enum MenuState : int {
    kMenuLogo = 0,
    kMenuScreens = 1,
    kMenuStartLevel = 2,
    kMenuStartPlay = 3,
};

class Menu {
public:
    Menu() = default;

    // game receives kGamePlaying when play starts.
    void Update(Level& level, LevelGrid& grid, float rowLimit, const std::string& levelName,
                kove::I3DEngine* engine, int* game, kove::ICamera* camera);
    void SetState(int state) { state_ = static_cast<MenuState>(state); }
    void ShowLogo(kove::I3DEngine* engine);
    void UpdateScreens(kove::I3DEngine* engine);
    // Reads and builds the level levelName and starts the level music; the game loads
    // every next level through it too. False, leaving nothing built, when the level
    // file cannot be read.
    bool StartLevel(Level& level, LevelGrid& grid, float rowLimit, const std::string& levelName,
                    kove::I3DEngine* engine);
    void RemoveLogo(kove::I3DEngine* engine);

    MenuState GetState() const { return state_; }
    int GetItem() const { return item_; }

    // The sprite images: the logo, and the screens of items 1 to 3.
    static constexpr const char* kLogoFile = "logo_small.png";
    static constexpr const char* kScreenFiles[] = {"menu1.png", "menu2.png", "menu3.png"};

private:
    void HideScreen(kove::I3DEngine* engine);

    kove::ISprite* logo_ = nullptr;
    kove::ISprite* screen_ = nullptr;
    int item_ = 1;
    bool screenShown_ = false;
    MenuState state_ = kMenuLogo;
};
