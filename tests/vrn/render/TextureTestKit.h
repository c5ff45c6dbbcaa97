// What the texture tests share: the suite's image writer and null graphics device.
#pragma once

#include "NullGraphics.h"
#include "TestImages.h"
