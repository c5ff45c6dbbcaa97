// A primitive of a mesh: a run of triangles with one material and one set of
// vertex, index and texture resources, and the buckets that draw it. The mesh
// builds it; each instance keeps a copy.
#pragma once

#include <vector>

#include "vrn/render/SDrawCall.h"
#include "vrn/render/SRenderData.h"

namespace vrn {

class CRenderBucket;

struct SPrimitive {
    std::vector<CRenderBucket*> buckets;  // the buckets that draw it (not owned)
    unsigned material;                    // index of the mesh material
    SRenderData data;                     // its streams and textures
    SDrawCall drawCall;                   // its draw
};

}  // namespace vrn
