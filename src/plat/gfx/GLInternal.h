#pragma once
// For the image, sprite and font layer only: the GL objects behind a GL device, so
// that it can draw textured quads in pixel space with a program of its own.
// The device keeps its context current and its back buffer bound as GL_FRAMEBUFFER.
// It remembers the GL state it last sent and sends only what changed, so a pass that
// changes GL state on its context calls StateTouched before the device draws again
// (and still leaves the state the way it found it for other GL users).

#include "plat/gfx/GfxDevice.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <string>
#include <vector>

// The environment variable KOVE_GL_NO_CLIP_CONTROL=1, read when an adapter is made,
// makes its devices remap depth in the vertex stage even where glClipControl exists.

namespace plat::gfx::gl {

// True for a device made by the GL adapter.
bool IsGLDevice(IDevice* device);

// Makes the device's context current. False for a device that is not a GL device.
bool MakeCurrent(IDevice* device);

// The GL texture object of a texture made by a GL device (0 for any other). Level 0 is
// the image top row first; use the texture's LockRect/UnlockRect to fill it.
GLuint TextureName(ITexture* texture);

// The back buffer's framebuffer object and size. Its rows count from the bottom, as
// GL's do: pixel (x, y) from the top-left is GL row height - 1 - y.
bool BackBuffer(IDevice* device, GLuint* framebuffer, std::uint32_t* width, std::uint32_t* height);

// For tests: what a present shows in the window. Draws the back buffer into the
// window's framebuffer as present does (scaled to the window, keeping its aspect, black
// bars on the rest) and reads that framebuffer back without swapping it, as RGBA with
// the top row first, with the window's drawable size. False for another device.
bool ReadWindow(IDevice* device, std::vector<std::uint8_t>* rgba, std::uint32_t* width,
                std::uint32_t* height);

// Tells a GL device that GL state on its context was changed outside it: its next draw
// sends all the state it needs. Does nothing for another device.
void StateTouched(IDevice* device);

// The info log of a shader or program object (compiler or linker text), empty when none.
std::string InfoLog(GLuint object);

// Compiles and links a program from two GLSL sources. 0 and the compiler's text on failure.
GLuint BuildProgram(const char* vertexSource, const char* fragmentSource, std::string* log);

}  // namespace plat::gfx::gl
