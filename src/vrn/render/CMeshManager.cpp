/*
 * Hands out "Mesh" resources of the resource manager by file name and group, and builds the ones
 * that are not loaded yet. ImportMesh and LoadMesh both look the resource up through
 * GetMeshResource. When the mesh is not loaded, ImportMesh fills it through an importer from
 * MakeIImportMesh and LoadMesh calls CMesh::Load. On any failure the reference just obtained is
 * released, so a caller never holds a half-built mesh. RemoveMesh gives back a reference that
 * either call returned.
 */
#include "vrn/render/CMeshManager.h"

#include <iostream>
#include <memory>

#include "vrn/common/CFatalException.h"
#include "vrn/common/ResultCodes.h"
#include "vrn/render/CMesh.h"
#include "vrn/render/CResourceManager.h"
#include "vrn/render/IImportMesh.h"

namespace vrn {

namespace {

const char* const kMeshType = "Mesh";

}  // namespace

CMeshManager::CMeshManager(CResourceManager* resourceManager) : resourceManager_(resourceManager) {
    VRN_TRY
        if (!resourceManager) VRN_RAISE("Invalid parameter");
        // A type registered before stays as it is.
        resourceManager_->RegisterResourceType<CMesh>(kMeshType, "");
    VRN_CATCH("vrn::CMeshManager::CMeshManager")
}

CMeshManager::~CMeshManager() {
    VRN_TRY
        resourceManager_->RemoveResourceType(kMeshType, true);
    VRN_DTOR_CATCH("vrn::CMeshManager::~CMeshManager")
}

int CMeshManager::GetMeshResource(const std::string& fileName, unsigned group, CMesh** mesh) {
    IResource* resource = nullptr;
    try {
        resource = resourceManager_->GetResource(kMeshType, fileName, 0, group);
    } catch (const CErrorException& e) {
        // A construction that raised comes back as its error code, and *mesh is left untouched on
        // this path.
        return e.GetErrorCode();
    }
    *mesh = dynamic_cast<CMesh*>(resource);
    if (*mesh) return 0;
    // A resource under this name that is not a CMesh is given back, so the reference GetResource
    // took is not kept.
    if (resource) resourceManager_->ReleaseResource(resource);
    return result::kNotCreated;
}

int CMeshManager::ImportMesh(const std::string& fileName, unsigned group, IMesh** out) {
    VRN_TRY
        if (!out) VRN_RAISE("Invalid parameter");
        CMesh* mesh = nullptr;
        const int found = GetMeshResource(fileName, group, &mesh);
        if (found != 0) {
            if (found == result::kNotCreated) std::cout << "Can't find/load mesh: " << fileName << std::endl;
            return found;
        }
        // A mesh already loaded by an earlier call is handed out again without a new import.
        if (!mesh->IsLoaded()) {
            // Whatever happens, a mesh that did not load is given back and the
            // importer deleted.
            int r = 0;
            try {
                // The importer reads the path stored in the resource spec, not the name the caller
                // passed. The base MakeIImportMesh returns null, so there an unloaded mesh gives
                // kUnreadableFile.
                std::unique_ptr<IImportMesh> importer(
                    MakeIImportMesh(resourceManager_, mesh->GetResourceSpec()->fileName));
                r = importer ? mesh->Import(importer.get()) : result::kUnreadableFile;
            } catch (...) {
                resourceManager_->ReleaseResource(mesh);
                throw;
            }
            if (r != 0) {
                resourceManager_->ReleaseResource(mesh);
                return r;
            }
        }
        *out = mesh;
        return 0;
    VRN_CATCH("vrn::CMeshManager::ImportMesh")
}

int CMeshManager::LoadMesh(const std::string& fileName, unsigned group, IMesh** out) {
    VRN_TRY
        if (!out) VRN_RAISE("Invalid parameter");
        CMesh* mesh = nullptr;
        const int found = GetMeshResource(fileName, group, &mesh);
        if (found != 0) return found;
        // CMesh::Load raises for every file, so an unloaded mesh is released here and the
        // exception goes on to VRN_CATCH.
        if (!mesh->IsLoaded()) {
            try {
                mesh->Load(mesh->GetResourceSpec()->fileName);
            } catch (...) {
                resourceManager_->ReleaseResource(mesh);
                throw;
            }
        }
        *out = mesh;
        return 0;
    VRN_CATCH("vrn::CMeshManager::LoadMesh")
}

void CMeshManager::RemoveMesh(IMesh* mesh) {
    VRN_TRY
        auto* resource = dynamic_cast<CMesh*>(mesh);
        if (!resource) VRN_RAISE("Invalid parameter");
        resourceManager_->ReleaseResource(resource);
    VRN_CATCH("vrn::CMeshManager::RemoveMesh")
}

IImportMesh* CMeshManager::MakeIImportMesh(CResourceManager*, const std::string&) {
    return nullptr;
}

}  // namespace vrn
