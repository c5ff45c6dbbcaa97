// The process-wide back-end mode chosen by the engine factory.
#pragma once

namespace kove {

// True while engines of type kVRNLegacy are in use: the Vantro back-end's scene nodes
// then keep Euler angles and refuse local rotations, and its first-person camera
// pitches about the world X axis. Written only by the factory; false at start.
extern bool gLegacyDevice;

// The factory's first step: type kVRN clears gLegacyDevice, kVRNLegacy sets it,
// kIrrlicht leaves it alone. Any other type raises "Unsupported engine type" and
// changes nothing.
void ApplyEngineType(int engineType);

}  // namespace kove
