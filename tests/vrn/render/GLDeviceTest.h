// Base of the renderer's pixel tests: the shared GL window, created by each test's
// SetUp with its own caption and size.
#pragma once

#include "GLWindowTest.h"

class GLDeviceTest : public testsupport::GLWindowTest {
protected:
    // Call through ASSERT_NO_FATAL_FAILURE: a missing device ends the test.
    void CreateDevice(const char* caption, std::uint32_t width, std::uint32_t height) {
        GLWindowTest::CreateDevice(width, height, caption);
    }
};
