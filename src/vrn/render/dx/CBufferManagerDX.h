// The buffer manager of the device: makes CVertexBufferDX and CIndexBufferDX
// roots on its graphics device.
#pragma once

#include <vector>

#include "plat/gfx/GfxDevice.h"
#include "vrn/render/CBufferManager.h"

namespace vrn {

class CBufferManagerDX : public CBufferManager {
public:
    explicit CBufferManagerDX(plat::gfx::IDevice* device) : device_(device) {}

    // An index root when the layout's first element has usage kUsageIndex, else a
    // vertex root; with generalise, of the class's generalised layout.
    CBuffer* MakeRootCBuffer(unsigned caps, const std::vector<SMeshDataType>& layout, unsigned count,
                             bool generalise) override;

private:
    plat::gfx::IDevice* device_;  // not owned
};

}  // namespace vrn
