// The game's sound objects, shared by the sound functions (and visible to tests).
#pragma once

#include <SFML/Audio.hpp>

extern sf::SoundBuffer jumpBuffer;
extern sf::Sound jumpSound;
extern sf::SoundBuffer coinBuffer;
extern sf::Sound coinSound;
extern sf::SoundBuffer deathBuffer;
extern sf::Sound deathSound;
extern sf::SoundBuffer portalBuffer;
extern sf::Sound portalSound;
extern sf::Music levelMusic;
extern sf::Music menuMusic;
