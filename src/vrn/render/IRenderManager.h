// The render manager: render processes and the buckets a frame is drawn from.
// Owned by the render device: created by its start, deleted by its stop.
//
// Contract:
// - Processes and buckets are made on demand by GetRenderProcess and
//   GetRenderBucket, at load time; the manager owns them until it is destroyed.
//   Nothing looks them up per frame.
// - Each frame, instances queue their primitives into buckets; Render then draws
//   every bucket once, in the order of the bucket list, and empties each queue.
// - SortBuckets orders the list by blend mode, opaque first, keeping the order of
//   buckets with the same blend mode.
// - Result codes: 0, or 12 for render data no process can draw (nothing is made then).
#pragma once

#include "vrn/common/CMatrix4x4.h"
#include "vrn/render/SDrawCall.h"
#include "vrn/render/SRenderData.h"
#include "vrn/render/SRenderProcessSpec.h"
#include "vrn/render/SRenderState.h"

namespace vrn {

class CRenderBucket;
class CRenderProcess;

class IRenderManager {
public:
    virtual ~IRenderManager() = default;

    // The process key of a material state and a primitive's render data: 0 or 12.
    virtual int CreateRenderProcessSpec(const SRenderState& state, const SRenderData& data,
                                        SRenderProcessSpec* out) = 0;
    // The process for a state and render data, made when none has its key: 0 or 12.
    virtual int GetRenderProcess(const SRenderState& state, const SRenderData& data,
                                 CRenderProcess** out) = 0;
    // The bucket for a state and render data, made (at the end of the bucket list)
    // when none has the same streams, textures and process: 0 or 12.
    virtual int GetRenderBucket(const SRenderState& state, const SRenderData& data, CRenderBucket** out) = 0;
    // Orders the bucket list by blend mode, ascending; a stable sort.
    virtual void SortBuckets() = 0;
    // Draws every bucket's queue with the camera's absolute matrix and the projection.
    virtual void Render(const CMatrix4x4& camera, const CMatrix4x4& projection) = 0;
    // Draws a non-indexed draw call with what is bound.
    virtual void DrawPrimitive(const SDrawCall& drawCall) = 0;
    // Draws an indexed draw call with what is bound.
    virtual void DrawIndexedPrimitive(const SDrawCall& drawCall) = 0;
};

}  // namespace vrn
