#include "vrn/common/AlignedAlloc.h"

#include <cstdlib>
#include <new>

#include "vrn/common/CFatalException.h"

namespace vrn {

void* AlignedNew(std::size_t size, std::size_t alignment) {
    VRN_TRY
        if (alignment == 0 || (alignment & (alignment - 1)) != 0) VRN_RAISE("Invalid parameter");
    VRN_CATCH("vrn::AlignedNew")
    // posix_memalign wants at least the alignment of a pointer; a stricter one still
    // satisfies the smaller request.
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    void* block = nullptr;
    if (posix_memalign(&block, alignment, size == 0 ? 1 : size) != 0) throw std::bad_alloc();
    return block;
}

void AlignedDelete(void* block) noexcept {
    std::free(block);
}

}  // namespace vrn
