// The mesh resource: records copied from an importer, sorted into face blocks of
// one material each, with the material textures and one primitive (vertex and
// index sub-buffers, textures, draw call, render bucket) per face block. Every
// buffer and texture it makes is in the group of its resource key. It gives them
// back when it is destroyed or imported again: its sub-buffers are deleted without
// moving another mesh's, and its texture references are released, so a surface
// goes once no mesh uses a texture on it. Instances of the mesh must go first.
//
// After Import, in each sub-mesh: the faces are sorted by material; the blocks
// cover the faces and the vertex array in order without gaps; a face's indices
// are relative to its block's firstVertex; no vertex is shared between blocks and
// every vertex is used. A block holds at most kMaxBlockVertices vertices, so that
// 16-bit indices address all of them: a larger run of one material is split.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vrn/render/CResource.h"
#include "vrn/render/IMesh.h"
#include "vrn/render/SMaterial.h"
#include "vrn/render/SMeshNode.h"
#include "vrn/render/SPrimitive.h"
#include "vrn/render/SSubMesh.h"

namespace vrn {

class IRenderDevice;
class IBuffer;
class IBufferManager;
class ITextureManager;
class IRenderManager;
class IImportMesh;

class CMesh : public IMesh, public CResource {
public:
    // Vertices one face block can hold: what 16-bit indices address.
    static constexpr uint32_t kMaxBlockVertices = 65536;

    // Takes the device's buffer, texture and render managers (not owned). A null
    // device or a missing manager raises "Invalid parameter".
    CMesh(IRenderDevice* device, const SResourceSpec* spec);
    CMesh(IBufferManager* buffers, ITextureManager* textures, IRenderManager* renderer,
          const SResourceSpec* spec);
    // Gives back its sub-buffers and textures (ReleaseImport), then drops the records.
    ~CMesh() override;

    CMesh(const CMesh&) = delete;
    CMesh& operator=(const CMesh&) = delete;

    bool IsLoaded() const override { return loaded_; }
    bool IsAllocated() const override { return allocated_; }
    int GetNumTriangles() override;
    void BeginEnumTriangles() override;
    bool GetTriangle(CVector3* a, CVector3* b, CVector3* c) override;
    int GetNumVertices() override;
    void BeginEnumVertices() override;
    bool GetVertex(CVector3* position) override;
    int GetNumNodes() const override { return static_cast<int>(nodes_.size()); }
    const SMeshNode& GetNode(unsigned index) override;
    // Allocates every stream and texture surface of the primitives, then fills the
    // streams: vertices with their texture coordinates mapped into the texture
    // areas, 16-bit indices. A second call returns 0 at once. "Invalid data" (raised
    // before anything is locked) for a texture stage whose coordinate set the
    // layout lacks.
    int AllocateResources() override;
    // Raises "Mesh is not allocated" before AllocateResources.
    void Render(const CMatrix4x4* const* matrices) override;

    // Builds the mesh from an imported importer: 12 for a null or unimported one
    // (the mesh is then left as it was) or for records that do not hold together (a
    // face naming a vertex or material that is not there, a node that is not there);
    // else the code of the failing step. A mesh imported before first gives back all
    // it was built with (ReleaseImport) and is neither loaded nor allocated until the
    // new import succeeds. On any failure, exceptions included, the records are
    // dropped and the textures and sub-buffers made are given back again.
    int Import(IImportMesh* importer);
    // Gives back what an import made: the material textures (one reference each) and
    // the sub-buffers; the mesh is then neither loaded nor allocated. The records stay.
    void ReleaseImport();
    // Drops the CPU records (vertex bytes, nodes, sub-meshes, materials, primitives).
    void Unload();
    // Not supported: raise "Function unimplemented".
    void Load(const std::string& fileName);
    void Save(const std::string& fileName);
    int Clean() { return 0; }

    // The records, as built.
    const std::vector<SMeshNode>& GetNodes() const { return nodes_; }
    const std::vector<SSubMesh>& GetSubMeshes() const { return subMeshes_; }
    const std::vector<SMaterial>& GetMaterials() const { return materials_; }
    // One per face block, in sub-mesh and block order; instances copy them.
    const std::vector<SPrimitive>& GetPrimitives() const { return primitives_; }
    ITextureManager* GetTextureManager() const { return textureManager_; }
    IRenderManager* GetRenderManager() const { return renderManager_; }
    // The group of every buffer and texture of the mesh.
    unsigned GetGroup() const { return GetResourceSpec()->group; }

protected:
    // Gives sharable materials neighbouring indices, then sorts each sub-mesh's
    // faces by material.
    void GroupSharableFaces();
    // Splits each sub-mesh's faces into blocks and gives each block its own
    // compact vertex range. Raises "Empty face list" for a sub-mesh without faces.
    void CreateFaceBlocks();
    int CreateMaterialTextures();
    void ReleaseMaterialTextures();
    int CreatePrimitives();
    // Maps the texture coordinates of count vertices into the areas of the
    // material's textures.
    void AdjustUVs(const SMaterial& material, const std::vector<SMeshDataType>& layout, unsigned count,
                   unsigned char* vertices);

private:
    // Byte offset in a vertex of the texture coordinates stage `stage` of the
    // material reads; raises "Invalid data" when the layout has no such element
    // or the stage has no texture.
    static unsigned UVOffset(const SMaterial& material, unsigned stage,
                             const std::vector<SMeshDataType>& layout);
    // 0, or 12 when a face names a vertex or material that is not there or a
    // sub-mesh names a node that is not there.
    int CheckRecords() const;
    int ImportRecords(IImportMesh* importer);
    // Writes one block's primitive's vertices and indices.
    void FillPrimitive(const SSubMesh& subMesh, const SMeshFaceBlock& block, const SPrimitive& primitive);

    IBufferManager* bufferManager_;
    ITextureManager* textureManager_;
    IRenderManager* renderManager_;
    bool loaded_ = false;
    bool allocated_ = false;
    std::vector<SMeshNode> nodes_;
    std::vector<SSubMesh> subMeshes_;
    std::vector<SMaterial> materials_;
    std::vector<SPrimitive> primitives_;
    // Every sub-buffer made by the last import, also those of a primitive not finished.
    std::vector<IBuffer*> buffers_;
    // Enumeration cursors: sub-mesh, block within it, face or vertex within it.
    size_t triSubMesh_ = 0;
    size_t triBlock_ = 0;
    uint32_t triFace_ = 0;
    size_t vertSubMesh_ = 0;
    uint32_t vertIndex_ = 0;
};

}  // namespace vrn
