#pragma once
// A CMatrix4x4 whose arrays come from the 16-byte aligned allocator.

#include <cstddef>

#include "vrn/common/AlignedAlloc.h"
#include "vrn/common/CMatrix4x4.h"

namespace vrn {

class CAlignedMatrix4x4 : public CMatrix4x4 {
public:
    CAlignedMatrix4x4() = default;  // elements unset
    CAlignedMatrix4x4(const CMatrix4x4& m) : CMatrix4x4(m) {}
    CAlignedMatrix4x4& operator=(const CMatrix4x4& m) {
        CMatrix4x4::operator=(m);
        return *this;
    }

    // Array allocation: the block is 16-byte aligned.
    static void* operator new[](std::size_t size) { return AlignedNew(size, 16); }
    static void operator delete[](void* block) noexcept { AlignedDelete(block); }
};

static_assert(sizeof(CAlignedMatrix4x4) == sizeof(CMatrix4x4));

}  // namespace vrn
