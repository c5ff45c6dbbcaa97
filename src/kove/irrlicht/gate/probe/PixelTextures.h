// Textures that keep their pixels, for a program that runs Irrlicht's null driver (the
// probe, and test programs that load as it does). The null driver's own textures keep
// none, so what a loader decodes, and what it does to a texture afterwards (a colour key,
// a lightmap made from memory), would be lost.
//
// Linking PixelTextures.cpp into an executable that exports its symbols (ENABLE_EXPORTS)
// replaces CNullDriver::createDeviceDependentTexture, which libIrrlicht.so resolves
// through the executable: every texture the null driver makes then holds its image as
// A8R8G8B8 at the image's size, converted as the OpenGL driver converts it with
// ETCF_ALWAYS_32_BIT, and can be locked, read and written.
#pragma once

#include <irrlicht.h>

namespace kove {

// Whether the driver's textures keep their pixels (this program replaced the null
// driver's textures); a program that needs the pixels checks it once at start.
bool DriverKeepsPixels(irr::video::IVideoDriver* driver);

}  // namespace kove
