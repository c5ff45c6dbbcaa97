// The game's sound where OpenAL finds no device: its one driver, ALSA, is asked for a
// device that does not exist, as on a machine without a sound card.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Sound.h"
#include "SoundObjects.h"
#include "TempFolder.h"

namespace {

TEST(SoundWithoutDevice, TheGamePlaysSilentlyAndSaysSoInOneLine) {
    TempFolder folder;
    // Read by OpenAL at its first call, which nothing in this program has made yet.
    folder.Write("alsoft.conf", "[alsa]\ndevice = no-such-device\n");
    setenv("ALSOFT_CONF", folder.Path("alsoft.conf").c_str(), 1);
    setenv("ALSOFT_DRIVERS", "alsa", 1);
    unsetenv("ALSOFT_LOGLEVEL");
    ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
    for (const char* file :
         {"jump.wav", "coin_pickup.wav", "portal.wav", "death.wav", "Menu.wav", "Level 1.wav"})
        folder.Write(std::string("media/sounds/") + file, "not a sound");
    WorkingFolder inside(folder.Path());

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    LoadSounds();
    for (int frame = 0; frame < 100; ++frame) {
        PlayMenuMusic();
        PlayLevelMusic();
        PlayJumpSound();
        PlayCoinSound();
        PlayDeathSound();
        PlayPortalSound();
        RestartLevelMusic();
        StopMusic();
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(GameSounds(), nullptr);
    // The game's line is all: nothing from OpenAL, ALSA or the calls that find no device.
    EXPECT_EQ(errors, "No sound device: Zimblo plays without sound.\n");
}

}  // namespace
