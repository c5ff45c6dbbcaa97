// A mesh: the renderer's drawable model, built once from an importer's records
// and then turned into GPU data that instances draw.
//
// Contract:
// - A mesh is loaded once Import has completed and allocated once
//   AllocateResources has completed; Render needs an allocated mesh.
// - The triangle and vertex enumerations walk every sub-mesh in order; each
//   Begin call restarts its cursor, and the Get call answers false at the end.
// - Node indices run from 0 to GetNumNodes() - 1; node 0 is the root and every
//   other node's parent has a smaller index.
// - Result codes: 0 for success, else the code of the step that failed.
#pragma once

#include "vrn/common/CMatrix4x4.h"
#include "vrn/common/CVector3.h"
#include "vrn/render/SMeshNode.h"

namespace vrn {

class IMesh {
public:
    virtual ~IMesh() = default;

    virtual bool IsLoaded() const = 0;
    virtual bool IsAllocated() const = 0;

    // Faces over all sub-meshes.
    virtual int GetNumTriangles() = 0;
    virtual void BeginEnumTriangles() = 0;
    // The next triangle's three vertex positions; false at the end.
    virtual bool GetTriangle(CVector3* a, CVector3* b, CVector3* c) = 0;
    // Vertices over all sub-meshes.
    virtual int GetNumVertices() = 0;
    virtual void BeginEnumVertices() = 0;
    // The next vertex position; false at the end.
    virtual bool GetVertex(CVector3* position) = 0;

    virtual int GetNumNodes() const = 0;
    // Raises "Invalid parameter" for an index not below the node count.
    virtual const SMeshNode& GetNode(unsigned index) = 0;

    // Creates the GPU resources and fills them: 0 or the first failure's code.
    virtual int AllocateResources() = 0;
    // Queues every primitive into its buckets with the matrix array whose address is given.
    virtual void Render(const CMatrix4x4* const* matrices) = 0;
};

}  // namespace vrn
