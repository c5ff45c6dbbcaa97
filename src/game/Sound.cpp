#include "Sound.h"

#include "SoundObjects.h"

#include <SFML/Audio.hpp>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "GameGlobals.h"
#include "kove/KoveSystem.h"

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

const sf::Vector3<float> listenerPosition(0.0f, 0.0f, -1.0f);
const sf::Vector3<float> listenerDirection(0.0f, 0.0f, -1.0f);
const sf::Vector3<float> listenerUp(0.0f, 1.0f, -1.0f);
const sf::Vector3<float> soundPosition(0.0f, 0.0f, 0.0f);

namespace {

// Holds the program at the console until a key press is waiting there.
void WaitForConsoleKey() {
    while (!kove::ConsoleKeyHit()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string SoundPath(const std::string& file) {
    return kove::NativePath(soundsFolder + file);
}

void PlayEffect(sf::Sound& sound, const sf::SoundBuffer& buffer, float volume, float pitch) {
    sound.setBuffer(buffer);
    sound.setVolume(volume);
    sound.setPitch(pitch);
    sound.setLoop(false);
    sound.setPosition(soundPosition);
    sound.play();
}

void PlayMusic(sf::Music& music, const std::string& file) {
    if (!music.openFromFile(SoundPath(file))) {
        std::cout << "Error loading sound file" << std::endl;
        WaitForConsoleKey();
        return;
    }
    music.setVolume(15.0f);
    music.setPitch(1.0f);
    music.setLoop(true);
    music.setPosition(soundPosition);
    music.play();
}

}  // namespace

void LoadSounds() {
    sf::Listener::setGlobalVolume(100.0f);
    sf::Listener::setPosition(listenerPosition);
    sf::Listener::setDirection(listenerDirection);
    sf::Listener::setUpVector(listenerUp);

    struct SEffect {
        sf::SoundBuffer* buffer;
        const char* file;
    };
    const SEffect effects[] = {
        {&jumpBuffer, "jump.wav"},
        {&coinBuffer, "coin_pickup.wav"},
        {&portalBuffer, "portal.wav"},
        {&deathBuffer, "death.wav"},
    };
    for (const SEffect& effect : effects) {
        if (!effect.buffer->loadFromFile(SoundPath(effect.file))) {
            std::cout << "Error loading sound file \"" << effect.file << "\"" << std::endl;
            WaitForConsoleKey();
            return;
        }
    }
}

void PlayJumpSound() {
    PlayEffect(jumpSound, jumpBuffer, 800.0f, 0.5f);
}
void PlayCoinSound() {
    PlayEffect(coinSound, coinBuffer, 8.0f, 1.0f);
}
void PlayDeathSound() {
    PlayEffect(deathSound, deathBuffer, 8.0f, 1.0f);
}
void PlayPortalSound() {
    PlayEffect(portalSound, portalBuffer, 25.0f, 1.0f);
}

void PlayLevelMusic() {
    menuMusic.stop();
    PlayMusic(levelMusic, "Level 1.wav");
}

void PlayMenuMusic() {
    PlayMusic(menuMusic, "Menu.wav");
}

void RestartLevelMusic() {
    levelMusic.stop();
    PlayLevelMusic();
}

void StopMusic() {
    menuMusic.stop();
    levelMusic.stop();
}
