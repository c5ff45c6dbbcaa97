// The game's sound when the sound device goes away during play: here the sound
// library's context is taken away under it, as a device that is gone leaves it.
#include <AL/alc.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Sound.h"
#include "SoundObjects.h"
#include "TempFolder.h"

namespace {

// A short silent mono 16-bit PCM WAV file.
void WriteWav(const std::string& path) {
    // Creates media/sounds first, since the ofstream cannot open a file in a folder that does not
    // exist.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t samples = 8000;
    out.write("RIFF", 4);
    // The RIFF size counts the 36 header bytes after this field plus the 16000 data bytes. The fmt
    // chunk is 16 bytes long: PCM format 1, one channel, 8000 Hz, byte rate 8000 * 2, block align
    // 2, 16 bits.
    u32(36 + samples * 2);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(samples * 2);
    // 8000 zero samples: one second of silence.
    for (uint32_t i = 0; i < samples; ++i)
        u16(0);
}

TEST(SoundDeviceLost, TheGameSaysSoOnceAndPlaysOnSilently) {
    ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
    TempFolder folder;
    // Writes each file LoadSounds is expected to open, so the loading and first plays print
    // nothing.
    for (const char* file :
         {"jump.wav", "coin_pickup.wav", "portal.wav", "death.wav", "Menu.wav", "Level 1.wav"})
        WriteWav(folder.Path(std::string("media/sounds/") + file));
    WorkingFolder inside(folder.Path());

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    LoadSounds();
    PlayLevelMusic();
    PlayJumpSound();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_NE(GameSounds(), nullptr);
    ASSERT_EQ(GameSounds()->levelMusic.getStatus(), sf::Music::Playing);

    ASSERT_EQ(alcMakeContextCurrent(nullptr), ALC_TRUE);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The first sound call after the context is dropped finds the device gone and says so on
    // stderr. It also drops the sound objects, so GameSounds() returns null.
    PlayCoinSound();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "The sound device has gone away: Zimblo plays on without sound.\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(GameSounds(), nullptr);

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // A hundred frames of every sound entry point then print nothing: the message is not repeated,
    // and calls made without sounds have no visible effect.
    for (int frame = 0; frame < 100; ++frame) {
        PlayJumpSound();
        PlayDeathSound();
        RestartLevelMusic();
        PlayPortalSound();
        StopMusic();
        PlayMenuMusic();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
