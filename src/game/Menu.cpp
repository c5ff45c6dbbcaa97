/*
 * Runs one menu state per Update call. The screen sprite is created lazily whenever screenShown_
 * is false, so HideScreen clears the sprite and the flag together, and the next call redraws the
 * current item. StartLevel fills the Level's own header fields before building, so Build uses the
 * column count it has just read, and a failed read sends the state back to the screens.
 */
#include "Menu.h"

#include "GameGlobals.h"
#include "Sound.h"

void Menu::Update(Level& level, LevelGrid& grid, float rowLimit, const std::string& levelName,
                  kove::I3DEngine* engine, int* game, kove::ICamera* camera) {
    switch (state_) {
    case kMenuLogo:
        ShowLogo(engine);
        state_ = kMenuScreens;
        break;
    case kMenuScreens:
        UpdateScreens(engine);
        break;
    case kMenuStartLevel:
        // A level that cannot be read is not played: the menu comes back.
        state_ = StartLevel(level, grid, rowLimit, levelName, engine) ? kMenuStartPlay : kMenuScreens;
        break;
    case kMenuStartPlay:
        RemoveLogo(engine);
        *game = kGamePlaying;
        camera->RotateY(180.0f);
        break;
    }
}

void Menu::ShowLogo(kove::I3DEngine* engine) {
    logo_ =
        engine->CreateSprite(kLogoFile, static_cast<float>(engine->GetWidth() / 2) - 500.0f, 160.0f, 0.0f);
    PlayMenuMusic();
}

void Menu::HideScreen(kove::I3DEngine* engine) {
    if (screenShown_ && screen_ != nullptr) engine->RemoveSprite(screen_);
    screen_ = nullptr;
    screenShown_ = false;
}

void Menu::UpdateScreens(kove::I3DEngine* engine) {
    if (!screenShown_) {
        screen_ =
            engine->CreateSprite(kScreenFiles[item_ - 1], static_cast<float>(engine->GetWidth() / 2 - 108),
                                 static_cast<float>(engine->GetHeight() / 2 - 110), 0.0f);
        screenShown_ = true;
    }
    // Every action of this call is the one of the item shown when it began: the item
    // each action leads to, by that item 1 to 3.
    static const int kDown[] = {2, 3, 1};
    static const int kUp[] = {3, 1, 2};
    const int shown = item_;
    if (engine->KeyHit(83) || engine->KeyHit(40)) {
        HideScreen(engine);
        // Wraps around: item 3 moving down gives kDown[2], which is 1.
        item_ = kDown[shown - 1];
    }
    if (engine->KeyHit(87) || engine->KeyHit(38)) {
        HideScreen(engine);
        item_ = kUp[shown - 1];
    }
    if (engine->KeyHit(13)) {
        HideScreen(engine);
        switch (shown) {
        case 1:
            state_ = kMenuStartLevel;
            break;
        case 2:
            // The second item's Enter only goes back to item 1, whose screen is drawn on the next
            // call.
            item_ = 1;
            break;
        default:
            engine->Stop();
            break;
        }
    }
}

bool Menu::StartLevel(Level& level, LevelGrid& grid, float rowLimit, const std::string& levelName,
                      kove::I3DEngine* engine) {
    // The header arguments are the level's own fields. On failure they stay unchanged and the grid
    // is empty.
    if (!level.Read(grid, level.headerPair1, level.headerPair2, level.finish, level.headerInt, level.columns,
                    rowLimit, levelName)) {
        return false;
    }
    // Build may raise std::runtime_error for a mesh that cannot load, and that passes out of
    // Update.
    level.Build(engine, grid, static_cast<float>(level.columns));
    PlayLevelMusic();
    return true;
}

void Menu::RemoveLogo(kove::I3DEngine* engine) {
    if (logo_ != nullptr) engine->RemoveSprite(logo_);
    logo_ = nullptr;
}
