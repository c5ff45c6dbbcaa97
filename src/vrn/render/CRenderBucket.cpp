/*
 * Queues draws from instances between frames and replays them against one fixed set of streams,
 * textures and render process. AddPrimitive stores only the two pointers, so the matrices and the
 * draw call must stay valid until the next Render or ClearPrimitives. Render checks the spec and
 * calls Draw, which binds everything once and issues one draw per queued entry.
 */
#include "vrn/render/CRenderBucket.h"

#include "vrn/common/CFatalException.h"
#include "vrn/render/CRenderProcess.h"
#include "vrn/render/IBuffer.h"
#include "vrn/render/IRenderManager.h"
#include "vrn/render/ITextureSurface.h"

namespace vrn {

namespace {

// Empties a queue when it goes out of scope, however the scope is left: a queue
// must not keep pointers into instances beyond the frame that queued them.
class QueueEmptier {
public:
    explicit QueueEmptier(std::vector<SRenderPrimitive>& queue) : queue_(queue) {}
    ~QueueEmptier() { queue_.clear(); }  // keeps the capacity: no allocation next frame
    QueueEmptier(const QueueEmptier&) = delete;
    QueueEmptier& operator=(const QueueEmptier&) = delete;

private:
    std::vector<SRenderPrimitive>& queue_;
};

}  // namespace

CRenderBucket::CRenderBucket(IRenderManager* manager, const SRenderBucketSpec& spec)
    : manager_(manager), spec_(spec) {
    VRN_TRY
        if (!manager_) VRN_RAISE("Invalid parameter");
        // Counts and entries are checked once here, and Draw then indexes the arrays without
        // checking again.
        CheckBucketData(spec_.data);
    VRN_CATCH("vrn::CRenderBucket::CRenderBucket")
}

void CRenderBucket::AddPrimitive(const CMatrix4x4* const* matrices, const SDrawCall* drawCall) {
    VRN_TRY
        if (!matrices || !drawCall) VRN_RAISE("Invalid parameter");
        primitives_.push_back(SRenderPrimitive{matrices, drawCall});
    VRN_CATCH("vrn::CRenderBucket::AddPrimitive")
}

void CRenderBucket::Render(const SRenderParams* params) {
    VRN_TRY
        if (primitives_.empty()) return;
        // It is made before the checks below, so a raised error still leaves the queue empty; the
        // early return above has nothing to empty.
        const QueueEmptier emptier(primitives_);
        if (spec_.data.numStreams == 0) VRN_RAISE("No buffer data");
        if (!spec_.process) VRN_RAISE("No render process");
        if (!params) VRN_RAISE("Invalid parameter");
        Draw(*params);
    VRN_CATCH("vrn::CRenderBucket::Render")
}

void CRenderBucket::Draw(const SRenderParams& params) {
    const SRenderData& d = spec_.data;
    // Stream i goes to source slot i and texture j to stage j, in the order the spec lists them.
    for (unsigned i = 0; i < d.numStreams; ++i)
        d.streams[i]->UseAsDataSource(i, kEltSizeStride, 0);
    for (unsigned j = 0; j < d.numTextures; ++j)
        d.textures[j]->UseAsTextureSource(j);

    CRenderProcess* process = spec_.process;
    process->Start(params);
    for (const SRenderPrimitive& p : primitives_) {
        process->SetPrimitiveData(p.matrices, p.drawCall);
        // A draw call with indices draws indexed from the bound streams; one with numIndices 0
        // draws its vertices directly.
        if (p.drawCall->numIndices != 0)
            manager_->DrawIndexedPrimitive(*p.drawCall);
        else
            manager_->DrawPrimitive(*p.drawCall);
    }
    process->Finish();
}

}  // namespace vrn
