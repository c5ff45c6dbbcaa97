#include "Sound.h"

#include "SoundObjects.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <alsa/asoundlib.h>

#include <SFML/Audio.hpp>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>
#include <thread>

#include "GameGlobals.h"
#include "kove/KoveSystem.h"

const sf::Vector3<float> listenerPosition(0.0f, 0.0f, -1.0f);
const sf::Vector3<float> listenerDirection(0.0f, 0.0f, -1.0f);
const sf::Vector3<float> listenerUp(0.0f, 1.0f, -1.0f);
const sf::Vector3<float> soundPosition(0.0f, 0.0f, 0.0f);

namespace {

std::unique_ptr<SSoundObjects>& Objects() {
    static std::unique_ptr<SSoundObjects> objects;
    return objects;
}

// The device can tell when it has gone away (ALC_EXT_disconnect). Read by the
// library's music threads too, through its error stream.
std::atomic<bool> canTellDisconnect{false};
// A music file that failed to open is reported once, not at every start.
bool menuMusicReported = false;
bool levelMusicReported = false;

// Holds the program at the console until a key press is waiting there.
void WaitForConsoleKey() {
    while (!kove::ConsoleKeyHit()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string SoundPath(const std::string& file) {
    return kove::NativePath(soundsFolder + file);
}

// Loads the file through `load` unless it is missing: the game names a missing file
// itself, and the library would name it a second time.
template <typename Load>
bool LoadSoundFile(const std::string& file, Load load) {
    const std::string path = SoundPath(file);
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored) && load(path);
}

// True while the sound library has a context on a connected device.
bool DeviceThere() {
    ALCcontext* context = alcGetCurrentContext();
    ALCdevice* device = context != nullptr ? alcGetContextsDevice(context) : nullptr;
    if (device == nullptr) return false;
    if (!canTellDisconnect) return true;
    ALCint connected = ALC_TRUE;
    alcGetIntegerv(device, ALC_CONNECTED, 1, &connected);
    return connected != ALC_FALSE;
}

// The library's error stream, passed on to where it went before while the sound
// device is there. Once it is gone the stream says nothing more: the library would
// report every call it makes, from its music threads too, without end. Muting is a
// flag, so it is safe while those threads write.
class CLibraryErrors : public std::streambuf {
public:
    explicit CLibraryErrors(std::streambuf* out) : out_(out) {}
    void Mute() { muted_ = true; }

protected:
    int overflow(int c) override {
        if (Passing() && out_ != nullptr) return out_->sputc(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        if (Passing() && out_ != nullptr) return out_->sputn(text, count);
        return count;
    }
    int sync() override { return Passing() && out_ != nullptr ? out_->pubsync() : 0; }

private:
    bool Passing() {
        if (!muted_ && !DeviceThere()) muted_ = true;
        return !muted_;
    }

    std::streambuf* out_;
    std::atomic<bool> muted_{false};
};

// Put in front of the library's error stream before the library makes anything; it
// lives to the end of the process, as the library writes until its objects are gone.
CLibraryErrors* libraryErrors = nullptr;

// Ends all sound for the rest of the run.
void GoSilent() {
    if (libraryErrors != nullptr) libraryErrors->Mute();
    Objects().reset();
}

// The sound objects when sound still works; after the device went away the game
// says so once and goes silent.
SSoundObjects* Working() {
    SSoundObjects* objects = Objects().get();
    if (objects == nullptr || DeviceThere()) return objects;
    std::cerr << "The sound device has gone away: Zimblo plays on without sound." << std::endl;
    GoSilent();
    return nullptr;
}

void PlayEffect(sf::Sound& sound, const sf::SoundBuffer& buffer, float volume, float pitch) {
    sound.setBuffer(buffer);
    sound.setVolume(volume);
    sound.setPitch(pitch);
    sound.setLoop(false);
    sound.setPosition(soundPosition);
    sound.play();
}

void PlayMusic(sf::Music& music, const std::string& file, bool& reported) {
    // A music that could not be opened is not tried again: the library would report
    // the file once more at every start, on every death.
    if (reported) return;
    if (!LoadSoundFile(file, [&](const std::string& path) { return music.openFromFile(path); })) {
        // Music starts during play: never wait here.
        std::cerr << "Error loading sound file \"" << file << "\"" << std::endl;
        reported = true;
        return;
    }
    music.setVolume(15.0f);
    music.setPitch(1.0f);
    music.setLoop(true);
    music.setPosition(soundPosition);
    music.play();
}

void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Without a sound device the sound libraries would each say so on standard error in
// their own words, several lines before the game's one. OpenAL reads its log level at
// its first call (a level the user set is kept); ALSA, which OpenAL opens devices
// through, reports through a handler that is the same for the whole process.
void QuietSoundLibraries() {
    setenv("ALSOFT_LOGLEVEL", "0", 0);
    snd_lib_error_set_handler(IgnoreAlsaError);
}

// Makes the sound objects when a sound device can be opened; false, with one line,
// when there is none.
bool OpenSound() {
    QuietSoundLibraries();
    // Asked before the library makes anything: without a device each of its objects
    // would fail every call it makes.
    ALCdevice* probe = alcOpenDevice(nullptr);
    if (probe != nullptr) alcCloseDevice(probe);
    if (probe != nullptr) {
        if (libraryErrors == nullptr) {
            libraryErrors = new CLibraryErrors(sf::err().rdbuf());
            sf::err().rdbuf(libraryErrors);
        }
        Objects() = std::make_unique<SSoundObjects>();
        ALCcontext* context = alcGetCurrentContext();
        ALCdevice* device = context != nullptr ? alcGetContextsDevice(context) : nullptr;
        if (device != nullptr) {
            canTellDisconnect = alcIsExtensionPresent(device, "ALC_EXT_disconnect") == ALC_TRUE;
            return true;
        }
        GoSilent();
    }
    std::cerr << "No sound device: Zimblo plays without sound." << std::endl;
    return false;
}

}  // namespace

SSoundObjects* GameSounds() {
    return Objects().get();
}

void LoadSounds() {
    // The music files are tried again after a new load.
    menuMusicReported = false;
    levelMusicReported = false;
    if (Objects() == nullptr && !OpenSound()) return;
    sf::Listener::setGlobalVolume(100.0f);
    sf::Listener::setPosition(listenerPosition);
    sf::Listener::setDirection(listenerDirection);
    sf::Listener::setUpVector(listenerUp);

    SSoundObjects& objects = *Objects();
    struct SEffect {
        sf::SoundBuffer* buffer;
        const char* file;
    };
    const SEffect effects[] = {
        {&objects.jumpBuffer, "jump.wav"},
        {&objects.coinBuffer, "coin_pickup.wav"},
        {&objects.portalBuffer, "portal.wav"},
        {&objects.deathBuffer, "death.wav"},
    };
    for (const SEffect& effect : effects) {
        if (!LoadSoundFile(effect.file,
                           [&](const std::string& path) { return effect.buffer->loadFromFile(path); })) {
            // Loading happens at start-up: a player at the terminal may look first.
            std::cerr << "Error loading sound file \"" << effect.file << "\"";
            if (kove::ConsoleIsTerminal()) {
                std::cerr << ": press a key to go on" << std::endl;
                WaitForConsoleKey();
            } else {
                std::cerr << std::endl;
            }
            return;
        }
    }
}

void PlayJumpSound() {
    if (SSoundObjects* s = Working()) PlayEffect(s->jumpSound, s->jumpBuffer, 800.0f, 0.5f);
}
void PlayCoinSound() {
    if (SSoundObjects* s = Working()) PlayEffect(s->coinSound, s->coinBuffer, 8.0f, 1.0f);
}
void PlayDeathSound() {
    if (SSoundObjects* s = Working()) PlayEffect(s->deathSound, s->deathBuffer, 8.0f, 1.0f);
}
void PlayPortalSound() {
    if (SSoundObjects* s = Working()) PlayEffect(s->portalSound, s->portalBuffer, 25.0f, 1.0f);
}

void PlayLevelMusic() {
    SSoundObjects* s = Working();
    if (s == nullptr) return;
    s->menuMusic.stop();
    PlayMusic(s->levelMusic, "Level 1.wav", levelMusicReported);
}

void PlayMenuMusic() {
    if (SSoundObjects* s = Working()) PlayMusic(s->menuMusic, "Menu.wav", menuMusicReported);
}

void RestartLevelMusic() {
    SSoundObjects* s = Working();
    if (s == nullptr) return;
    s->levelMusic.stop();
    PlayLevelMusic();
}

void StopMusic() {
    SSoundObjects* s = Working();
    if (s == nullptr) return;
    s->menuMusic.stop();
    s->levelMusic.stop();
}
