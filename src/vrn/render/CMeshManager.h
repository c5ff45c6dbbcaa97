// The mesh manager independent of file formats: it registers the resource type
// "Mesh" (no default extension) and builds meshes through the importer that
// MakeIImportMesh makes for a file. The base makes none.
#pragma once

#include "vrn/render/IMeshManager.h"

namespace vrn {

class CMesh;
class CResourceManager;
class IImportMesh;

class CMeshManager : public IMeshManager {
public:
    // The resource manager is not owned and must outlive the manager; null raises
    // "Invalid parameter".
    explicit CMeshManager(CResourceManager* resourceManager);
    // Removes the type "Mesh", deleting every mesh still held.
    ~CMeshManager() override;

    CMeshManager(const CMeshManager&) = delete;
    CMeshManager& operator=(const CMeshManager&) = delete;

    int LoadMesh(const std::string& fileName, unsigned group, IMesh** out) override;
    int ImportMesh(const std::string& fileName, unsigned group, IMesh** out) override;
    void RemoveMesh(IMesh* mesh) override;

    // A new importer that has read the file (the caller owns it), or null.
    virtual IImportMesh* MakeIImportMesh(CResourceManager* resourceManager, const std::string& filePath);

protected:
    CResourceManager* resourceManager_;

private:
    // The "Mesh" resource of the file and group, loaded or not: 0 with *mesh set, the
    // code a failed construction raised, or 31 when there is none.
    int GetMeshResource(const std::string& fileName, unsigned group, CMesh** mesh);
};

}  // namespace vrn
