// A vertex or index buffer as the renderer sees it: a root buffer (one device
// buffer) or a sub-buffer (a run of elements inside a root) with its own layout
// and count, locked, filled and bound as if it were a buffer of its own.
#pragma once

#include <vector>

#include "vrn/render/SMeshDataType.h"

namespace vrn {

// Buffer caps bits.
inline constexpr unsigned kDynamic = 1;    // rewritten often through DynamicWriteLock; roots only
inline constexpr unsigned kWriteOnly = 2;  // the program only writes the buffer

// Stride value of UseAsDataSource meaning "the buffer's own element size".
inline constexpr unsigned kEltSizeStride = 2147483647u;

class IBuffer {
public:
    virtual ~IBuffer() = default;

    virtual unsigned GetCaps() const = 0;
    virtual const std::vector<SMeshDataType>& GetDataStruct() const = 0;
    virtual unsigned GetEltSize() const = 0;
    virtual unsigned GetNumElts() const = 0;
    virtual IBuffer* GetRootBuffer() = 0;
    // Index of the first element within the root buffer, in this buffer's elements.
    virtual unsigned GetRootOffset() const = 0;

    virtual bool IsAllocated() const = 0;
    virtual int AllocateResources() = 0;
    virtual int ReleaseResources() = 0;

    // Locks count elements from first (count 0: to the end of the root buffer).
    virtual void* Lock(unsigned first, unsigned count) = 0;
    virtual const void* ReadLock(unsigned first, unsigned count) = 0;
    virtual int Unlock() = 0;

    // Ring-buffer locks of dynamic root buffers: room for count elements after
    // what was written before, or (allowDiscard) at the start of a discarded
    // buffer; null when there is no room and discarding is not allowed.
    virtual void* DynamicWriteLock(unsigned count, bool allowDiscard) = 0;
    // Ends a dynamic lock; used elements were written and are kept.
    virtual void DynamicUnlock(unsigned used) = 0;

    // Binds the buffer as vertex stream `stream` or as the index buffer.
    virtual void UseAsDataSource(unsigned stream, unsigned stride, unsigned byteOffset) = 0;
};

}  // namespace vrn
