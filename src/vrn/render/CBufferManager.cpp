/*
 * Keeps the root buffers, each tagged with a group, and places sub-buffers into them. CreateBuffer
 * tries the roots of the requested group in creation order and lets the first that accepts the
 * layout grow; otherwise it makes a new generalised root sized for the request. CreateRootBuffer
 * adds roots under kReservedGroup, which CreateBuffer never fills. Deleting or releasing a
 * sub-buffer searches the roots; ReleaseBuffer, and DeleteBuffer when compacting, drop a root left
 * empty. Group calls allocate, release or delete all roots of one group.
 */
#include "vrn/render/CBufferManager.h"

#include <algorithm>

#include "vrn/common/CFatalException.h"
#include "vrn/common/ResultCodes.h"

namespace vrn {

CBufferManager::~CBufferManager() {
    VRN_TRY
        // Roots go in creation order; their destructors report their own failures.
        for (SRoot& r : roots_)
            r.root.reset();
        roots_.clear();
    VRN_DTOR_CATCH("vrn::CBufferManager::~CBufferManager")
}

CBuffer* CBufferManager::AddRoot(unsigned caps, const std::vector<SMeshDataType>& layout, unsigned count,
                                 bool generalise, unsigned group) {
    // Ownership passes to roots_, and the returned pointer stays valid until that root is erased,
    // even when the vector reallocates.
    std::unique_ptr<CBuffer> root(MakeRootCBuffer(caps, layout, count, generalise));
    if (!root) VRN_RAISE("Invalid parameter");
    roots_.push_back(SRoot{std::move(root), group});
    return roots_.back().root.get();
}

int CBufferManager::CreateBuffer(unsigned caps, const std::vector<SMeshDataType>& layout, unsigned count,
                                 unsigned group, IBuffer** out) {
    VRN_TRY
        if (group == kReservedGroup) VRN_RAISE("Reserved group ID");
        if (caps & kDynamic) VRN_RAISE("Must use a root buffer for kDynamic caps");
        for (SRoot& r : roots_) {
            if (r.group == group && r.root->CanHoldSubBuffer(caps, layout, count)) {
                // The first accepting root takes the request and may grow; its result is returned
                // even when the growth fails, and later roots are not tried.
                return r.root->AddSubBuffer(layout, count, out, true);
            }
        }
        // No root takes it: a new one of exactly this size. If the sub-buffer cannot
        // be placed even there, the new root goes again rather than stay empty.
        CBuffer* root = AddRoot(caps, layout, count, true, group);
        int code = result::kSuccess;
        try {
            // The new root is the last entry, so pop_back removes exactly it on either an
            // exception or an error code.
            code = root->AddSubBuffer(layout, count, out, true);
        } catch (...) {
            roots_.pop_back();
            throw;
        }
        if (code != result::kSuccess) roots_.pop_back();
        return code;
    VRN_CATCH("vrn::CBufferManager::CreateBuffer")
}

int CBufferManager::DeleteBuffer(IBuffer* subBuffer, bool compact) {
    VRN_TRY
        for (auto it = roots_.begin(); it != roots_.end(); ++it) {
            // Each root looks only among its own sub-buffers and otherwise returns kNotFound, so
            // at most one root handles the pointer.
            const int code = it->root->DeleteSubBuffer(subBuffer, compact);
            if (code == result::kNotFound) continue;
            // An empty root is dropped only when compacting; erase invalidates it, and the result
            // is returned straight away.
            if (compact && it->root->GetNumSubBuffers() == 0) roots_.erase(it);
            return code;
        }
        return result::kNotFound;
    VRN_CATCH("vrn::CBufferManager::DeleteBuffer")
}

int CBufferManager::ReleaseBuffer(IBuffer* subBuffer) {
    VRN_TRY
        for (auto it = roots_.begin(); it != roots_.end(); ++it) {
            // Roots of kReservedGroup are never searched here.
            if (it->group == kReservedGroup) continue;
            const int code = it->root->RemoveSubBuffer(subBuffer);
            if (code == result::kNotFound) continue;
            // RemoveSubBuffer moves no data; a root with no sub-buffers left is destroyed.
            if (it->root->GetNumSubBuffers() == 0) roots_.erase(it);
            return code;
        }
        return result::kNotFound;
    VRN_CATCH("vrn::CBufferManager::ReleaseBuffer")
}

// Roots made here keep the caller's exact layout (generalise false) and carry kReservedGroup, so
// CreateBuffer and ReleaseBuffer leave them alone.
int CBufferManager::CreateRootBuffer(unsigned caps, const std::vector<SMeshDataType>& layout, unsigned count,
                                     IBuffer** out) {
    VRN_TRY
        if (!out) VRN_RAISE("Invalid parameter");
        *out = AddRoot(caps, layout, count, false, kReservedGroup);
        return result::kSuccess;
    VRN_CATCH("vrn::CBufferManager::CreateRootBuffer")
}

int CBufferManager::DeleteRootBuffer(IBuffer* root) {
    VRN_TRY
        const auto it = std::find_if(roots_.begin(), roots_.end(),
                                     [root](const SRoot& r) { return r.root.get() == root; });
        if (it == roots_.end()) return result::kNotFound;
        // Erasing destroys the root together with the sub-buffers it owns.
        roots_.erase(it);
        return result::kSuccess;
    VRN_CATCH("vrn::CBufferManager::DeleteRootBuffer")
}

int CBufferManager::AllocateGroupResources(unsigned group) {
    VRN_TRY
        for (SRoot& r : roots_) {
            if (r.group != group || r.root->IsAllocated()) continue;
            // Allocated roots are skipped; on the first failure every allocated root of the group
            // is released, including ones allocated before this call, and the failure code is
            // returned.
            const int code = r.root->AllocateResources();
            if (code != result::kSuccess) {
                ReleaseGroupResources(group);
                return code;
            }
        }
        return result::kSuccess;
    VRN_CATCH("vrn::CBufferManager::AllocateGroupResources")
}

void CBufferManager::ReleaseGroupResources(unsigned group) {
    VRN_TRY
        for (SRoot& r : roots_) {
            if (r.group == group && r.root->IsAllocated()) r.root->ReleaseResources();
        }
    VRN_CATCH("vrn::CBufferManager::ReleaseGroupResources")
}

void CBufferManager::DeleteGroupBuffers(unsigned group) {
    VRN_TRY
        roots_.erase(std::remove_if(roots_.begin(), roots_.end(),
                                    [group](const SRoot& r) { return r.group == group; }),
                     roots_.end());
    VRN_CATCH("vrn::CBufferManager::DeleteGroupBuffers")
}

}  // namespace vrn
