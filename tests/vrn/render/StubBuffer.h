// A buffer that has only a layout: enough for code that reads stream layouts.
#pragma once

#include <vector>

#include "vrn/render/IBuffer.h"

// Reports only a layout: the element size is computed from it with MeshDataStructSize, while it
// holds no elements, is its own root at offset 0, claims no allocation, and every lock returns
// null.
class StubBuffer : public vrn::IBuffer {
public:
    explicit StubBuffer(std::vector<vrn::SMeshDataType> layout) : layout_(std::move(layout)) {}

    unsigned GetCaps() const override { return 0; }
    const std::vector<vrn::SMeshDataType>& GetDataStruct() const override { return layout_; }
    unsigned GetEltSize() const override { return static_cast<unsigned>(vrn::MeshDataStructSize(layout_)); }
    unsigned GetNumElts() const override { return 0; }
    vrn::IBuffer* GetRootBuffer() override { return this; }
    unsigned GetRootOffset() const override { return 0; }
    bool IsAllocated() const override { return false; }
    int AllocateResources() override { return 0; }
    int ReleaseResources() override { return 0; }
    void* Lock(unsigned, unsigned) override { return nullptr; }
    const void* ReadLock(unsigned, unsigned) override { return nullptr; }
    int Unlock() override { return 0; }
    void* DynamicWriteLock(unsigned, bool) override { return nullptr; }
    void DynamicUnlock(unsigned) override {}
    void UseAsDataSource(unsigned, unsigned, unsigned) override {}

private:
    // Moved in by the constructor and returned by reference from GetDataStruct.
    std::vector<vrn::SMeshDataType> layout_;
};
