/*
 * Implements the device side of a vertex or index buffer for the engine's buffer interface and
 * leaves the device calls themselves to subclasses. Allocation creates the device buffer, sized
 * from the element count and caps. Plain locks then map a checked element range, and dynamic locks
 * append at a cursor that wraps by discarding. A lock is closed by Unlock or DynamicUnlock, and
 * only DynamicUnlock moves the cursor. Errors raise with the subclass's messages, tagged through
 * Qualified; out-of-memory results are returned as codes instead.
 */
#include "vrn/render/dx/CRootBufferDX.h"

#include <limits>

#include "vrn/common/CFatalException.h"
#include "vrn/common/ResultCodes.h"

namespace vrn {

namespace gfx = plat::gfx;

CRootBufferDX::CRootBufferDX(const SNames& names, gfx::IDevice* device, unsigned caps,
                             const std::vector<SMeshDataType>& layout, unsigned count)
    : CBuffer(caps, layout, count), device_(device), names_(names) {
    VRN_TRY
        if (!device_) VRN_RAISE("Invalid Direct3D device");
    VRN_CATCH(Qualified(names_.shortName).c_str())
}

std::string CRootBufferDX::Qualified(const char* operation) const {
    return std::string(names_.className) + "::" + operation;
}

int CRootBufferDX::AllocateResources() {
    VRN_TRY
        if (allocated_) VRN_RAISE("Buffer is already allocated");
        const unsigned caps = GetCaps();
        std::uint32_t usage = 0;
        if (caps & kDynamic) usage |= gfx::kUsageDynamic;
        if (caps & kWriteOnly) usage |= gfx::kUsageWriteOnly;
        // Dynamic buffers use the default pool; every other buffer uses the managed pool.
        pool_ = (caps & kDynamic) ? gfx::kPoolDefault : gfx::kPoolManaged;
        // The device counts buffer sizes in 32 bits: a bigger buffer cannot be made.
        const std::uint64_t bytes = BytesOf(GetNumElts());
        if (bytes > std::numeric_limits<std::uint32_t>::max()) return result::kOutOfVideoMemory;
        const gfx::Result r = CreateDeviceBuffer(static_cast<std::uint32_t>(bytes), usage, pool_);
        // Running out of system or video memory is returned as a result code rather than raised,
        // and the buffer stays unallocated.
        if (r == gfx::kErrOutOfMemory) return result::kOutOfMemory;
        if (r == gfx::kErrOutOfVideoMemory) return result::kOutOfVideoMemory;
        if (gfx::Failed(r)) VRN_RAISE(names_.createFailure);
        // A fresh device buffer holds nothing yet, so dynamic writes start again from element 0.
        cursor_ = 0;
        allocated_ = true;
        return result::kSuccess;
    VRN_CATCH(Qualified("AllocateResources").c_str())
}

int CRootBufferDX::ReleaseResources() {
    VRN_TRY
        if (!allocated_) VRN_RAISE("Buffer is not allocated");
        // The reference is gone either way: forget the buffer so it is never
        // released twice, then tell of the reference someone else still holds.
        const std::uint32_t left = ReleaseDeviceBuffer();
        allocated_ = false;
        if (left != 0) VRN_RAISE(names_.leftReference);
        return result::kSuccess;
    VRN_CATCH(Qualified("ReleaseResources").c_str())
}

void* CRootBufferDX::LockRange(const char* operation, unsigned first, unsigned count, std::uint32_t flags) {
    VRN_TRY
        const unsigned numElts = GetNumElts();
        if (first >= numElts) VRN_RAISE("Invalid first element parameter");
        // The sum is taken in 64 bits so a huge count cannot wrap past the check: with 100
        // elements, first 90 and count 20 give 110 and are refused.
        if (std::uint64_t{first} + count > numElts) VRN_RAISE("Invalid number of elements parameter");
        if (!allocated_) VRN_RAISE("Cannot lock unallocated buffer");
        // A count of 0 means up to the end: with 100 elements and first 40, it locks 60.
        if (count == 0) count = numElts - first;
        // Both fit in 32 bits: they lie within the allocated buffer.
        void* data = nullptr;
        const gfx::Result r = LockDeviceBuffer(static_cast<std::uint32_t>(BytesOf(first)),
                                               static_cast<std::uint32_t>(BytesOf(count)), &data, flags);
        if (gfx::Failed(r) || !data) VRN_RAISE(names_.lockFailure);
        return data;
    VRN_CATCH(Qualified(operation).c_str())
}

void* CRootBufferDX::Lock(unsigned first, unsigned count) {
    return LockRange("Lock", first, count, gfx::kLockNoSysLock);
}

const void* CRootBufferDX::ReadLock(unsigned first, unsigned count) {
    return LockRange("ReadLock", first, count, gfx::kLockNoSysLock | gfx::kLockReadOnly);
}

int CRootBufferDX::Unlock() {
    VRN_TRY
        if (!allocated_ || gfx::Failed(UnlockDeviceBuffer())) VRN_RAISE(names_.unlockFailure);
        return result::kSuccess;
    VRN_CATCH(Qualified("Unlock").c_str())
}

void* CRootBufferDX::DynamicWriteLock(unsigned count, bool allowDiscard) {
    VRN_TRY
        const unsigned numElts = GetNumElts();
        if (!(GetCaps() & kDynamic)) VRN_RAISE("Attempt to dynamically lock a static buffer");
        if (count > numElts) VRN_RAISE("Invalid number of elements parameter");
        if (!allocated_) VRN_RAISE("Cannot lock unallocated buffer");
        void* data = nullptr;
        gfx::Result r = gfx::kOk;
        const auto size = static_cast<std::uint32_t>(BytesOf(count));
        // With 1000 elements and the cursor at 900, a count of 50 maps elements 900 to 949; a
        // count of 200 does not fit and falls to the branches below.
        if (std::uint64_t{cursor_} + count <= numElts) {
            // Room after what was written: the GPU may still read the earlier data.
            r = LockDeviceBuffer(static_cast<std::uint32_t>(BytesOf(cursor_)), size, &data,
                                 gfx::kLockNoOverwrite | gfx::kLockNoSysLock);
        } else if (!allowDiscard) {
            // Returns null without locking when the data does not fit and discarding is not
            // allowed; the cursor stays where it was.
            return nullptr;
        } else {
            r = LockDeviceBuffer(0, size, &data, gfx::kLockDiscard | gfx::kLockNoSysLock);
            // Discarding restarts the ring at element 0, but the cursor moves only when the lock
            // succeeded.
            if (gfx::Succeeded(r)) cursor_ = 0;
        }
        if (gfx::Failed(r) || !data) VRN_RAISE(names_.lockFailure);
        return data;
    VRN_CATCH(Qualified("DynamicWriteLock").c_str())
}

void CRootBufferDX::DynamicUnlock(unsigned used) {
    VRN_TRY
        if (std::uint64_t{cursor_} + used > GetNumElts()) VRN_RAISE("Invalid elements used parameter");
        if (!allocated_) VRN_RAISE("Cannot lock unallocated buffer");
        if (gfx::Failed(UnlockDeviceBuffer())) VRN_RAISE(names_.unlockFailure);
        // The cursor advances only after a successful unlock, so the next dynamic lock starts just
        // past this data.
        cursor_ += used;
    VRN_CATCH(Qualified("DynamicUnlock").c_str())
}

void CRootBufferDX::ReleaseOnDestruction() noexcept {
    VRN_TRY
        if (allocated_) ReleaseResources();
    VRN_DTOR_CATCH((Qualified("~") + names_.shortName).c_str())
}

}  // namespace vrn
