// The buffer manager: vertex and index buffers by layout, group and caps.
// Owned by the render device: created by its start, deleted by its stop.
#pragma once

#include <vector>

#include "vrn/render/IBuffer.h"
#include "vrn/render/SMeshDataType.h"

namespace vrn {

// Group of the stand-alone roots made by CreateRootBuffer; refused by CreateBuffer.
inline constexpr unsigned kReservedGroup = 0xFFFFFFFFu;

class IBufferManager {
public:
    // Deletes every root buffer and with it every sub-buffer.
    virtual ~IBufferManager() = default;

    // A new sub-buffer of count elements in a root of the group; 0 or a code.
    virtual int CreateBuffer(unsigned caps, const std::vector<SMeshDataType>& layout, unsigned count,
                             unsigned group, IBuffer** out) = 0;
    // 0, or kNotFound when no root holds the sub-buffer. With compact, a root left
    // empty is deleted.
    virtual int DeleteBuffer(IBuffer* subBuffer, bool compact) = 0;
    // Deletes a sub-buffer without moving the others of its root, so that their
    // offsets (and the draw calls built from them) stay valid; a root left holding no
    // sub-buffer is deleted with its device resource. 0, or kNotFound when no root
    // holds the sub-buffer.
    virtual int ReleaseBuffer(IBuffer* subBuffer) = 0;
    // A stand-alone root of its own (any caps, kDynamic included); 0.
    virtual int CreateRootBuffer(unsigned caps, const std::vector<SMeshDataType>& layout, unsigned count,
                                 IBuffer** out) = 0;
    // 0, or kNotFound when the manager does not hold the root.
    virtual int DeleteRootBuffer(IBuffer* root) = 0;
    // Allocates every root of the group; on a failure releases the group again
    // and returns the failure's code.
    virtual int AllocateGroupResources(unsigned group) = 0;
    virtual void ReleaseGroupResources(unsigned group) = 0;
    virtual void DeleteGroupBuffers(unsigned group) = 0;
};

}  // namespace vrn
