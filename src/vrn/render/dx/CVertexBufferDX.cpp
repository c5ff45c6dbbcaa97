/*
 * Wraps one device vertex buffer for the shared root-buffer code. The constructor derives the
 * layout's flexible-vertex-format code and, where the layout allows, a vertex declaration. The
 * protected overrides give the base its create, lock, unlock and release calls on the device
 * buffer. CanHoldSubBuffer and GeneraliseSpec decide which smaller layouts may share one root, and
 * UseAsDataSource binds the whole buffer as a stream.
 */
#include "vrn/render/dx/CVertexBufferDX.h"

#include "vrn/common/CFatalException.h"

namespace vrn {

namespace gfx = plat::gfx;

namespace {

// Class name, short name and error texts handed to the base for its messages.
const CRootBufferDX::SNames kVertexNames = {"vrn::CVertexBufferDX",
                                            "CVertexBufferDX",
                                            "Invalid call to CreateVertexBuffer",
                                            "Failure locking vertex buffer",
                                            "Failure unlocking vertex buffer",
                                            "D3D vertex buffer has reference on destruction"};

}  // namespace

CVertexBufferDX::CVertexBufferDX(gfx::IDevice* device, unsigned caps,
                                 const std::vector<SMeshDataType>& layout, unsigned count)
    : CRootBufferDX(kVertexNames, device, caps, layout, count) {
    VRN_TRY
        fvf_ = FVFFromDataStruct(GetDataStruct());
        // The declaration is created only when every element of the layout maps to a declaration
        // element; otherwise declaration_ stays null.
        if (VertexDeclFromDataStruct(GetDataStruct(), declElements_)) {
            device_->CreateVertexDeclaration(declElements_, &declaration_);
        }
    VRN_CATCH("vrn::CVertexBufferDX::CVertexBufferDX")
}

CVertexBufferDX::~CVertexBufferDX() {
    // Called before the declaration is released, while the object is still a CVertexBufferDX, so
    // any call the base makes to the overrides below reaches them.
    ReleaseOnDestruction();
    if (declaration_) declaration_->Release();
}

void CVertexBufferDX::UseAsDataSource(unsigned stream, unsigned stride, unsigned) {
    VRN_TRY
        device_->SetStreamSource(stream, buffer_, 0, stride == kEltSizeStride ? GetEltSize() : stride);
    VRN_CATCH("vrn::CVertexBufferDX::UseAsDataSource")
}

bool CVertexBufferDX::CanHoldSubBuffer(unsigned caps, const std::vector<SMeshDataType>& layout,
                                       unsigned count) {
    VRN_TRY
        if (static_cast<unsigned>(MeshDataStructSize(layout)) != GetEltSize()) return false;
        const unsigned used = GetUsedElts();
        // The 64-bit sum keeps used + count from wrapping before the byte check.
        if (count > GetNumElts() - used && BytesOf(std::uint64_t{used} + count) > kMaxVertexRootBytes)
            return false;
        return caps == GetCaps();
    VRN_CATCH("vrn::CVertexBufferDX::CanHoldSubBuffer")
}

void CVertexBufferDX::GeneraliseSpec(unsigned, const std::vector<SMeshDataType>& layout, unsigned count,
                                     std::vector<SMeshDataType>& outLayout, unsigned& outCount) {
    VRN_TRY
        const int words = MeshDataStructSize(layout) / 4;
        outLayout.assign(static_cast<std::size_t>(words), SMeshDataType(kTypeWord, kUsageGeneric));
        outCount = count;
    VRN_CATCH("vrn::CVertexBufferDX::GeneraliseSpec")
}

gfx::Result CVertexBufferDX::CreateDeviceBuffer(std::uint32_t bytes, std::uint32_t usage, gfx::Pool pool) {
    return device_->CreateVertexBuffer(bytes, usage, fvf_, pool, &buffer_);
}

gfx::Result CVertexBufferDX::LockDeviceBuffer(std::uint32_t offset, std::uint32_t size, void** data,
                                              std::uint32_t flags) {
    return buffer_->Lock(offset, size, data, flags);
}

gfx::Result CVertexBufferDX::UnlockDeviceBuffer() {
    return buffer_->Unlock();
}

std::uint32_t CVertexBufferDX::ReleaseDeviceBuffer() {
    // Returns the count the device reports after Release; clearing buffer_ marks the buffer as
    // unallocated.
    const std::uint32_t left = buffer_->Release();
    buffer_ = nullptr;
    return left;
}

}  // namespace vrn
