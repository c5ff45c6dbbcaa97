/*
 * Translates engine draw calls into device draws and makes the device's render processes. Both
 * draw methods turn the call's type and count into a device primitive and a triangle count through
 * TriangleCount. They skip draws with no triangle and pass the rest straight to the device held
 * since construction. Only the count and the start differ between the two draw methods.
 */
#include "vrn/render/dx/CRenderManagerDX.h"

#include <cstdint>

#include "vrn/common/CFatalException.h"
#include "vrn/render/dx/CGenericProcessDX.h"

namespace vrn {

namespace gfx = plat::gfx;

namespace {

// Triangles of a strip or a list of count vertices or indices. A strip of fewer
// than 3 has none (count - 2 would wrap below 2).
std::uint32_t TriangleCount(int type, unsigned count, gfx::PrimitiveType* primitive) {
    switch (type) {
    case 0:
        *primitive = gfx::kPtTriangleStrip;
        // Example: a strip of 5 vertices gives 3 triangles; 2 vertices give 0.
        return count < 2 ? 0 : count - 2;
    case 1:
        *primitive = gfx::kPtTriangleList;
        // Vertices beyond a multiple of 3 are dropped: 8 give 2 triangles.
        return count / 3;
    default:
        VRN_RAISE("Invalid primitive type");
    }
}

}  // namespace

CRenderManagerDX::CRenderManagerDX(gfx::IDevice* device) : device_(device) {
    VRN_TRY
        if (!device_) VRN_RAISE("Invalid parameter");
    VRN_CATCH("vrn::CRenderManagerDX::CRenderManagerDX")
}

void CRenderManagerDX::DrawPrimitive(const SDrawCall& drawCall) {
    VRN_TRY
        gfx::PrimitiveType type;
        const std::uint32_t triangles = TriangleCount(drawCall.type, drawCall.numVertices, &type);
        if (triangles == 0) return;
        // The start vertex is baseVertex plus minIndex, added in 32 bits: baseVertex 10 and
        // minIndex 4 start at vertex 14.
        device_->DrawPrimitive(type, static_cast<std::uint32_t>(drawCall.baseVertex) + drawCall.minIndex,
                               triangles);
    VRN_CATCH("vrn::CRenderManagerDX::DrawPrimitive")
}

void CRenderManagerDX::DrawIndexedPrimitive(const SDrawCall& drawCall) {
    VRN_TRY
        gfx::PrimitiveType type;
        const std::uint32_t triangles = TriangleCount(drawCall.type, drawCall.numIndices, &type);
        if (triangles == 0) return;
        // Here the triangle count comes from numIndices, while numVertices is passed on unchanged.
        device_->DrawIndexedPrimitive(type, drawCall.baseVertex, drawCall.minIndex, drawCall.numVertices,
                                      drawCall.startIndex + drawCall.indexOffset, triangles);
    VRN_CATCH("vrn::CRenderManagerDX::DrawIndexedPrimitive")
}

CRenderProcess* CRenderManagerDX::MakeCRenderProcess(const SRenderProcessSpec& spec,
                                                     const SRenderData& data) {
    VRN_TRY
        return new CGenericProcessDX(device_, spec, data);
    VRN_CATCH("vrn::CRenderManagerDX::MakeCRenderProcess")
}

}  // namespace vrn
