// Where present puts the back buffer in the window.

#include "plat/gfx/GfxCommon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using plat::gfx::DisplayMode;
using plat::gfx::kFmtR5G6B5;
using plat::gfx::kFmtX8R8G8B8;
using plat::gfx::detail::LetterboxRect;
using plat::gfx::detail::ScaledFullScreenModes;

TEST(LetterboxRectTest, ScalesByTheSmallerRatioAndCentres) {
    struct Case {
        std::uint32_t bw, bh, w, h;
        std::uint32_t x, y, width, height;  // from the bottom-left
    };
    const Case cases[] = {
        {640, 480, 640, 480, 0, 0, 640, 480},          // 1:1
        {1280, 720, 1920, 1080, 0, 0, 1920, 1080},     // same aspect: no bars
        {1024, 768, 1920, 1080, 240, 0, 1440, 1080},   // bars left and right
        {1920, 1080, 1024, 768, 0, 96, 1024, 576},     // bars above and below
        {800, 600, 1366, 768, 171, 0, 1024, 768},      // 1024.0 across, odd bar total
        {1280, 1024, 1920, 1080, 285, 0, 1350, 1080},  // exact
        {1000, 3, 1920, 1080, 0, 537, 1920, 6},        // 5.76 rounds to 6
        {3, 2, 1, 1, 0, 0, 1, 1},                      // less than a pixel of bar
        {0, 0, 300, 200, 0, 0, 300, 200},              // no back buffer: the whole window
        {8192, 8192, 65535, 65535, 0, 0, 65535, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bw) + " x " + std::to_string(c.bh) + " in " + std::to_string(c.w) +
                     " x " + std::to_string(c.h));
        const auto r = LetterboxRect(c.bw, c.bh, c.w, c.h);
        EXPECT_EQ(r.x, c.x);
        EXPECT_EQ(r.y, c.y);
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
    }
}

// A scaled full screen offers the usual sizes up to 1920 x 1080 on every desktop, smaller
// or larger, in every format the display lists, after the display's own modes.
TEST(ScaledFullScreenModesTest, OffersTheUsualSizesOnEveryDesktop) {
    const std::pair<std::uint32_t, std::uint32_t> usual[] = {{640, 480},  {800, 600},   {1024, 768},
                                                             {1280, 720}, {1280, 1024}, {1366, 768},
                                                             {1600, 900}, {1920, 1080}};
    struct Case {
        const char* what;
        DisplayMode desktop;
        std::vector<DisplayMode> listed;  // what the display lists
    };
    const Case cases[] = {
        {"800 x 600, its one mode", {800, 600, 60, kFmtX8R8G8B8}, {{800, 600, 60, kFmtX8R8G8B8}}},
        {"1280 x 720, its one mode", {1280, 720, 60, kFmtX8R8G8B8}, {{1280, 720, 60, kFmtX8R8G8B8}}},
        {"1366 x 768, its one mode", {1366, 768, 60, kFmtX8R8G8B8}, {{1366, 768, 60, kFmtX8R8G8B8}}},
        {"1920 x 1080, its one mode", {1920, 1080, 60, kFmtX8R8G8B8}, {{1920, 1080, 60, kFmtX8R8G8B8}}},
        {"2560 x 1440, its one mode", {2560, 1440, 60, kFmtX8R8G8B8}, {{2560, 1440, 60, kFmtX8R8G8B8}}},
        {"1366 x 768 listing smaller modes, two rates and a 16-bit format",
         {1366, 768, 75, kFmtX8R8G8B8},
         {{1366, 768, 75, kFmtX8R8G8B8},
          {1366, 768, 60, kFmtX8R8G8B8},
          {1024, 768, 60, kFmtX8R8G8B8},
          {800, 600, 60, kFmtR5G6B5}}},
        {"2560 x 1440 at 144 Hz listing 1920 x 1080 at 60 Hz",
         {2560, 1440, 144, kFmtX8R8G8B8},
         {{2560, 1440, 144, kFmtX8R8G8B8}, {1920, 1080, 60, kFmtX8R8G8B8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<DisplayMode> modes = ScaledFullScreenModes(c.listed, c.desktop);

        // The display's own modes first, as listed.
        ASSERT_GE(modes.size(), c.listed.size());
        for (std::size_t i = 0; i < c.listed.size(); ++i) {
            EXPECT_EQ(modes[i].width, c.listed[i].width);
            EXPECT_EQ(modes[i].height, c.listed[i].height);
            EXPECT_EQ(modes[i].refreshRate, c.listed[i].refreshRate);
            EXPECT_EQ(modes[i].format, c.listed[i].format);
        }
        for (const auto format : {kFmtX8R8G8B8, kFmtR5G6B5}) {
            const bool formatListed = std::any_of(c.listed.begin(), c.listed.end(),
                                                  [&](const DisplayMode& m) { return m.format == format; });
            for (const auto& [width, height] : usual) {
                SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + " in format " +
                             std::to_string(format));
                std::size_t listedTimes = 0;
                for (const DisplayMode& m : c.listed)
                    if (m.width == width && m.height == height && m.format == format) ++listedTimes;
                std::size_t offeredTimes = 0;
                for (const DisplayMode& m : modes) {
                    if (m.width != width || m.height != height || m.format != format) continue;
                    ++offeredTimes;
                    if (listedTimes == 0) {
                        EXPECT_EQ(m.refreshRate, c.desktop.refreshRate);
                    }
                }
                // Each usual size once in each listed format, unless the display lists it itself.
                EXPECT_EQ(offeredTimes, formatListed ? std::max<std::size_t>(listedTimes, 1) : 0u);
            }
        }
        // Nothing beyond the usual sizes is added.
        for (std::size_t i = c.listed.size(); i < modes.size(); ++i) {
            const bool isUsual = std::any_of(std::begin(usual), std::end(usual), [&](const auto& u) {
                return u.first == modes[i].width && u.second == modes[i].height;
            });
            EXPECT_TRUE(isUsual) << modes[i].width << " x " << modes[i].height;
        }
    }
}

}  // namespace
