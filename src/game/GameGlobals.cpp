/*
 * Defines the media folder names that every part of the game shares.
 */
#include "GameGlobals.h"

const std::string modelsFolder = "media\\models\\";
const std::string spritesFolder = "media\\sprites\\";
const std::string soundsFolder = ".\\media\\sounds\\";
