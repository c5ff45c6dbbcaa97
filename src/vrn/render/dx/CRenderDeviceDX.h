// The render device over the graphics stand-in.
#pragma once

#include <string>

#include "vrn/render/IRenderDevice.h"

namespace vrn {

// A new, unstarted device that keeps its system profile in profileFolder ("" for
// none). Raises "Direct3D initialisation failure - DirectX 9.0c or higher must be
// installed" when the graphics adapter cannot be made.
IRenderDevice* MakeRenderDeviceDX(const std::string& profileFolder);

}  // namespace vrn
