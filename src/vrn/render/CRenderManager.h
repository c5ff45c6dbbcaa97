// The render manager over a render process factory: it keys processes and buckets
// in two hash tables, owns both, keeps the bucket list a frame is drawn in, and
// draws it. Derived classes make the processes and perform the draws.
#pragma once

#include <list>

#include "vrn/common/CHashTable.h"
#include "vrn/render/CRenderBucket.h"
#include "vrn/render/CRenderProcess.h"
#include "vrn/render/IRenderManager.h"
#include "vrn/render/SRenderBucketSpec.h"

namespace vrn {

class CRenderManager : public IRenderManager {
public:
    // Both tables start with 1024 slots and grow past a load of 0.7.
    CRenderManager();
    // Deletes every process, then every bucket, each front first.
    ~CRenderManager() override;

    CRenderManager(const CRenderManager&) = delete;
    CRenderManager& operator=(const CRenderManager&) = delete;

    // Raises "No vertex coordinates in vertex data" when stream 0 has no position,
    // and "Invalid parameter" without a stream 0.
    int CreateRenderProcessSpec(const SRenderState& state, const SRenderData& data,
                                SRenderProcessSpec* out) override;
    int GetRenderProcess(const SRenderState& state, const SRenderData& data, CRenderProcess** out) override;
    int GetRenderBucket(const SRenderState& state, const SRenderData& data, CRenderBucket** out) override;
    void SortBuckets() override;
    // view = camera's InverseRotTrans, viewProj = projection x view; each bucket
    // in list order. Neither clears nor reorders the list. When a bucket raises, the
    // queues of the buckets not yet drawn are emptied too before the exception passes.
    void Render(const CMatrix4x4& camera, const CMatrix4x4& projection) override;

    // Every process made, in creation order.
    const std::list<CRenderProcess*>& GetProcesses() const { return processes_; }
    // Every bucket made, in drawing order.
    const std::list<CRenderBucket*>& GetBuckets() const { return buckets_; }

protected:
    // A new process for a key, drawing data like the given render data.
    virtual CRenderProcess* MakeCRenderProcess(const SRenderProcessSpec& spec, const SRenderData& data) = 0;

private:
    static constexpr unsigned kTableCapacity = 1024;
    static constexpr float kTableLoad = 0.7f;

    std::list<CRenderProcess*> processes_;
    std::list<CRenderBucket*> buckets_;
    CHashTable<SRenderProcessSpec, CRenderProcess*> processTable_;
    CHashTable<SRenderBucketSpec, CRenderBucket*> bucketTable_;
};

}  // namespace vrn
