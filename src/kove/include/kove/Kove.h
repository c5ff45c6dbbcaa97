// Everything a program needs of the engine.
#pragma once

#include "kove/I3DEngine.h"
