// Entry point of the Irrlicht back-end for the engine factory. Includes nothing of
// Irrlicht, so the factory builds without its headers.
#pragma once

#include "kove/I3DEngine.h"

namespace kove {

// A new Irrlicht engine (engine type kIrrlicht), not yet started.
I3DEngine* NewIrrlichtEngine();

}  // namespace kove
