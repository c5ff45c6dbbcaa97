// What the device's vertex and index root buffers share: allocation of the
// device buffer, plain locks, ring-buffer (dynamic) locks and release. The
// subclasses supply the device buffer of their kind and the names used in
// their messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plat/gfx/GfxDevice.h"
#include "vrn/render/CBuffer.h"

namespace vrn {

class CRootBufferDX : public CBuffer {
public:
    // Class name and messages of one kind of root buffer.
    struct SNames {
        const char* className;      // "vrn::CVertexBufferDX"
        const char* shortName;      // "CVertexBufferDX"
        const char* createFailure;  // "Invalid call to CreateVertexBuffer"
        const char* lockFailure;    // "Failure locking vertex buffer"
        const char* unlockFailure;  // "Failure unlocking vertex buffer"
        const char* leftReference;  // "D3D vertex buffer has reference on destruction"
    };

    bool IsAllocated() const override { return allocated_; }
    int AllocateResources() override;
    int ReleaseResources() override;
    void* Lock(unsigned first, unsigned count) override;
    const void* ReadLock(unsigned first, unsigned count) override;
    int Unlock() override;
    void* DynamicWriteLock(unsigned count, bool allowDiscard) override;
    void DynamicUnlock(unsigned used) override;

protected:
    CRootBufferDX(const SNames& names, plat::gfx::IDevice* device, unsigned caps,
                  const std::vector<SMeshDataType>& layout, unsigned count);

    // The device buffer of the subclass's kind.
    virtual plat::gfx::Result CreateDeviceBuffer(std::uint32_t bytes, std::uint32_t usage,
                                                 plat::gfx::Pool pool) = 0;
    virtual plat::gfx::Result LockDeviceBuffer(std::uint32_t offset, std::uint32_t size, void** data,
                                               std::uint32_t flags) = 0;
    virtual plat::gfx::Result UnlockDeviceBuffer() = 0;
    // Drops this buffer's reference and forgets the device buffer; the references left.
    virtual std::uint32_t ReleaseDeviceBuffer() = 0;

    // For the subclasses' destructors: releases what is still allocated, reporting
    // instead of raising.
    void ReleaseOnDestruction() noexcept;

    // "<class name>::<operation>", for the catch-and-append convention.
    std::string Qualified(const char* operation) const;

    plat::gfx::IDevice* device_;  // not owned

private:
    void* LockRange(const char* operation, unsigned first, unsigned count, std::uint32_t flags);

    SNames names_;
    bool allocated_ = false;
    unsigned cursor_ = 0;  // element where the next dynamic lock starts
    plat::gfx::Pool pool_ = plat::gfx::kPoolManaged;
};

}  // namespace vrn
