// The game's sound where OpenAL finds no device: the driver asked for does not exist.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Sound.h"
#include "SoundObjects.h"
#include "TempFolder.h"

namespace {

TEST(SoundWithoutDevice, TheGamePlaysSilentlyAndSaysSoInOneLine) {
    // Read by OpenAL at its first call, which nothing in this program has made yet.
    setenv("ALSOFT_DRIVERS", "no-such-driver", 1);
    ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
    TempFolder folder;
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
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No sound device: Zimblo plays without sound.\n");
    EXPECT_EQ(GameSounds(), nullptr);
    // What OpenAL itself says about the missing driver, and nothing from the calls.
    EXPECT_EQ(errors.find("OpenAL call failed"), std::string::npos) << errors;
    EXPECT_LT(errors.size(), 1000u) << errors;
}

}  // namespace
