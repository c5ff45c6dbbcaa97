// The mesh manager of the Direct3D-flavoured device: meshes come from .x files.
#pragma once

#include "vrn/render/CMeshManager.h"

namespace vrn {

class CMeshManagerDX : public CMeshManager {
public:
    explicit CMeshManagerDX(CResourceManager* resourceManager);

    // A .x importer that has imported the file; null for a file that is not an
    // .x file or that does not import.
    IImportMesh* MakeIImportMesh(CResourceManager* resourceManager, const std::string& filePath) override;
};

}  // namespace vrn
