/*
 * Tests the game's sound loading and playback with real WAV files written into a temporary run
 * folder. Before each test the fixture empties the four effect buffers and stops the music, so one
 * test's loads don't count in the next. Load() switches into the folder, calls LoadSounds and
 * returns what it wrote on standard error, checking that standard output stays empty. Effects load
 * in the order jump, coin, portal, death, and the first missing one ends the loading; music files
 * are opened later, from the working folder, by the play calls. TerminalInput puts a
 * pseudo-terminal with a waiting key on standard input, so a test can tell whether a failure
 * waited for a key.
 */
#include "Sound.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "SoundObjects.h"
#include "TempFolder.h"

namespace {

// A short mono 16-bit PCM tone as a WAV file.
void WriteWav(const std::filesystem::path& path, int samples) {
    // Makes media/sounds first, so the file can be written in a fresh folder.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t rate = 8000;
    out.write("RIFF", 4);
    // RIFF size is the 36 header bytes after this field plus the data; for 4000 samples, 36 + 8000
    // = 8036.
    u32(36 + samples * 2);
    out.write("WAVEfmt ", 8);
    // The fmt chunk of plain PCM is 16 bytes long.
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(rate);
    // Byte rate: 8000 samples a second times 2 bytes each, mono, is 16000.
    u32(rate * 2);
    // Block align of 2 bytes and 16 bits per sample, matching the mono 16-bit format above.
    u16(2);
    u16(16);
    out.write("data", 4);
    // Data size in bytes: two per sample, so 8000 for 4000 samples.
    u32(samples * 2);
    // A square wave 16 samples long, 8 at 8000 and 8 at -8000; the cast keeps the two's-complement
    // bits of the negative value.
    for (int i = 0; i < samples; ++i)
        u16(static_cast<uint16_t>((i % 16) < 8 ? 8000 : -8000));
}

// Standard input on a pseudo-terminal for the life of the object, with a key press
// ("x" and Enter) waiting on it; the old standard input comes back at the end.
class TerminalInput {
public:
    TerminalInput() {
        // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling
        // terminal.
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master_, 0);
        // grantpt and unlockpt must succeed before the terminal side named by ptsname can be
        // opened.
        EXPECT_EQ(grantpt(master_), 0);
        EXPECT_EQ(unlockpt(master_), 0);
        const int terminal = open(ptsname(master_), O_RDWR | O_NOCTTY);
        EXPECT_GE(terminal, 0);
        // The old standard input is kept in saved_ for the destructor to put back.
        saved_ = dup(STDIN_FILENO);
        dup2(terminal, STDIN_FILENO);
        close(terminal);
        // Writing to the master side makes "x" and Enter readable on standard input, a line a key
        // wait can take.
        EXPECT_EQ(write(master_, "x\n", 2), 2);
    }
    ~TerminalInput() {
        // Standard input is put back before the master closes, so no test reads a terminal whose
        // other side is gone.
        dup2(saved_, STDIN_FILENO);
        close(saved_);
        close(master_);
    }
    // True while the key press is still waiting, untaken.
    static bool KeyWaiting() {
        // A zero timeout makes poll only check, never wait.
        pollfd in{STDIN_FILENO, POLLIN, 0};
        return poll(&in, 1, 0) > 0 && (in.revents & POLLIN) != 0;
    }

private:
    int master_ = -1;
    int saved_ = -1;
};

// A run folder holding the sound files (all unless told otherwise); standard input is
// no terminal, so the wait for a key after a failure returns at once.
class Sounds : public ::testing::Test {
protected:
    // Once for the whole suite; TerminalInput swaps in a terminal only for its own scope and then
    // restores this /dev/null input.
    static void SetUpTestSuite() { ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr); }

    void SetUp() override {
        // GameSounds is null until LoadSounds has run, so there is nothing to reset before the
        // first load.
        if (SSoundObjects* s = GameSounds()) {
            for (auto* buffer : {&s->jumpBuffer, &s->coinBuffer, &s->portalBuffer, &s->deathBuffer})
                *buffer = sf::SoundBuffer();
        }
        // So a test starts with no music playing from the one before.
        StopMusic();
    }

    static SSoundObjects& S() {
        EXPECT_NE(GameSounds(), nullptr);
        return *GameSounds();
    }

    void Write(std::initializer_list<const char*> files) {
        for (const char* file : files)
            WriteWav(std::filesystem::path(folder.Path()) / "media/sounds" / file, 4000);
    }

    // What loading writes on standard error; nothing goes to standard output.
    std::string Load() {
        // LoadSounds looks for media/sounds under the working folder, which is this test's folder
        // only for this scope.
        WorkingFolder inside(folder.Path());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        LoadSounds();
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        return errors;
    }

    // A new temporary folder for each test, empty until Write puts files in it.
    TempFolder folder;
};

TEST_F(Sounds, LoadsTheFourEffects) {
    Write({"jump.wav", "coin_pickup.wav", "portal.wav", "death.wav"});
    EXPECT_EQ(Load(), "");
    for (auto* buffer : {&S().jumpBuffer, &S().coinBuffer, &S().portalBuffer, &S().deathBuffer}) {
        // Each file was written with 4000 samples, so each buffer holds exactly that many.
        EXPECT_EQ(buffer->getSampleCount(), 4000u);
    }
}

TEST_F(Sounds, TheFirstMissingEffectIsReportedAndEndsTheLoading) {
    struct SCase {
        const char* missing;
        int loaded;  // effects loaded before it, in load order
    };
    const SCase cases[] = {{"jump.wav", 0}, {"coin_pickup.wav", 1}, {"portal.wav", 2}, {"death.wav", 3}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.missing);
        // The cases share one test, so SetUp is run again to empty the buffers the last case
        // loaded.
        SetUp();
        // Removes the last case's files, so only this case's missing file is absent.
        std::filesystem::remove_all(std::filesystem::path(folder.Path()) / "media");
        Write({"jump.wav", "coin_pickup.wav", "portal.wav", "death.wav"});
        std::filesystem::remove(std::filesystem::path(folder.Path()) / "media/sounds" / c.missing);
        // The game's line alone: not named by the sound library too.
        EXPECT_EQ(Load(), std::string("Error loading sound file \"") + c.missing + "\"\n");
        sf::SoundBuffer* order[] = {&S().jumpBuffer, &S().coinBuffer, &S().portalBuffer, &S().deathBuffer};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(order[i]->getSampleCount() > 0, i < c.loaded) << i;
    }
}

TEST_F(Sounds, OnlyLoadingWaitsForAKeyAndOnlyAtATerminal) {
    // coin_pickup.wav is left out, so loading fails at the second effect.
    Write({"jump.wav", "portal.wav", "death.wav"});
    {
        TerminalInput terminal;
        ASSERT_TRUE(TerminalInput::KeyWaiting());
        EXPECT_EQ(Load(), "Error loading sound file \"coin_pickup.wav\": press a key to go on\n");
        // The wait read the line from the terminal, so no input is left.
        EXPECT_FALSE(TerminalInput::KeyWaiting());  // the wait took the key
    }
    {
        // Music starts during play: a missing file never waits, even at a terminal.
        TerminalInput terminal;
        WorkingFolder inside(folder.Path());
        testing::internal::CaptureStderr();
        PlayMenuMusic();
        RestartLevelMusic();
        const std::string output = testing::internal::GetCapturedStderr();
        EXPECT_NE(output.find("Error loading sound file \"Menu.wav\"\n"), std::string::npos) << output;
        EXPECT_EQ(output.find("press a key"), std::string::npos) << output;
        // Neither play call read standard input, so the key is still there.
        EXPECT_TRUE(TerminalInput::KeyWaiting());
    }
}

TEST_F(Sounds, EffectsPlayWithTheirSettings) {
    Write({"jump.wav", "coin_pickup.wav", "portal.wav", "death.wav"});
    Load();
    struct SCase {
        void (*play)();
        sf::Sound* sound;
        float volume;
        float pitch;
    };
    const SCase cases[] = {{PlayJumpSound, &S().jumpSound, 800, 0.5f},
                           {PlayCoinSound, &S().coinSound, 8, 1},
                           {PlayDeathSound, &S().deathSound, 8, 1},
                           {PlayPortalSound, &S().portalSound, 25, 1}};
    for (const SCase& c : cases) {
        c.play();
        EXPECT_EQ(c.sound->getStatus(), sf::Sound::Playing);
        EXPECT_FLOAT_EQ(c.sound->getVolume(), c.volume);
        EXPECT_FLOAT_EQ(c.sound->getPitch(), c.pitch);
        EXPECT_FALSE(c.sound->getLoop());
        // Stopped so that no sound is still playing when the next case or test starts.
        c.sound->stop();
    }
}

TEST_F(Sounds, AnEffectThatFailedToLoadIsSilent) {
    // No files were written, so loading stops at the first effect and every buffer stays empty.
    Load();
    PlayCoinSound();
    EXPECT_NE(S().coinSound.getStatus(), sf::Sound::Playing);
}

TEST_F(Sounds, MenuAndLevelMusic) {
    Write({"Menu.wav", "Level 1.wav"});
    Load();
    // Music is opened from the working folder during play, so the folder must stay current while
    // the play calls run, not only while loading.
    WorkingFolder inside(folder.Path());
    sf::Music& menuMusic = S().menuMusic;
    sf::Music& levelMusic = S().levelMusic;
    PlayMenuMusic();
    EXPECT_EQ(menuMusic.getStatus(), sf::Music::Playing);
    EXPECT_TRUE(menuMusic.getLoop());
    EXPECT_FLOAT_EQ(menuMusic.getVolume(), 15.0f);
    PlayLevelMusic();
    // Starting the level music stops the menu music.
    EXPECT_EQ(menuMusic.getStatus(), sf::Music::Stopped);
    EXPECT_EQ(levelMusic.getStatus(), sf::Music::Playing);
    RestartLevelMusic();
    EXPECT_EQ(levelMusic.getStatus(), sf::Music::Playing);
    // A restart goes back to the start; 0.4 seconds leaves room for the time played since.
    EXPECT_LT(levelMusic.getPlayingOffset().asSeconds(), 0.4f);
    StopMusic();
    EXPECT_EQ(levelMusic.getStatus(), sf::Music::Stopped);
    PlayMenuMusic();
    EXPECT_EQ(menuMusic.getStatus(), sf::Music::Playing);
    EXPECT_EQ(levelMusic.getStatus(), sf::Music::Stopped);
}

TEST_F(Sounds, MusicThatCannotBeOpenedIsReportedOnceAndNotPlayed) {
    Load();
    WorkingFolder inside(folder.Path());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    PlayLevelMusic();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error loading sound file \"Level 1.wav\"\n")
        << "named by the sound library too";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(S().levelMusic.getStatus(), sf::Music::Playing);
    // Every death restarts the level music, every failed level load the menu music:
    // the report is not repeated, by the game or by the sound library.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The level music already failed above, so these restarts must print nothing; only the first
    // failure of Menu.wav appears.
    RestartLevelMusic();
    RestartLevelMusic();
    PlayMenuMusic();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error loading sound file \"Menu.wav\"\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Both files have now been reported once, so a second try at each prints nothing.
    PlayMenuMusic();
    RestartLevelMusic();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
