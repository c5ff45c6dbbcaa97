// Names shared by every part of the game: its media folders and its states.
#pragma once

#include <string>

// Folders below the working folder, in the system's own spelling.
extern const std::string modelsFolder;   // "media\models\"
extern const std::string spritesFolder;  // "media\sprites\"
extern const std::string soundsFolder;   // ".\media\sounds\"

// What the main loop runs this frame.
enum GameState : int {
    kGameMenu = 0,
    kGamePlaying = 4,
    kGameLoadLevel = 5,
};
