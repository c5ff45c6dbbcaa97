// A root index buffer: one device index buffer of 16-bit (element type
// kTypeUShort1) or 32-bit (kTypeUInt) indices.
#pragma once

#include <cstdint>
#include <vector>

#include "plat/gfx/GfxDevice.h"
#include "vrn/render/dx/CRootBufferDX.h"

namespace vrn {

class CIndexBufferDX : public CRootBufferDX {
public:
    CIndexBufferDX(plat::gfx::IDevice* device, unsigned caps, const std::vector<SMeshDataType>& layout,
                   unsigned count);
    ~CIndexBufferDX() override;

    // Binds the buffer as the index buffer; the stride must be the element size.
    void UseAsDataSource(unsigned stream, unsigned stride, unsigned byteOffset) override;
    // Sub-buffers of the same single index element and caps, while they fit in
    // the free elements or the grown root stays within kMaxIndexRootBytes.
    bool CanHoldSubBuffer(unsigned caps, const std::vector<SMeshDataType>& layout, unsigned count) override;

    // Index layouts are shared as they are: layout and count are copied.
    static void GeneraliseSpec(unsigned caps, const std::vector<SMeshDataType>& layout, unsigned count,
                               std::vector<SMeshDataType>& outLayout, unsigned& outCount);

    static constexpr std::uint64_t kMaxIndexRootBytes = 0x100000;

protected:
    plat::gfx::Result CreateDeviceBuffer(std::uint32_t bytes, std::uint32_t usage,
                                         plat::gfx::Pool pool) override;
    plat::gfx::Result LockDeviceBuffer(std::uint32_t offset, std::uint32_t size, void** data,
                                       std::uint32_t flags) override;
    plat::gfx::Result UnlockDeviceBuffer() override;
    std::uint32_t ReleaseDeviceBuffer() override;

private:
    plat::gfx::IIndexBuffer* buffer_ = nullptr;  // owned reference; null while unallocated
};

}  // namespace vrn
