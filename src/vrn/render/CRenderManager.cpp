/*
 * Implements the render manager's lookups and drawing. GetRenderBucket goes through
 * GetRenderProcess, which builds a process key from the state and data, looks it up in
 * processTable_, and on a miss makes a process and records it in both processes_ and the table.
 * The bucket key is then made from the data and that process and handled the same way with
 * bucketTable_ and buckets_. The lists own the objects, and the tables map keys to the same
 * pointers. SortBuckets orders the bucket list by blend mode, and Render draws it in that order.
 */
#include "vrn/render/CRenderManager.h"

#include <memory>

#include "vrn/common/CFatalException.h"
#include "vrn/common/ResultCodes.h"
#include "vrn/render/SRenderParams.h"

namespace vrn {

namespace {

// The sort key comes from the blend mode in the render state of the bucket's process key.
unsigned BlendModeOf(const CRenderBucket* bucket) {
    return bucket->GetSpec().process->GetSpec()->state.blendMode();
}

}  // namespace

CRenderManager::CRenderManager()
    : processTable_(kTableCapacity, HashBytes, kTableLoad),
      bucketTable_(kTableCapacity, HashBytes, kTableLoad) {}

CRenderManager::~CRenderManager() {
    VRN_TRY
        for (CRenderProcess* process : processes_)
            delete process;
        processes_.clear();
        for (CRenderBucket* bucket : buckets_)
            delete bucket;
        buckets_.clear();
    VRN_DTOR_CATCH("vrn::CRenderManager::~CRenderManager")
}

int CRenderManager::CreateRenderProcessSpec(const SRenderState& state, const SRenderData& data,
                                            SRenderProcessSpec* out) {
    VRN_TRY
        return MakeRenderProcessSpec(state, data, out);
    VRN_CATCH("vrn::CRenderManager::CreateRenderProcessSpec")
}

int CRenderManager::GetRenderProcess(const SRenderState& state, const SRenderData& data,
                                     CRenderProcess** out) {
    VRN_TRY
        if (!out) VRN_RAISE("Invalid parameter");
        SRenderProcessSpec key;
        const int r = CreateRenderProcessSpec(state, data, &key);
        if (r != result::kSuccess) return r;

        // Equal keys give back the same process, so each distinct key gets one process.
        if (CRenderProcess* const* found = processTable_.GetValue(key)) {
            *out = *found;
            return result::kSuccess;
        }
        // The unique_ptr deletes the new process if push_back throws. It is released only once the
        // list holds it, so the destructor frees it even if SetKeyValue then throws.
        std::unique_ptr<CRenderProcess> made(MakeCRenderProcess(key, data));
        // A null from the factory is reported as "Invalid parameter".
        if (!made) VRN_RAISE("Invalid parameter");
        processes_.push_back(made.get());
        CRenderProcess* process = made.release();
        processTable_.SetKeyValue(key, process);
        *out = process;
        return result::kSuccess;
    VRN_CATCH("vrn::CRenderManager::GetRenderProcess")
}

int CRenderManager::GetRenderBucket(const SRenderState& state, const SRenderData& data, CRenderBucket** out) {
    VRN_TRY
        if (!out) VRN_RAISE("Invalid parameter");
        CRenderProcess* process = nullptr;
        const int r = GetRenderProcess(state, data, &process);
        if (r != result::kSuccess) return r;

        // The bucket key is built from the data and the shared process found above. Equal keys
        // share one bucket.
        const SRenderBucketSpec key = MakeRenderBucketSpec(data, process);
        if (CRenderBucket* const* found = bucketTable_.GetValue(key)) {
            *out = *found;
            return result::kSuccess;
        }
        // Same ownership order as for processes: the list first, then the table.
        auto made = std::make_unique<CRenderBucket>(this, key);
        buckets_.push_back(made.get());
        CRenderBucket* bucket = made.release();
        bucketTable_.SetKeyValue(key, bucket);
        *out = bucket;
        return result::kSuccess;
    VRN_CATCH("vrn::CRenderManager::GetRenderBucket")
}

void CRenderManager::SortBuckets() {
    VRN_TRY
        // std::list::sort is stable: buckets of one blend mode keep their order.
        buckets_.sort(
            [](const CRenderBucket* a, const CRenderBucket* b) { return BlendModeOf(a) < BlendModeOf(b); });
    VRN_CATCH("vrn::CRenderManager::SortBuckets")
}

void CRenderManager::Render(const CMatrix4x4& camera, const CMatrix4x4& projection) {
    VRN_TRY
        SRenderParams params;
        params.cameraMatrix = camera;
        params.viewMatrix = camera.InverseRotTrans();
        params.projectionMatrix = projection;
        params.viewProjMatrix = projection * params.viewMatrix;
        // next is declared outside the try so the handler resumes at the bucket that raised.
        auto next = buckets_.begin();
        try {
            for (; next != buckets_.end(); ++next)
                (*next)->Render(&params);
        } catch (...) {
            // The failing bucket has emptied its own queue; the ones after it must
            // not keep pointers into instances until the next frame either.
            for (; next != buckets_.end(); ++next)
                (*next)->ClearPrimitives();
            throw;
        }
    VRN_CATCH("vrn::CRenderManager::Render")
}

}  // namespace vrn
