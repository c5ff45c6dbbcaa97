#include "vrn/render/SMeshDataType.h"

#include "vrn/common/CFatalException.h"
#include "vrn/common/ResultCodes.h"

namespace vrn {

namespace {

// Bytes per element type, indexed by the type.
constexpr int kTypeSizes[kNumMeshDataTypes] = {
    4, 8, 12, 16,  // float
    2, 4, 6,  8,   // 16-bit float
    1, 2, 3,  4,   // 8-bit signed
    1, 2, 3,  4,   // 8-bit unsigned
    4,             // packed colour
    1, 2, 3,  4,   // 8-bit signed normalised
    1, 2, 3,  4,   // 8-bit unsigned normalised
    2, 4, 6,  8,   // 16-bit signed
    2, 4, 6,  8,   // 16-bit unsigned
    2, 4, 6,  8,   // 16-bit signed normalised
    2, 4, 6,  8,   // 16-bit unsigned normalised
    4, 4,          // packed 10-bit triples
    4, 4, 1,       // word, 32-bit unsigned, byte
};

}  // namespace

int MeshDataTypeSize(const SMeshDataType& element) {
    VRN_TRY
        if (element.type < 0 || element.type >= kNumMeshDataTypes) VRN_RAISE("Invalid parameter");
        return kTypeSizes[element.type];
    VRN_CATCH("vrn::MeshDataTypeSize")
}

int MeshDataStructSize(const std::vector<SMeshDataType>& layout) {
    VRN_TRY
        int size = 0;
        for (const auto& element : layout)
            size += MeshDataTypeSize(element);
        return size;
    VRN_CATCH("vrn::MeshDataStructSize")
}

int FindMeshDataStructElt(const std::vector<SMeshDataType>& layout, const int& usage, int* type, int* index,
                          unsigned n) {
    VRN_TRY
        unsigned seen = 0;
        for (std::size_t i = 0; i < layout.size(); ++i) {
            if (layout[i].usage != usage) continue;
            if (seen++ != n) continue;
            if (type) *type = layout[i].type;
            if (index) *index = static_cast<int>(i);
            return result::kSuccess;
        }
        return result::kNotFound;
    VRN_CATCH("vrn::FindMeshDataStructElt")
}

}  // namespace vrn
