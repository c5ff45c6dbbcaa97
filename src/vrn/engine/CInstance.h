// The instance of a loaded CMesh (see IInstance). Its absolute node matrices lie
// in one 16-byte aligned block whose address the render buckets are given, so
// they read the matrices as they are when the frame is drawn.
#pragma once

#include <memory>
#include <vector>

#include "vrn/engine/CPositionNode.h"
#include "vrn/engine/IInstance.h"
#include "vrn/render/SPrimitive.h"

namespace vrn {

class CMesh;
class ITexture;

class CInstance : public IInstance, public CPositionNode {
public:
    // The local matrix is the mesh's root node matrix. A null mesh, a mesh that is
    // not a CMesh, one not loaded, or one without nodes raises "Invalid parameter";
    // a mesh loaded but not allocated raises "Mesh is not allocated", as its Render
    // does; a primitive drawn with a node the mesh does not have raises "Invalid data".
    explicit CInstance(IMesh* mesh);
    // The local matrix is the given one; the root node's own matrix is not applied.
    CInstance(IMesh* mesh, const CMatrix4x4& matrix);
    CInstance(IMesh* mesh, const CVector3& position, const CVector3& angles, int rotationOrder,
              const CVector3& scale);
    // Gives back the textures SetSkin made (one reference each). The mesh must
    // still be there.
    ~CInstance() override;

    IMesh* GetMesh() override;
    CPositionMatrix& NodeMatrix(unsigned node) override;
    const CPositionMatrix& NodeMatrix(unsigned node) const override;
    CMatrix4x4 AbsNodeMatrix(unsigned node) override;
    void UpdateAbsNodeMatrices() override;
    void SetSkin(const char* textureFile, unsigned material) override;

    // Absolute matrix, absolute node matrices, every primitive queued, then the children.
    void Render(const CMatrix4x4& parentAbsMatrix) override;

    // The instance's own primitives.
    const std::vector<SPrimitive>& GetPrimitives() const { return primitives_; }

private:
    void Init(IMesh* mesh);

    CMesh* mesh_ = nullptr;
    unsigned numNodes_ = 0;
    std::vector<CPositionMatrix> nodeMatrices_;
    std::vector<unsigned> parents_;                  // parent index of each mesh node
    std::unique_ptr<CAlignedMatrix4x4[]> absBlock_;  // numNodes_ matrices, 16-byte aligned
    const CMatrix4x4* absNodeMatrices_ = nullptr;    // the same block, as the buckets read it
    std::vector<SPrimitive> primitives_;
    std::vector<ITexture*> skins_;  // one reference per texture SetSkin made
};

}  // namespace vrn
