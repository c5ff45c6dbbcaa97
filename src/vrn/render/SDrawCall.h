// One draw of a primitive (36 bytes, no pointers).
#pragma once

#include <type_traits>

namespace vrn {

struct SDrawCall {
    int type;              // 0 triangle strip, 1 triangle list
    int baseVertex;        // first vertex within the vertex stream (indexed: base vertex index)
    unsigned minIndex;     // lowest vertex index used; non-indexed draws start at baseVertex + minIndex
    unsigned numVertices;  // vertex count
    unsigned startIndex;   // first index within the index stream
    unsigned indexOffset;  // added to startIndex
    unsigned numIndices;   // index count; 0 means a non-indexed draw
    unsigned node;         // mesh node whose absolute matrix is the world matrix
    int reserved;          // set to 1 by the mesh; read by nothing
};

static_assert(sizeof(SDrawCall) == 36, "a draw call is nine 4-byte fields");
static_assert(std::is_trivially_copyable_v<SDrawCall>);

}  // namespace vrn
