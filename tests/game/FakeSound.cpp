/*
 * Stands in for the game's sound functions: each one appends a fixed name to one shared list
 * instead of playing anything, so tests can check which sounds were asked for and in what order.
 */
#include "FakeSound.h"

#include "Sound.h"

namespace fake {

// A function-local static, built on first call; nothing here empties it, so a test clears it
// before it starts recording.
std::vector<std::string>& SoundCalls() {
    static std::vector<std::string> calls;
    return calls;
}

}  // namespace fake

void LoadSounds() {
    fake::SoundCalls().push_back("LoadSounds");
}
void PlayJumpSound() {
    fake::SoundCalls().push_back("Jump");
}
void PlayCoinSound() {
    fake::SoundCalls().push_back("Coin");
}
void PlayDeathSound() {
    fake::SoundCalls().push_back("Death");
}
void PlayPortalSound() {
    fake::SoundCalls().push_back("Portal");
}
void PlayMenuMusic() {
    fake::SoundCalls().push_back("MenuMusic");
}
void PlayLevelMusic() {
    fake::SoundCalls().push_back("LevelMusic");
}
void RestartLevelMusic() {
    fake::SoundCalls().push_back("RestartLevelMusic");
}
void StopMusic() {
    fake::SoundCalls().push_back("StopMusic");
}
