#include "vrn/render/dx/CRenderDeviceDX.h"

#include "vrn/common/CFatalException.h"

namespace vrn {

// The device class itself is not built yet: no adapter can be made.
IRenderDevice* MakeRenderDeviceDX(const std::string& /*profileFolder*/) {
    VRN_RAISE("Direct3D initialisation failure - DirectX 9.0c or higher must be installed");
}

}  // namespace vrn
