#pragma once
// What a mesh asks of an importer: one ImportFile, then the node, sub-mesh and
// material records.

#include "vrn/render/SMaterial.h"
#include "vrn/render/SMeshNode.h"
#include "vrn/render/SSubMesh.h"

#include <string>

namespace vrn {

class IImportMesh {
public:
    virtual ~IImportMesh() = default;
    virtual bool IsImported() = 0;
    virtual int ImportFile(const std::string& path) = 0;
    virtual int GetNumNodes() = 0;
    virtual void GetNode(unsigned index, SMeshNode& out) = 0;
    virtual int GetNumSubMeshes() = 0;
    // Fills out, its vertex bytes included: 0, or 22 when they cannot be allocated.
    virtual int GetSubMesh(unsigned index, SSubMesh& out) = 0;
    virtual int GetNumMaterials() = 0;
    virtual void GetMaterial(unsigned index, SMaterial& out) = 0;
};

}  // namespace vrn
