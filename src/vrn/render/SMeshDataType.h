// Vertex and index layouts: an ordered list of elements, each an element type
// (a fixed-size scalar or vector format) and a usage (what the element means).
// Element i of a vertex lies at the sum of the sizes of elements 0 to i-1; a
// vertex's size is the sum of all sizes (no padding, no alignment).
#pragma once

#include <vector>

namespace vrn {

// Element types. Types 0 to 40 come in groups of four: one component kind with
// 1, 2, 3 and 4 components. "N" kinds are normalised.
enum EMeshDataElementType : int {
    kTypeFloat1 = 0,
    kTypeFloat2,
    kTypeFloat3,
    kTypeFloat4,
    kTypeHalf1,
    kTypeHalf2,
    kTypeHalf3,
    kTypeHalf4,
    kTypeByte1,
    kTypeByte2,
    kTypeByte3,
    kTypeByte4,
    kTypeUByte1,
    kTypeUByte2,
    kTypeUByte3,
    kTypeUByte4,
    kTypeColour,  // packed 32-bit colour: blue, green, red, alpha bytes
    kTypeByteN1,
    kTypeByteN2,
    kTypeByteN3,
    kTypeByteN4,
    kTypeUByteN1,
    kTypeUByteN2,
    kTypeUByteN3,
    kTypeUByteN4,
    kTypeShort1,
    kTypeShort2,
    kTypeShort3,
    kTypeShort4,
    kTypeUShort1,
    kTypeUShort2,
    kTypeUShort3,
    kTypeUShort4,  // kTypeUShort1: 16-bit indices
    kTypeShortN1,
    kTypeShortN2,
    kTypeShortN3,
    kTypeShortN4,
    kTypeUShortN1,
    kTypeUShortN2,
    kTypeUShortN3,
    kTypeUShortN4,
    kTypeUDec3,    // three unsigned 10-bit integers in 32 bits
    kTypeDec3N,    // three signed normalised 10-bit values in 32 bits
    kTypeWord,     // 32-bit word, the element of generalised vertex layouts
    kTypeUInt,     // 32-bit unsigned integer (32-bit indices)
    kTypeOneByte,  // one byte
};
constexpr int kNumMeshDataTypes = 46;

// Element usages.
enum EMeshDataUsage : int {
    kUsagePosition = 0,
    kUsagePosition2,  // position, second kind
    kUsageTransformedPosition,
    kUsagePositionW,  // position with w
    kUsageBlendWeights,
    kUsageBlendIndices,
    kUsageNormal,
    kUsageTangent,
    kUsageBinormal,
    kUsageTexCoord,
    kUsageDiffuse,    // colour 0
    kUsageSpecular,   // colour 1
    kUsageTexCoord2,  // texture coordinates, second kind
    kUsagePointSize,
    kUsageIndex,      // index buffers only
    kUsageTexCoord3,  // texture coordinates, third kind
    kUsageUnused,     // bytes skipped
    kUsageGeneric,    // generic data of generalised vertex layouts
};
constexpr int kNumMeshDataUsages = 18;

struct SMeshDataType {
    SMeshDataType() = default;
    SMeshDataType(int elementType, int elementUsage) : type(elementType), usage(elementUsage) {}

    int type = 0;   // 0 to 45
    int usage = 0;  // 0 to 17
};

inline bool operator==(const SMeshDataType& a, const SMeshDataType& b) {
    return a.type == b.type && a.usage == b.usage;
}

// Size in bytes of the element's type; a type outside 0 to 45 raises "Invalid parameter".
int MeshDataTypeSize(const SMeshDataType& element);

// Sum of the sizes of all elements; 0 for an empty layout.
int MeshDataStructSize(const std::vector<SMeshDataType>& layout);

// Finds the (n+1)-th element of the usage (n counts from 0). Returns 0 and writes
// its type and its position in the layout to the non-null outputs; else 2 (not
// found) with the outputs unchanged.
int FindMeshDataStructElt(const std::vector<SMeshDataType>& layout, const int& usage, int* type, int* index,
                          unsigned n);

}  // namespace vrn
