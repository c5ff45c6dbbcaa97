// An Irrlicht engine for tests that include no Irrlicht header (Irrlicht's headers need
// C++17): started on Irrlicht's null video driver, so it needs no display, with key
// events handed in as Irrlicht's device would deliver them.
#pragma once

#include "kove/I3DEngine.h"

namespace kove::test {

// A started engine of type kIrrlicht, width x height, on the null driver.
I3DEngine* NewNullIrrlichtEngine(int width, int height);
// Posts a key event to the device of an engine made by NewNullIrrlichtEngine.
void PostIrrlichtKey(I3DEngine* engine, int key, bool down);

}  // namespace kove::test
