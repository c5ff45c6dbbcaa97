// The game's sound objects, shared by the sound functions (and visible to tests).
// LoadSounds makes them once a sound device is there; without one, or once the
// device has gone away, there are none and every sound function does nothing.
#pragma once

#include <SFML/Audio.hpp>

struct SSoundObjects {
    sf::SoundBuffer jumpBuffer;
    sf::Sound jumpSound;
    sf::SoundBuffer coinBuffer;
    sf::Sound coinSound;
    sf::SoundBuffer deathBuffer;
    sf::Sound deathSound;
    sf::SoundBuffer portalBuffer;
    sf::Sound portalSound;
    sf::Music levelMusic;
    sf::Music menuMusic;
};

// The sound objects, or null before LoadSounds and while the game plays silently.
SSoundObjects* GameSounds();
