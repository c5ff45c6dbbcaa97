// Decides which root buffer a new sub-buffer goes into. Roots are never shared
// between groups, so a group's memory is allocated, released and deleted
// together. The device-specific subclass makes the roots (MakeRootCBuffer).
#pragma once

#include <memory>
#include <vector>

#include "vrn/render/CBuffer.h"
#include "vrn/render/IBufferManager.h"

namespace vrn {

class CBufferManager : public IBufferManager {
public:
    CBufferManager() = default;
    ~CBufferManager() override;

    CBufferManager(const CBufferManager&) = delete;
    CBufferManager& operator=(const CBufferManager&) = delete;

    int CreateBuffer(unsigned caps, const std::vector<SMeshDataType>& layout, unsigned count, unsigned group,
                     IBuffer** out) override;
    int DeleteBuffer(IBuffer* subBuffer, bool compact) override;
    int ReleaseBuffer(IBuffer* subBuffer) override;
    int CreateRootBuffer(unsigned caps, const std::vector<SMeshDataType>& layout, unsigned count,
                         IBuffer** out) override;
    int DeleteRootBuffer(IBuffer* root) override;
    int AllocateGroupResources(unsigned group) override;
    void ReleaseGroupResources(unsigned group) override;
    void DeleteGroupBuffers(unsigned group) override;

    // A new unallocated root of count elements; with generalise, of a layout that
    // sub-buffers of other layouts of the same kind and size can share.
    virtual CBuffer* MakeRootCBuffer(unsigned caps, const std::vector<SMeshDataType>& layout, unsigned count,
                                     bool generalise) = 0;

private:
    struct SRoot {
        std::unique_ptr<CBuffer> root;
        unsigned group;
    };
    CBuffer* AddRoot(unsigned caps, const std::vector<SMeshDataType>& layout, unsigned count, bool generalise,
                     unsigned group);

    std::vector<SRoot> roots_;  // in creation order
};

}  // namespace vrn
