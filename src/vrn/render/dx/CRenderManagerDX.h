// The render manager of the graphics device: its processes are CGenericProcessDX
// objects and its draws go straight to the device.
#pragma once

#include "plat/gfx/GfxDevice.h"
#include "vrn/render/CRenderManager.h"

namespace vrn {

class CRenderManagerDX : public CRenderManager {
public:
    // The device is not owned and must outlive the manager.
    explicit CRenderManagerDX(plat::gfx::IDevice* device);

    // Type 0: a strip of numVertices - 2 triangles from baseVertex + minIndex;
    // type 1: a list of numVertices / 3 triangles. A draw of no triangle is
    // skipped; other types raise "Invalid primitive type".
    void DrawPrimitive(const SDrawCall& drawCall) override;
    // Type 0: a strip of numIndices - 2 triangles; type 1: a list of numIndices / 3
    // triangles; from startIndex + indexOffset, with baseVertex, minIndex and
    // numVertices. A draw of no triangle is skipped; other types raise
    // "Invalid primitive type".
    void DrawIndexedPrimitive(const SDrawCall& drawCall) override;

protected:
    CRenderProcess* MakeCRenderProcess(const SRenderProcessSpec& spec, const SRenderData& data) override;

private:
    plat::gfx::IDevice* device_;  // not owned
};

}  // namespace vrn
