#pragma once
// One sub-mesh as handed out by an importer: interleaved vertex bytes and a
// triangle list whose faces name global materials.

#include "vrn/render/SMeshDataType.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vrn {

struct SMeshFace {
    uint32_t index[3] = {0, 0, 0};  // vertex indices into the sub-mesh's vertices
    uint32_t material = 0;          // index into the global material list
};

// A run of faces of a sub-mesh sharing one material, with its own vertex range.
struct SMeshFaceBlock {
    uint32_t material = 0;
    uint32_t firstFace = 0;
    uint32_t numFaces = 0;
    uint32_t firstVertex = 0;
    uint32_t numVertices = 0;
};

struct SSubMesh {
    unsigned node = 0;
    std::vector<SMeshDataType> layout;
    unsigned numVertices = 0;
    // numVertices x layout size bytes, owned by the record (which is moved, never copied)
    std::unique_ptr<unsigned char[]> vertexData;
    int primitiveType = 1;  // 0 triangle strip, 1 triangle list
    std::vector<SMeshFace> faces;
    std::vector<SMeshFaceBlock> blocks;
};

}  // namespace vrn
