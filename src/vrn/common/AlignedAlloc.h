#pragma once
// The 16-byte aligned allocator behind CAlignedMatrix4x4's arrays.

#include <cstddef>

namespace vrn {

// Returns a block of size bytes whose address is a multiple of alignment (a power
// of two). Throws std::bad_alloc when no memory is left and "Invalid parameter"
// for an alignment that is not a power of two.
void* AlignedNew(std::size_t size, std::size_t alignment);

// Frees a block from AlignedNew; null is allowed.
void AlignedDelete(void* block) noexcept;

}  // namespace vrn
