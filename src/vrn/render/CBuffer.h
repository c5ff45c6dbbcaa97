// Common fields and sub-buffer bookkeeping of every buffer, and the whole
// behaviour of sub-buffers. Root buffers are subclasses that hold a device
// buffer (dx/CVertexBufferDX, dx/CIndexBufferDX) and replace the operations that
// touch the device.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vrn/render/IBuffer.h"
#include "vrn/render/SMeshDataType.h"

namespace vrn {

class CBuffer : public IBuffer {
public:
    // A root buffer of count elements of the layout; unallocated and empty.
    CBuffer(unsigned caps, const std::vector<SMeshDataType>& layout, unsigned count);
    // A sub-buffer of parent starting at parentOffset (in the sub-buffer's own
    // elements); it takes the parent's caps.
    CBuffer(IBuffer* parent, unsigned parentOffset, const std::vector<SMeshDataType>& layout, unsigned count);
    ~CBuffer() override;

    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    unsigned GetCaps() const override { return caps_; }
    const std::vector<SMeshDataType>& GetDataStruct() const override { return layout_; }
    unsigned GetEltSize() const override { return eltSize_; }
    unsigned GetNumElts() const override { return numElts_; }
    IBuffer* GetRootBuffer() override;
    unsigned GetRootOffset() const override { return rootOffset_; }

    bool IsAllocated() const override;
    int AllocateResources() override;
    int ReleaseResources() override;
    void* Lock(unsigned first, unsigned count) override;
    const void* ReadLock(unsigned first, unsigned count) override;
    int Unlock() override;
    void* DynamicWriteLock(unsigned count, bool allowDiscard) override;
    void DynamicUnlock(unsigned used) override;
    void UseAsDataSource(unsigned stream, unsigned stride, unsigned byteOffset) override;

    // Whether a sub-buffer of these caps, layout and count may be placed here.
    virtual bool CanHoldSubBuffer(unsigned caps, const std::vector<SMeshDataType>& layout, unsigned count);

    // Places a new sub-buffer after the last one, growing this buffer to exactly
    // what is needed when allowed. 0, kBufferFull, or the code of the growth.
    int AddSubBuffer(const std::vector<SMeshDataType>& layout, unsigned count, IBuffer** out,
                     bool allowGrowth);
    // Deletes a sub-buffer and moves the later ones (and, when allocated, their
    // data) down to close the gap; compact shrinks this buffer to what is used.
    // 0, or kNotFound when this buffer does not hold it.
    int DeleteSubBuffer(IBuffer* subBuffer, bool compact);
    // Deletes a sub-buffer and moves nothing: the others keep their places, and the
    // used end comes back to the end of the last one left. 0, or kNotFound when this
    // buffer does not hold it.
    int RemoveSubBuffer(IBuffer* subBuffer);
    // New capacity, keeping the contents of an allocated buffer up to the smaller
    // size. 0, kOutOfMemory (no system memory for the copy) or kOutOfVideoMemory
    // (the device buffer could not be made again).
    int Resize(unsigned count);
    int Compact() { return Resize(used_); }

    void SetParentOffset(unsigned offset);
    void ShiftRootOffset(int delta);

    unsigned GetParentOffset() const { return parentOffset_; }
    unsigned GetUsedElts() const { return used_; }
    unsigned GetNumSubBuffers() const { return static_cast<unsigned>(subBuffers_.size()); }

protected:
    // Byte size of count elements of this buffer, without wrapping.
    std::uint64_t BytesOf(std::uint64_t count) const { return count * eltSize_; }

private:
    unsigned caps_;
    std::vector<SMeshDataType> layout_;
    unsigned eltSize_;
    unsigned numElts_;
    IBuffer* parent_;
    unsigned parentOffset_;
    unsigned rootOffset_;
    std::vector<std::unique_ptr<CBuffer>> subBuffers_;  // in ascending order of position
    unsigned used_;
};

}  // namespace vrn
