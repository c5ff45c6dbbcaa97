// Where present puts the back buffer in the window.

#include "plat/gfx/GfxCommon.h"

#include <gtest/gtest.h>

namespace {

using plat::gfx::detail::LetterboxRect;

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

}  // namespace
