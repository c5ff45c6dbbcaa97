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
    SBlock* prev;  // the live blocks, newest first
    SBlock* next;
    std::size_t size;     // bytes asked for
    std::size_t lead;     // bytes from the start of the allocation to the header
    std::uintptr_t kind;  // EKind
    std::uint64_t seal;   // Seal(): changes when any field above does
};

enum EKind : std::uintptr_t { kAllocated = 0x6d616c6cu, kMapped = 0x6d6d6170u };

// Blocks handed out are aligned to this, as malloc's are.
constexpr std::size_t kAlignment = 16;
constexpr std::size_t kHeaderSize = 48;
static_assert(sizeof(SBlock) <= kHeaderSize && kHeaderSize % kAlignment == 0);
// Guard bytes after an allocated block.
constexpr std::size_t kTailSize = 16;
// Blocks at least this large are mapped, ending at inaccessible pages.
constexpr std::size_t kMapFrom = std::size_t(64) << 10;
// The inaccessible pages after a mapped block: a sixteenth of it, at most this.
constexpr std::size_t kMaxGuard = std::size_t(1) << 20;
// A seal that no block has: the header of a block released.
constexpr std::uint64_t kReleased = 0;

std::atomic_flag lock_ = ATOMIC_FLAG_INIT;
SBlock* newest_ = nullptr;
bool damaged_ = false;
void (*handler_)() = nullptr;

class CHeapLock {
public:
    CHeapLock() {
        while (lock_.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~CHeapLock() { lock_.clear(std::memory_order_release); }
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
    h = Mix(h, reinterpret_cast<std::uintptr_t>(block->prev));
    h = Mix(h, reinterpret_cast<std::uintptr_t>(block->next));
    h = Mix(h, block->size);
    h = Mix(h, block->lead);
    h = Mix(h, block->kind);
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

// The guard byte at the offset past the block's end: they differ with the block's place
// and size, so bytes copied from another block do not pass for them.
unsigned char TailByte(const SBlock* block, std::size_t at) {
    const std::uint64_t h = Mix(reinterpret_cast<std::uintptr_t>(block), block->size + (at >> 3));
    return static_cast<unsigned char>(h >> (8 * (at & 7)));
}

void WriteTail(SBlock* block) {
    unsigned char* tail = Bytes(block) + block->size;
    for (std::size_t i = 0; i < TailSize(block); ++i)
        tail[i] = TailByte(block, i);
}

bool TailIsWhole(SBlock* block) {
    const unsigned char* tail = Bytes(block) + block->size;
    for (std::size_t i = 0; i < TailSize(block); ++i)
        if (tail[i] != TailByte(block, i)) return false;
    return true;
}

bool IsWhole(SBlock* block) {
    return block->seal == Seal(block) && TailIsWhole(block);
}

// Sets a neighbour's link and seals it again; its old seal must hold, or the damage it
// showed would be hidden.
void Link(SBlock* block, SBlock* SBlock::*link, SBlock* to) {
    if (!block) return;
    if (block->seal != Seal(block)) damaged_ = true;
    block->*link = to;
    block->seal = Seal(block);
}

// The pages of a mapped block of that size: its header and bytes, then its guard.
struct SMapping {
    std::size_t used;
    std::size_t guard;
};

// The bytes of a mapped block of that size before its guard pages, from its header.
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
    block->lead = lead;
    block->kind = kMapped;
    return block;
}

SBlock* Allocated(std::size_t size, std::size_t alignment) {
    const std::size_t extra = alignment > kAlignment ? alignment : 0;
    if (size > SIZE_MAX - kHeaderSize - kTailSize - extra) return nullptr;
    auto* start = static_cast<unsigned char*>(std::malloc(kHeaderSize + size + kTailSize + extra));
    if (!start) return nullptr;
    std::size_t lead = 0;
    if (extra) {
        const auto bytes = reinterpret_cast<std::uintptr_t>(start) + kHeaderSize;
        lead = RoundUp(bytes, alignment) - bytes;
    }
    auto* block = reinterpret_cast<SBlock*>(start + lead);
    block->lead = lead;
    block->kind = kAllocated;
    return block;
}

void* Allocate(std::size_t size, std::size_t alignment) {
    SBlock* block = nullptr;
    if (size >= kMapFrom && alignment <= kAlignment && size < SIZE_MAX / 2) block = Map(size);
    if (!block) block = Allocated(size, alignment);
    if (!block) return nullptr;
    block->size = size;
    WriteTail(block);
    const CHeapLock lock;
    block->prev = nullptr;
    block->next = newest_;
    Link(newest_, &SBlock::prev, block);
    newest_ = block;
    block->seal = Seal(block);
    return Bytes(block);
}

void Unlink(SBlock* block) {
    if (block->prev)
        Link(block->prev, &SBlock::next, block->next);
    else
        newest_ = block->next;
    Link(block->next, &SBlock::prev, block->prev);
    block->seal = kReleased;
}

void Release(void* bytes) {
    if (!bytes) return;
    auto* block = reinterpret_cast<SBlock*>(static_cast<unsigned char*>(bytes) - kHeaderSize);
    bool whole = false, damaged = false;
    void (*handler)() = nullptr;
    {
        const CHeapLock lock;
        whole = IsWhole(block);
        if (whole) Unlink(block);
        damaged_ = damaged_ || !whole;
        damaged = damaged_;
        handler = handler_;
    }
    if (damaged && handler) handler();
    // A damaged block's header cannot be trusted to free it: it is kept.
    if (!whole) return;
    unsigned char* start = reinterpret_cast<unsigned char*>(block) - block->lead;
    if (block->kind == kMapped) {
        const SMapping mapping = MappingOf(block->size);
        munmap(start, mapping.used + mapping.guard);
    } else {
        std::free(start);
    }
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
    if (damaged_) return false;
    for (SBlock* block = newest_; block; block = block->next)
        if (!IsWhole(block)) return false;
    return true;
}

void OnHeapDamage(void (*handler)()) {
    const CHeapLock lock;
    handler_ = handler;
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
