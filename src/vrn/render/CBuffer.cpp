/*
 * Lays sub-buffers out inside a parent buffer and passes a sub-buffer's device work up to that
 * parent. A buffer keeps its sub-buffers in ascending position, with a used end counted in its own
 * elements. AddSubBuffer appends after that end, DeleteSubBuffer slides later sub-buffers down
 * over the gap, and RemoveSubBuffer leaves gaps in place. A sub-buffer's parentOffset_ is counted
 * in its own elements, and rootOffset_ adds it to the parent's root offset; SetParentOffset and
 * ShiftRootOffset keep it current. Locks, allocation and data-source binding are translated into
 * the parent's elements and forwarded; on a buffer with no parent they raise.
 */
#include "vrn/render/CBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "vrn/common/CFatalException.h"
#include "vrn/common/ResultCodes.h"

namespace vrn {

namespace {

// Largest count or offset an unsigned parameter can carry; 64-bit intermediate results are checked
// against it before they are narrowed.
constexpr std::uint64_t kMaxUnsigned = std::numeric_limits<unsigned>::max();

// Smallest multiple of multiple that is not below value, e.g. value 10 and multiple 3 give 3 * (12
// / 3) = 12; multiple must not be zero.
std::uint64_t RoundUpToMultiple(std::uint64_t value, std::uint64_t multiple) {
    return multiple * ((value + multiple - 1) / multiple);
}

// Element size of a layout; an empty layout has none and is refused.
unsigned LayoutSize(const std::vector<SMeshDataType>& layout) {
    // Sizes of 0 or below are refused, so later divisions by eltSize_ never divide by zero.
    const int size = MeshDataStructSize(layout);
    if (size <= 0) VRN_RAISE("Invalid parameter");
    return static_cast<unsigned>(size);
}

}  // namespace

// Only the element size is derived here; device allocation and sub-buffers are left to subclasses
// and to AddSubBuffer, and a bad layout raises.
CBuffer::CBuffer(unsigned caps, const std::vector<SMeshDataType>& layout, unsigned count)
    : caps_(caps),
      layout_(layout),
      eltSize_(0),
      numElts_(count),
      parent_(nullptr),
      parentOffset_(0),
      rootOffset_(0),
      used_(0) {
    VRN_TRY
        eltSize_ = LayoutSize(layout_);
    VRN_CATCH("vrn::CBuffer::CBuffer")
}

// The parent is not owned; AddSubBuffer passes itself here and keeps the new sub-buffer in its own
// subBuffers_ list.
CBuffer::CBuffer(IBuffer* parent, unsigned parentOffset, const std::vector<SMeshDataType>& layout,
                 unsigned count)
    : caps_(0),
      layout_(layout),
      eltSize_(0),
      numElts_(count),
      parent_(parent),
      parentOffset_(parentOffset),
      rootOffset_(0),
      used_(0) {
    VRN_TRY
        if (!parent_) VRN_RAISE("Invalid parent buffer");
        eltSize_ = LayoutSize(layout_);
        caps_ = parent_->GetCaps();
        // Taken from the parent's root offset as it stands now; later moves reach rootOffset_
        // through SetParentOffset and ShiftRootOffset.
        rootOffset_ = parent_->GetRootOffset() + parentOffset_;
    VRN_CATCH("vrn::CBuffer::CBuffer")
}

CBuffer::~CBuffer() = default;

// Walks up the parent chain; the buffer that has no parent is the root.
IBuffer* CBuffer::GetRootBuffer() {
    VRN_TRY
        return parent_ ? parent_->GetRootBuffer() : this;
    VRN_CATCH("vrn::CBuffer::GetRootBuffer")
}

// Allocation state belongs to the root, so a sub-buffer reports its parent's; with no parent this
// raises, and root subclasses replace it and the other device calls.
bool CBuffer::IsAllocated() const {
    VRN_TRY
        if (!parent_) VRN_RAISE("Cannot use CBuffer for root buffers");
        return parent_->IsAllocated();
    VRN_CATCH("vrn::CBuffer::IsAllocated")
}

int CBuffer::AllocateResources() {
    VRN_TRY
        if (!parent_) VRN_RAISE("Cannot use CBuffer for root buffers");
        return parent_->AllocateResources();
    VRN_CATCH("vrn::CBuffer::AllocateResources")
}

int CBuffer::ReleaseResources() {
    VRN_TRY
        if (!parent_) VRN_RAISE("Cannot use generic CBuffer for root buffers");
        return parent_->ReleaseResources();
    VRN_CATCH("vrn::CBuffer::ReleaseResources")
}

namespace {

// The parent's range of a sub-buffer lock. The range must lie within the
// sub-buffer, so a lock never reaches a neighbour's elements by mistake; count 0
// reaches the parent as 0 (the rest of the root).
void MapLock(unsigned first, unsigned count, unsigned numElts, unsigned parentOffset, unsigned eltSize,
             unsigned parentEltSize, unsigned* parentFirst, unsigned* parentCount) {
    // first must name an element of the sub-buffer, and first + count is summed in 64 bits so that
    // a huge count cannot wrap past the check.
    if (first >= numElts) VRN_RAISE("Invalid first element parameter");
    if (std::uint64_t{first} + count > numElts) VRN_RAISE("Invalid number of elements parameter");
    if (parentEltSize == 0) VRN_RAISE("Invalid parameter");
    // Parent elements per element of this buffer: eltSize 32 over a parent eltSize of 16 gives 2,
    // so parentOffset 5, first 3, count 4 map to the parent range starting at (5 + 3) * 2 = 16 and
    // spanning 8.
    const std::uint64_t ratio = eltSize / parentEltSize;
    const std::uint64_t pFirst = (std::uint64_t{parentOffset} + first) * ratio;
    const std::uint64_t pCount = std::uint64_t{count} * ratio;
    // Both results are computed in 64 bits and refused when they no longer fit the parent's
    // unsigned parameters.
    if (pFirst > kMaxUnsigned) VRN_RAISE("Invalid first element parameter");
    if (pCount > kMaxUnsigned) VRN_RAISE("Invalid number of elements parameter");
    *parentFirst = static_cast<unsigned>(pFirst);
    *parentCount = static_cast<unsigned>(pCount);
}

}  // namespace

void* CBuffer::Lock(unsigned first, unsigned count) {
    VRN_TRY
        if (!parent_) VRN_RAISE("Cannot use generic CBuffer for root buffers");
        unsigned pFirst = 0;
        unsigned pCount = 0;
        MapLock(first, count, numElts_, parentOffset_, eltSize_, parent_->GetEltSize(), &pFirst, &pCount);
        // The lock is taken on the parent, so the matching Unlock is forwarded to the parent as
        // well.
        return parent_->Lock(pFirst, pCount);
    VRN_CATCH("vrn::CBuffer::Lock")
}

const void* CBuffer::ReadLock(unsigned first, unsigned count) {
    VRN_TRY
        if (!parent_) VRN_RAISE("Cannot use generic CBuffer for root buffers");
        unsigned pFirst = 0;
        unsigned pCount = 0;
        MapLock(first, count, numElts_, parentOffset_, eltSize_, parent_->GetEltSize(), &pFirst, &pCount);
        return parent_->ReadLock(pFirst, pCount);
    VRN_CATCH("vrn::CBuffer::ReadLock")
}

int CBuffer::Unlock() {
    VRN_TRY
        if (!parent_) VRN_RAISE("Cannot use generic CBuffer for root buffers");
        return parent_->Unlock();
    VRN_CATCH("vrn::CBuffer::Unlock")
}

// Dynamic locks are offered only by root buffers; on this class they always raise.
void* CBuffer::DynamicWriteLock(unsigned, bool) {
    VRN_TRY
        VRN_RAISE("Dynamic locks can only be used on root buffers");
    VRN_CATCH("vrn::CBuffer::DynamicWriteLock")
}

void CBuffer::DynamicUnlock(unsigned) {
    VRN_TRY
        VRN_RAISE("Dynamic locks can only be used on root buffers");
    VRN_CATCH("vrn::CBuffer::DynamicUnlock")
}

void CBuffer::UseAsDataSource(unsigned stream, unsigned stride, unsigned byteOffset) {
    VRN_TRY
        if (!parent_) VRN_RAISE("Cannot use generic CBuffer for root buffers");
        // parentOffset_ counts this buffer's elements, so its byte offset is parentOffset_ *
        // eltSize_, which is added to the caller's offset inside the sub-buffer; kEltSizeStride
        // asks for this buffer's element size as the stride.
        const std::uint64_t offset = BytesOf(parentOffset_) + byteOffset;
        if (offset > kMaxUnsigned) VRN_RAISE("Invalid parameter");
        parent_->UseAsDataSource(stream, stride == kEltSizeStride ? eltSize_ : stride,
                                 static_cast<unsigned>(offset));
    VRN_CATCH("vrn::CBuffer::UseAsDataSource")
}

// The base accepts nothing, so AddSubBuffer gets past its check only in subclasses that replace
// this.
bool CBuffer::CanHoldSubBuffer(unsigned, const std::vector<SMeshDataType>&, unsigned) {
    return false;
}

int CBuffer::AddSubBuffer(const std::vector<SMeshDataType>& layout, unsigned count, IBuffer** out,
                          bool allowGrowth) {
    VRN_TRY
        if (!out) VRN_RAISE("Invalid parameter");
        if (!CanHoldSubBuffer(caps_, layout, count)) VRN_RAISE("Sub-buffer cannot be held by this buffer");
        // ratio is how many of this buffer's elements one new element takes; a layout smaller than
        // eltSize_ gives 0 and is refused.
        const std::uint64_t ratio = LayoutSize(layout) / eltSize_;
        if (ratio == 0) VRN_RAISE("Sub-buffer cannot be held by this buffer");
        // The start is rounded so the sub-buffer's offset is a whole number of its own elements:
        // eltSize_ 4, layout size 12 and used_ 10 give ratio 3, start 12 and parent offset 4; a
        // count of 5 then ends at 27.
        const std::uint64_t start = RoundUpToMultiple(used_, ratio);
        const std::uint64_t size = std::uint64_t{count} * ratio;
        const std::uint64_t end = start + size;
        if (end > numElts_) {
            // A buffer cannot count more elements than an unsigned holds.
            if (!allowGrowth || end > kMaxUnsigned) return result::kBufferFull;
            // Growth is to exactly end elements; on an allocated buffer, Resize carries the
            // contents over to a new device buffer.
            const int code = Resize(static_cast<unsigned>(end));
            if (code != result::kSuccess) return code;
        }
        subBuffers_.push_back(
            std::make_unique<CBuffer>(this, static_cast<unsigned>(start / ratio), layout, count));
        // used_ advances only after the sub-buffer is stored, so a failed push_back leaves the
        // used end as it was.
        used_ = static_cast<unsigned>(end);
        *out = subBuffers_.back().get();
        return result::kSuccess;
    VRN_CATCH("vrn::CBuffer::AddSubBuffer")
}

int CBuffer::DeleteSubBuffer(IBuffer* subBuffer, bool compact) {
    VRN_TRY
        const auto it =
            std::find_if(subBuffers_.begin(), subBuffers_.end(),
                         [subBuffer](const std::unique_ptr<CBuffer>& b) { return b.get() == subBuffer; });
        if (it == subBuffers_.end()) return result::kNotFound;
        const std::size_t index = static_cast<std::size_t>(it - subBuffers_.begin());

        // freeStart is where the gap begins: the end of the sub-buffer before the deleted one,
        // converted from its elements into this buffer's, or 0 when the deleted one was first.
        std::uint64_t freeStart = 0;
        if (index > 0) {
            const CBuffer& before = *subBuffers_[index - 1];
            freeStart = (std::uint64_t{before.parentOffset_} + before.numElts_) * before.eltSize_ / eltSize_;
        }
        // After the erase, index names the first sub-buffer that followed the deleted one.
        subBuffers_.erase(it);

        // Data moves only when there is something after the gap; locking an empty
        // range at the very end would be refused.
        const bool moveData = index < subBuffers_.size() && used_ > freeStart && IsAllocated();
        unsigned char* range = nullptr;
        if (moveData) {
            // One lock covers everything from the gap to the used end, so every move below is a
            // byte offset relative to freeStart.
            range = static_cast<unsigned char*>(
                Lock(static_cast<unsigned>(freeStart), static_cast<unsigned>(used_ - freeStart)));
        }
        std::uint64_t position = freeStart;
        // Each later sub-buffer moves to the next position aligned to its own ratio: with ratio 1
        // and A at [0,6), B at [6,12), C at [12,20), deleting B gives freeStart 6, moves C's 8
        // elements to 6 and leaves used_ at 14.
        for (std::size_t i = index; i < subBuffers_.size(); ++i) {
            CBuffer& sub = *subBuffers_[i];
            const std::uint64_t ratio = sub.eltSize_ / eltSize_;
            const std::uint64_t oldStart = std::uint64_t{sub.parentOffset_} * ratio;
            const std::uint64_t newStart = RoundUpToMultiple(position, ratio);
            const std::uint64_t size = std::uint64_t{sub.numElts_} * ratio;
            if (moveData && newStart != oldStart && size != 0) {
                // memmove, because source and destination overlap when a sub-buffer slides by less
                // than its own size.
                std::memmove(range + BytesOf(newStart - freeStart), range + BytesOf(oldStart - freeStart),
                             BytesOf(size));
            }
            // Offsets are updated even when no data moves, so an unallocated buffer keeps the
            // closed-up layout; SetParentOffset also shifts the root offsets below it.
            sub.SetParentOffset(static_cast<unsigned>(newStart / ratio));
            position = newStart + size;
        }
        // With nothing after the gap, position stays at freeStart and the used end drops there.
        used_ = static_cast<unsigned>(position);
        if (moveData) Unlock();
        if (compact) return Compact();
        return result::kSuccess;
    VRN_CATCH("vrn::CBuffer::DeleteSubBuffer")
}

int CBuffer::RemoveSubBuffer(IBuffer* subBuffer) {
    VRN_TRY
        const auto it =
            std::find_if(subBuffers_.begin(), subBuffers_.end(),
                         [subBuffer](const std::unique_ptr<CBuffer>& b) { return b.get() == subBuffer; });
        if (it == subBuffers_.end()) return result::kNotFound;
        subBuffers_.erase(it);
        // The used end is recomputed from the last remaining sub-buffer alone: gaps between the
        // others remain, and an empty list gives 0.
        used_ = 0;
        if (!subBuffers_.empty()) {
            const CBuffer& last = *subBuffers_.back();
            used_ = static_cast<unsigned>((std::uint64_t{last.parentOffset_} + last.numElts_) *
                                          last.eltSize_ / eltSize_);
        }
        return result::kSuccess;
    VRN_CATCH("vrn::CBuffer::RemoveSubBuffer")
}

int CBuffer::Resize(unsigned count) {
    VRN_TRY
        if (count < used_) VRN_RAISE("Buffer cannot be smaller than contained sub-buffers");
        // Without device memory only the count changes, and the next allocation takes it up.
        if (!IsAllocated()) {
            numElts_ = count;
            return result::kSuccess;
        }
        if (count == 0) {
            // A device buffer cannot be empty: an empty buffer holds no device resource.
            ReleaseResources();
            numElts_ = 0;
            return result::kSuccess;
        }
        const std::uint64_t oldBytes = BytesOf(numElts_);
        // The contents go through system memory because the old device buffer is released before
        // the new one is made; nothrow turns a failed allocation into kOutOfMemory instead of an
        // exception.
        std::unique_ptr<unsigned char[]> copy(new (std::nothrow) unsigned char[oldBytes]);
        if (!copy) return result::kOutOfMemory;
        // first 0 and count 0 lock the whole buffer.
        const void* from = ReadLock(0, 0);
        std::memcpy(copy.get(), from, oldBytes);
        Unlock();
        ReleaseResources();
        numElts_ = count;
        // numElts_ is set before this call so the new device buffer is sized from it.
        if (AllocateResources() != result::kSuccess) return result::kOutOfVideoMemory;
        void* to = Lock(0, 0);
        // Only the bytes that fit are copied back: growing from 10 to 16 elements copies 10
        // elements' worth, and shrinking copies the new size.
        std::memcpy(to, copy.get(), std::min(oldBytes, BytesOf(count)));
        Unlock();
        return result::kSuccess;
    VRN_CATCH("vrn::CBuffer::Resize")
}

void CBuffer::SetParentOffset(unsigned offset) {
    VRN_TRY
        ShiftRootOffset(static_cast<int>(offset - parentOffset_));
        parentOffset_ = offset;
    VRN_CATCH("vrn::CBuffer::SetParentOffset")
}

void CBuffer::ShiftRootOffset(int delta) {
    VRN_TRY
        rootOffset_ += static_cast<unsigned>(delta);
        for (const std::unique_ptr<CBuffer>& sub : subBuffers_)
            sub->ShiftRootOffset(delta);
    VRN_CATCH("vrn::CBuffer::ShiftRootOffset")
}

}  // namespace vrn
