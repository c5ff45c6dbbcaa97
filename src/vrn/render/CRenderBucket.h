// A render bucket: every primitive that shares the same streams, textures and
// render process. Instances queue their primitives into it each frame; Render binds
// the streams, the textures and the process once, draws the queue with each
// primitive's own world matrix, and empties the queue.
#pragma once

#include <vector>

#include "vrn/common/CMatrix4x4.h"
#include "vrn/render/SDrawCall.h"
#include "vrn/render/SRenderBucketSpec.h"
#include "vrn/render/SRenderParams.h"
#include "vrn/render/SRenderPrimitive.h"

namespace vrn {

class IRenderManager;

class CRenderBucket {
public:
    // The manager performs the draws and is not owned. A null manager, counts above 4 streams or 8
    // textures, or a null entry below the counts, raise "Invalid parameter".
    CRenderBucket(IRenderManager* manager, const SRenderBucketSpec& spec);

    CRenderBucket(const CRenderBucket&) = delete;
    CRenderBucket& operator=(const CRenderBucket&) = delete;

    // Queues one draw for the next Render: an append. Null pointers raise
    // "Invalid parameter".
    void AddPrimitive(const CMatrix4x4* const* matrices, const SDrawCall* drawCall);
    // Draws the queue and empties it, on success and on failure alike. An empty
    // queue binds and draws nothing. Raises "No buffer data" without streams, "No
    // render process" without a process, "Invalid parameter" without parameters.
    void Render(const SRenderParams* params);

    // Drops the queue without drawing it.
    void ClearPrimitives() { primitives_.clear(); }

    const SRenderBucketSpec& GetSpec() const { return spec_; }
    // Draws queued for the next Render.
    const std::vector<SRenderPrimitive>& GetPrimitives() const { return primitives_; }

private:
    void Draw(const SRenderParams& params);

    IRenderManager* manager_;
    SRenderBucketSpec spec_;
    std::vector<SRenderPrimitive> primitives_;
};

}  // namespace vrn
