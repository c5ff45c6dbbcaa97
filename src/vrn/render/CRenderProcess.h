// A render process: one configuration of the draw pipeline (vertex declaration,
// shaders, fixed-function render states), chosen by its key. A bucket starts its
// process once, sets each queued primitive's data before its draw, then finishes.
#pragma once

#include "vrn/common/CMatrix4x4.h"
#include "vrn/render/SDrawCall.h"
#include "vrn/render/SRenderParams.h"
#include "vrn/render/SRenderProcessSpec.h"

namespace vrn {

class CRenderProcess {
public:
    virtual ~CRenderProcess() = default;

    // The key the process was made from.
    virtual const SRenderProcessSpec* GetSpec() const = 0;
    // Prepares the device before a bucket's primitives.
    virtual void Start(const SRenderParams& params) { (void)params; }
    // After a bucket's primitives.
    virtual void Finish() {}
    // Per primitive, before its draw: matrices is the address of an instance's
    // pointer to its array of absolute node matrices.
    virtual void SetPrimitiveData(const CMatrix4x4* const* matrices, const SDrawCall* drawCall) = 0;
};

}  // namespace vrn
