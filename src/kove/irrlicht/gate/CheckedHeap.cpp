#include "kove/irrlicht/gate/CheckedHeap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kove {

namespace {

// The header just before a block's bytes.
struct SBlock {
    std::size_t size;    // bytes asked for
    std::uint32_t lead;  // bytes from the start of the allocation to the header
    std::uint32_t kind;  // EKind
    std::size_t slot;    // its entry in the table of live blocks
    std::uint64_t seal;  // Seal(): changes when the block moves or any field above does
};

enum EKind : std::uint32_t { kAllocated = 0x6d616c6cu, kMapped = 0x6d6d6170u };

// Blocks handed out are aligned to this, as malloc's are.
constexpr std::size_t kAlignment = 16;
constexpr std::size_t kHeaderSize = 32;
static_assert(sizeof(SBlock) <= kHeaderSize && kHeaderSize % kAlignment == 0);
// Guard bytes after a block.
constexpr std::size_t kTailSize = 16;
// Blocks at least this large are mapped, ending at inaccessible pages.
constexpr std::size_t kMapFrom = std::size_t(64) << 10;
// The inaccessible pages after a mapped block: a sixteenth of it, at most this.
constexpr std::size_t kMaxGuard = std::size_t(1) << 20;
// The seal of a released block, which no live block has.
constexpr std::uint64_t kReleased = 0;

// The end of the list of free slots.
constexpr std::uintptr_t kNoSlot = ~std::uintptr_t(0);

// The heap's state, plain words set before any constructor runs. The live blocks are
// entered in a table by slot; a free slot holds the number of the next free one plus
// one, shifted and tagged with 1 (a block's address is even), so that neither
// allocating nor releasing touches another block.
struct SHeap {
    std::uintptr_t* table;
    std::size_t capacity;
    std::size_t used;  // slots ever used
    std::uintptr_t freeSlot;
    bool damaged;
    void (*handler)();
};
SHeap heap = {nullptr, 0, 0, kNoSlot, false, nullptr};
std::atomic_flag heapLock = ATOMIC_FLAG_INIT;

class CHeapLock {
public:
    CHeapLock() {
        while (heapLock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~CHeapLock() { heapLock.clear(std::memory_order_release); }
    CHeapLock(const CHeapLock&) = delete;
    CHeapLock& operator=(const CHeapLock&) = delete;
};

std::uint64_t Mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h *= 0xbf58476d1ce4e5b9ull;
    return h ^ (h >> 31);
}

std::uint64_t Seal(const SBlock* block) {
    std::uint64_t h = Mix(0x6b6f76652d686561ull, reinterpret_cast<std::uintptr_t>(block));
    h = Mix(h, block->size);
    h = Mix(h, (std::uint64_t(block->lead) << 32) | block->kind);
    h = Mix(h, block->slot);
    return h == kReleased ? 1 : h;
}

unsigned char* Bytes(SBlock* block) {
    return reinterpret_cast<unsigned char*>(block) + kHeaderSize;
}

std::size_t RoundUp(std::size_t n, std::size_t to) {
    return (n + to - 1) / to * to;
}

std::size_t PageSize() {
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

// The guard bytes after a block: kTailSize of them, and for a mapped one those up to
// the next kAlignment too, the guard pages right after them.
std::size_t TailSize(const SBlock* block) {
    return block->kind == kMapped ? RoundUp(block->size, kAlignment) - block->size + kTailSize : kTailSize;
}

// The guard bytes of a block, up to 2 * kTailSize of them: they differ with the block's
// place and size, so bytes copied from another block do not pass for them.
struct STail {
    unsigned char bytes[2 * kTailSize];
};

STail TailOf(const SBlock* block) {
    STail tail;
    std::uint64_t h = Mix(reinterpret_cast<std::uintptr_t>(block), block->size);
    for (std::size_t at = 0; at < sizeof tail.bytes; at += 8) {
        std::memcpy(tail.bytes + at, &h, 8);
        h = h * 0x9e3779b97f4a7c15ull + 1;
    }
    return tail;
}

void WriteTail(SBlock* block) {
    std::memcpy(Bytes(block) + block->size, TailOf(block).bytes, TailSize(block));
}

bool IsWhole(SBlock* block) {
    if (block->seal != Seal(block)) return false;
    return std::memcmp(Bytes(block) + block->size, TailOf(block).bytes, TailSize(block)) == 0;
}

// The table grown to hold one more slot; false when the system has no room.
bool Grow() {
    if (heap.used < heap.capacity) return true;
    const std::size_t capacity = heap.capacity ? heap.capacity * 2 : std::size_t(1) << 16;
    void* table = mmap(nullptr, capacity * sizeof *heap.table, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (table == MAP_FAILED) return false;
    if (heap.table) {
        std::memcpy(table, heap.table, heap.used * sizeof *heap.table);
        munmap(heap.table, heap.capacity * sizeof *heap.table);
    }
    heap.table = static_cast<std::uintptr_t*>(table);
    heap.capacity = capacity;
    return true;
}

// Enters the block in the table; false when there is no room.
bool Enter(SBlock* block) {
    if (heap.freeSlot != kNoSlot) {
        block->slot = heap.freeSlot;
        heap.freeSlot = (heap.table[heap.freeSlot] >> 1) - 1;
    } else {
        if (!Grow()) return false;
        block->slot = heap.used++;
    }
    heap.table[block->slot] = reinterpret_cast<std::uintptr_t>(block);
    return true;
}

// The pages of a mapped block of that size: its header, bytes and guard bytes, then its
// guard pages.
struct SMapping {
    std::size_t used;
    std::size_t guard;
};

std::size_t MappedBytes(std::size_t size) {
    return kHeaderSize + RoundUp(size, kAlignment) + kTailSize;
}

SMapping MappingOf(std::size_t size) {
    const std::size_t page = PageSize();
    const std::size_t guard = RoundUp(size / 16 < kMaxGuard ? size / 16 : kMaxGuard, page);
    return {RoundUp(MappedBytes(size), page), guard};
}

SBlock* Map(std::size_t size) {
    const SMapping mapping = MappingOf(size);
    void* start = mmap(nullptr, mapping.used + mapping.guard, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (start == MAP_FAILED) return nullptr;
    auto* base = static_cast<unsigned char*>(start);
    if (mprotect(base + mapping.used, mapping.guard, PROT_NONE) != 0) {
        munmap(start, mapping.used + mapping.guard);
        return nullptr;
    }
    const std::size_t lead = mapping.used - MappedBytes(size);
    auto* block = reinterpret_cast<SBlock*>(base + lead);
    block->lead = static_cast<std::uint32_t>(lead);
    block->kind = kMapped;
    return block;
}

SBlock* Allocated(std::size_t size, std::size_t alignment) {
    const std::size_t extra = alignment > kAlignment ? alignment : 0;
    if (size > SIZE_MAX - kHeaderSize - kTailSize - extra || extra > UINT32_MAX) return nullptr;
    auto* start = static_cast<unsigned char*>(std::malloc(kHeaderSize + size + kTailSize + extra));
    if (!start) return nullptr;
    std::size_t lead = 0;
    if (extra) {
        const auto bytes = reinterpret_cast<std::uintptr_t>(start) + kHeaderSize;
        lead = RoundUp(bytes, alignment) - bytes;
    }
    auto* block = reinterpret_cast<SBlock*>(start + lead);
    block->lead = static_cast<std::uint32_t>(lead);
    block->kind = kAllocated;
    return block;
}

void Free(SBlock* block) {
    unsigned char* start = reinterpret_cast<unsigned char*>(block) - block->lead;
    if (block->kind == kMapped) {
        const SMapping mapping = MappingOf(block->size);
        munmap(start, mapping.used + mapping.guard);
    } else {
        std::free(start);
    }
}

void* Allocate(std::size_t size, std::size_t alignment) {
    SBlock* block = nullptr;
    if (size >= kMapFrom && alignment <= kAlignment && size < SIZE_MAX / 2) block = Map(size);
    if (!block) block = Allocated(size, alignment);
    if (!block) return nullptr;
    block->size = size;
    WriteTail(block);
    {
        const CHeapLock lock;
        if (Enter(block)) {
            block->seal = Seal(block);
            return Bytes(block);
        }
    }
    Free(block);
    return nullptr;
}

void Release(void* bytes) {
    if (!bytes) return;
    auto* block = reinterpret_cast<SBlock*>(static_cast<unsigned char*>(bytes) - kHeaderSize);
    bool whole = false;
    void (*handler)() = nullptr;
    {
        const CHeapLock lock;
        whole = IsWhole(block) && block->slot < heap.used &&
                heap.table[block->slot] == reinterpret_cast<std::uintptr_t>(block);
        if (whole) {
            heap.table[block->slot] = ((heap.freeSlot + 1) << 1) | 1;
            heap.freeSlot = block->slot;
            block->seal = kReleased;
        } else {
            heap.damaged = true;
            handler = heap.handler;
        }
    }
    // A damaged block's header cannot be trusted to free it: it is kept.
    if (!whole) {
        if (handler) handler();
        return;
    }
    Free(block);
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
    for (;;) {
        if (void* bytes = Allocate(size, alignment)) return bytes;
        const std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

}  // namespace

bool HeapIsWhole() {
    const CHeapLock lock;
    if (heap.damaged) return false;
    for (std::size_t slot = 0; slot < heap.used; ++slot)
        if (!(heap.table[slot] & 1) && !IsWhole(reinterpret_cast<SBlock*>(heap.table[slot]))) return false;
    return true;
}

void OnHeapDamage(void (*handler)()) {
    const CHeapLock lock;
    heap.handler = handler;
}

}  // namespace kove

// Every replaceable form of operator new and delete.

void* operator new(std::size_t size) {
    return kove::AllocateOrThrow(size, kove::kAlignment);
}
void* operator new[](std::size_t size) {
    return kove::AllocateOrThrow(size, kove::kAlignment);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return kove::Allocate(size, kove::kAlignment);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return kove::Allocate(size, kove::kAlignment);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return kove::AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return kove::AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return kove::Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return kove::Allocate(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* bytes) noexcept {
    kove::Release(bytes);
}
void operator delete[](void* bytes) noexcept {
    kove::Release(bytes);
}
void operator delete(void* bytes, std::size_t) noexcept {
    kove::Release(bytes);
}
void operator delete[](void* bytes, std::size_t) noexcept {
    kove::Release(bytes);
}
void operator delete(void* bytes, const std::nothrow_t&) noexcept {
    kove::Release(bytes);
}
void operator delete[](void* bytes, const std::nothrow_t&) noexcept {
    kove::Release(bytes);
}
void operator delete(void* bytes, std::align_val_t) noexcept {
    kove::Release(bytes);
}
void operator delete[](void* bytes, std::align_val_t) noexcept {
    kove::Release(bytes);
}
void operator delete(void* bytes, std::size_t, std::align_val_t) noexcept {
    kove::Release(bytes);
}
void operator delete[](void* bytes, std::size_t, std::align_val_t) noexcept {
    kove::Release(bytes);
}
void operator delete(void* bytes, std::align_val_t, const std::nothrow_t&) noexcept {
    kove::Release(bytes);
}
void operator delete[](void* bytes, std::align_val_t, const std::nothrow_t&) noexcept {
    kove::Release(bytes);
}
