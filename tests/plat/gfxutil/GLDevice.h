// The shared GL window at 160 x 120 for the image, sprite and font pixel tests.
#pragma once

#include "GLWindowTest.h"

using testsupport::Rgba;

class GLDeviceTest : public testsupport::GLWindowTest {
public:
    static constexpr std::uint32_t kWidth = 160;
    static constexpr std::uint32_t kHeight = 120;

    void SetUp() override { ASSERT_NO_FATAL_FAILURE(CreateDevice(kWidth, kHeight, "gfxutil test")); }
};
