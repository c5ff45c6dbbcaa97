#include "vrn/render/dx/CMeshManagerDX.h"

#include <memory>

#include "vrn/common/CFatalException.h"
#include "vrn/render/dx/CImportXFile.h"

namespace vrn {

CMeshManagerDX::CMeshManagerDX(CResourceManager* resourceManager) : CMeshManager(resourceManager) {}

IImportMesh* CMeshManagerDX::MakeIImportMesh(CResourceManager* resourceManager, const std::string& filePath) {
    VRN_TRY
        // ImportFile refuses a file that is not an .x file before reading any of it.
        auto importer = std::make_unique<CImportXFile>(resourceManager);
        if (importer->ImportFile(filePath) == 0) return importer.release();
        return CMeshManager::MakeIImportMesh(resourceManager, filePath);
    VRN_CATCH("vrn::CMeshManagerDX::MakeIImportMesh")
}

}  // namespace vrn
