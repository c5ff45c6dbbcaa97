/*
 * Implements the index-buffer side of CRootBufferDX: the constructor hands the base this file's
 * names table, and the protected overrides create, lock, unlock and release the single device
 * index buffer held in buffer_. The buffer's index format comes from the first (and, for sharing,
 * only) element of the layout: kTypeUShort1 gives 16-bit indices and kTypeUInt 32-bit.
 * CanHoldSubBuffer decides whether a further request may share this root, and GeneraliseSpec
 * passes index layouts through unchanged.
 */
#include "vrn/render/dx/CIndexBufferDX.h"

#include "vrn/common/CFatalException.h"

namespace vrn {

namespace gfx = plat::gfx;

namespace {

const CRootBufferDX::SNames kIndexNames = {"vrn::CIndexBufferDX",
                                           "CIndexBufferDX",
                                           "Invalid call to CreateIndexBuffer",
                                           "Failure locking index buffer",
                                           "Failure unlocking index buffer",
                                           "D3D index buffer has reference on destruction"};

}  // namespace

CIndexBufferDX::CIndexBufferDX(gfx::IDevice* device, unsigned caps, const std::vector<SMeshDataType>& layout,
                               unsigned count)
    : CRootBufferDX(kIndexNames, device, caps, layout, count) {}

CIndexBufferDX::~CIndexBufferDX() {
    // Called here, not left to the base destructor, because once this destructor has finished,
    // virtual calls no longer reach this class's overrides.
    ReleaseOnDestruction();
}

void CIndexBufferDX::UseAsDataSource(unsigned, unsigned stride, unsigned) {
    VRN_TRY
        if (stride != GetEltSize() && stride != kEltSizeStride) {
            VRN_RAISE("Must use default stride (1 element) for index buffers in DirectX");
        }
        device_->SetIndices(buffer_);
    VRN_CATCH("vrn::CIndexBufferDX::UseAsDataSource")
}

bool CIndexBufferDX::CanHoldSubBuffer(unsigned caps, const std::vector<SMeshDataType>& layout,
                                      unsigned count) {
    VRN_TRY
        const SMeshDataType& own = GetDataStruct().front();
        // Only a one-element layout whose type and usage both match the root's own element may
        // share it.
        if (layout.size() != 1 || layout[0].type != own.type || layout[0].usage != own.usage) return false;
        const unsigned used = GetUsedElts();
        // Requests that fit in the free elements always pass. Otherwise the grown size is checked
        // against kMaxIndexRootBytes, summed in 64 bits so it cannot wrap. Example: 100 elements
        // with 90 used and count 20 fails the first test (20 > 10), so BytesOf(110) must stay
        // within 0x100000 bytes.
        if (count > GetNumElts() - used && BytesOf(std::uint64_t{used} + count) > kMaxIndexRootBytes)
            return false;
        return caps == GetCaps();
    VRN_CATCH("vrn::CIndexBufferDX::CanHoldSubBuffer")
}

void CIndexBufferDX::GeneraliseSpec(unsigned, const std::vector<SMeshDataType>& layout, unsigned count,
                                    std::vector<SMeshDataType>& outLayout, unsigned& outCount) {
    VRN_TRY
        outLayout = layout;
        outCount = count;
    VRN_CATCH("vrn::CIndexBufferDX::GeneraliseSpec")
}

gfx::Result CIndexBufferDX::CreateDeviceBuffer(std::uint32_t bytes, std::uint32_t usage, gfx::Pool pool) {
    gfx::Format format = gfx::kFmtUnknown;
    // Any other element type raises before the device is asked for a buffer.
    switch (GetDataStruct().front().type) {
    case kTypeUShort1:
        format = gfx::kFmtIndex16;
        break;
    case kTypeUInt:
        format = gfx::kFmtIndex32;
        break;
    default:
        VRN_RAISE("Invalid index buffer data syntax");
    }
    return device_->CreateIndexBuffer(bytes, usage, format, pool, &buffer_);
}

gfx::Result CIndexBufferDX::LockDeviceBuffer(std::uint32_t offset, std::uint32_t size, void** data,
                                             std::uint32_t flags) {
    return buffer_->Lock(offset, size, data, flags);
}

gfx::Result CIndexBufferDX::UnlockDeviceBuffer() {
    return buffer_->Unlock();
}

std::uint32_t CIndexBufferDX::ReleaseDeviceBuffer() {
    const std::uint32_t left = buffer_->Release();
    // Cleared at once so no later call uses the released interface; the remaining reference count
    // goes back to the caller to check.
    buffer_ = nullptr;
    return left;
}

}  // namespace vrn
