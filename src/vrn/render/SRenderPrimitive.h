// One queued draw of a render bucket. Both pointers point into the instance that
// queued it; the bucket reads them when it draws and keeps them no longer.
#pragma once

#include "vrn/common/CMatrix4x4.h"
#include "vrn/render/SDrawCall.h"

namespace vrn {

struct SRenderPrimitive {
    // The address of the instance's pointer to its array of absolute node matrices.
    const CMatrix4x4* const* matrices;
    // The instance's copy of the primitive's draw call.
    const SDrawCall* drawCall;
};

}  // namespace vrn
