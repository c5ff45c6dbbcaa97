// A root vertex buffer: one device vertex buffer, with the layout's vertex
// declaration and flexible-vertex-format code.
#pragma once

#include <cstdint>
#include <vector>

#include "plat/gfx/GfxDevice.h"
#include "vrn/render/dx/CRootBufferDX.h"
#include "vrn/render/dx/MeshDataDX.h"

namespace vrn {

class CVertexBufferDX : public CRootBufferDX {
public:
    CVertexBufferDX(plat::gfx::IDevice* device, unsigned caps, const std::vector<SMeshDataType>& layout,
                    unsigned count);
    ~CVertexBufferDX() override;

    // Binds the whole root as stream `stream`; sub-buffers are reached through the
    // draw call's base vertex, so the byte offset is not used.
    void UseAsDataSource(unsigned stream, unsigned stride, unsigned byteOffset) override;
    // Sub-buffers of the same element size and caps, while they fit in the free
    // elements or the grown root stays within kMaxVertexRootBytes.
    bool CanHoldSubBuffer(unsigned caps, const std::vector<SMeshDataType>& layout, unsigned count) override;

    // The layout of a shared root: a run of 4-byte generic words of the same size
    // (any vertex layout of that size can share it); the count is unchanged.
    static void GeneraliseSpec(unsigned caps, const std::vector<SMeshDataType>& layout, unsigned count,
                               std::vector<SMeshDataType>& outLayout, unsigned& outCount);

    static constexpr std::uint64_t kMaxVertexRootBytes = 0x400000;

protected:
    plat::gfx::Result CreateDeviceBuffer(std::uint32_t bytes, std::uint32_t usage,
                                         plat::gfx::Pool pool) override;
    plat::gfx::Result LockDeviceBuffer(std::uint32_t offset, std::uint32_t size, void** data,
                                       std::uint32_t flags) override;
    plat::gfx::Result UnlockDeviceBuffer() override;
    std::uint32_t ReleaseDeviceBuffer() override;

private:
    plat::gfx::IVertexBuffer* buffer_ = nullptr;  // owned reference; null while unallocated
    plat::gfx::VertexElement declElements_[kMaxVertexDeclSlots] = {};
    plat::gfx::IVertexDeclaration* declaration_ = nullptr;  // owned reference; null without a declaration
    std::uint32_t fvf_ = 0;
};

}  // namespace vrn
