/*
 * Implements a drawable copy of a loaded mesh. Init takes the mesh's node hierarchy (local
 * matrices and parent indices) and its primitives, checks them, and allocates an aligned block for
 * the absolute node matrices. Render composes the instance's absolute matrix and walks the nodes
 * in order, so each parent is done before its children, then hands every primitive with the node
 * block to its render buckets. SetSkin swaps the first texture of one material's primitives for a
 * texture loaded from a file and rebinds their buckets, and the destructor releases those textures
 * through the mesh's texture manager.
 */
#include "vrn/engine/CInstance.h"

#include <string>

#include "vrn/common/CFatalException.h"
#include "vrn/render/CMesh.h"
#include "vrn/render/CRenderBucket.h"
#include "vrn/render/IRenderManager.h"
#include "vrn/render/ITexture.h"
#include "vrn/render/ITextureManager.h"
#include "vrn/render/ITextureSurface.h"

namespace vrn {

CInstance::CInstance(IMesh* mesh) {
    VRN_TRY
        Init(mesh);
        // Without a matrix the instance takes the root node's local matrix as its own, so Init has
        // to fill nodeMatrices_ first.
        matrix_ = nodeMatrices_[0];
    VRN_CATCH("vrn::CInstance::CInstance")
}

CInstance::CInstance(IMesh* mesh, const CMatrix4x4& matrix) try : CPositionNode(matrix) { Init(mesh); }
VRN_CATCH_HANDLERS("vrn::CInstance::CInstance")

CInstance::CInstance(IMesh* mesh, const CVector3& position, const CVector3& angles, int rotationOrder,
                     const CVector3& scale) try
    : CPositionNode(position, angles, rotationOrder, scale) {
    Init(mesh);
}
VRN_CATCH_HANDLERS("vrn::CInstance::CInstance")

CInstance::~CInstance() {
    // Each skin was created by SetSkin through this same texture manager and is released once per
    // entry.
    VRN_TRY
        for (ITexture* skin : skins_)
            mesh_->GetTextureManager()->ReleaseTexture(skin);
    VRN_DTOR_CATCH("vrn::CInstance::~CInstance")
}

void CInstance::Init(IMesh* mesh) {
    // Only a CMesh is accepted: any other IMesh casts to null and is refused.
    mesh_ = dynamic_cast<CMesh*>(mesh);
    if (!mesh_ || !mesh_->IsLoaded() || mesh_->GetNumNodes() <= 0) VRN_RAISE("Invalid parameter");
    // Its buffers hold nothing to draw yet: refused as the mesh's own Render refuses it.
    if (!mesh_->IsAllocated()) VRN_RAISE("Mesh is not allocated");
    // The count is known to be positive after the check above, so the cast cannot wrap.
    numNodes_ = static_cast<unsigned>(mesh_->GetNumNodes());
    nodeMatrices_.resize(numNodes_);
    parents_.resize(numNodes_);
    for (unsigned i = 0; i < numNodes_; ++i) {
        const SMeshNode& node = mesh_->GetNode(i);
        nodeMatrices_[i] = node.localMatrix;
        // Parents come first; the mesh keeps its nodes that way, and a node that
        // broke it would be composed from an unset matrix.
        if (i > 0 && (node.parent < 0 || static_cast<unsigned>(node.parent) >= i)) VRN_RAISE("Invalid data");
        // Node 0 is the root and gets 0 as a placeholder parent; UpdateAbsNodeMatrices never reads
        // it.
        parents_[i] = i > 0 ? static_cast<unsigned>(node.parent) : 0;
    }
    primitives_ = mesh_->GetPrimitives();
    // The buckets read each primitive's node matrix from the block: never past its
    // end. Nothing changes a primitive's node afterwards, so Render need not check.
    for (const SPrimitive& p : primitives_)
        if (p.drawCall.node >= numNodes_) VRN_RAISE("Invalid data");
    // One aligned matrix per node. absNodeMatrices_ points at the start of the block, and its
    // address is what Render gives the buckets.
    absBlock_.reset(new CAlignedMatrix4x4[numNodes_]);
    absNodeMatrices_ = absBlock_.get();
}

IMesh* CInstance::GetMesh() {
    return mesh_;
}

CPositionMatrix& CInstance::NodeMatrix(unsigned node) {
    VRN_TRY
        if (node >= numNodes_) VRN_RAISE("Invalid parameter");
        return nodeMatrices_[node];
    VRN_CATCH("vrn::CInstance::NodeMatrix")
}

const CPositionMatrix& CInstance::NodeMatrix(unsigned node) const {
    VRN_TRY
        if (node >= numNodes_) VRN_RAISE("Invalid parameter");
        return nodeMatrices_[node];
    VRN_CATCH("vrn::CInstance::NodeMatrix")
}

CMatrix4x4 CInstance::AbsNodeMatrix(unsigned node) {
    VRN_TRY
        if (node >= numNodes_) VRN_RAISE("Invalid parameter");
        // Returns the block as of the last Render; nothing is recomputed here.
        return absBlock_[node];
    VRN_CATCH("vrn::CInstance::AbsNodeMatrix")
}

void CInstance::UpdateAbsNodeMatrices() {
    VRN_TRY
        CAlignedMatrix4x4* abs = absBlock_.get();
        // The root takes the instance's absolute matrix directly, so its local matrix counts only
        // where the first constructor copied it into matrix_.
        abs[0] = absMatrix_;
        for (unsigned i = 1; i < numNodes_; ++i)
            abs[i] = abs[parents_[i]] * nodeMatrices_[i];
    VRN_CATCH("vrn::CInstance::UpdateAbsNodeMatrices")
}

void CInstance::Render(const CMatrix4x4& parentAbsMatrix) {
    VRN_TRY
        absMatrix_ = parentAbsMatrix * matrix_;
        // Has to follow the absMatrix_ update, since node 0 is copied from it.
        UpdateAbsNodeMatrices();
        // Init has checked every primitive's node against the block.
        for (const SPrimitive& p : primitives_)
            for (CRenderBucket* bucket : p.buckets)
                bucket->AddPrimitive(&absNodeMatrices_, &p.drawCall);
        RenderChildren();
    VRN_CATCH("vrn::CInstance::Render")
}

void CInstance::SetSkin(const char* textureFile, unsigned material) {
    VRN_TRY
        if (!textureFile) VRN_RAISE("Invalid parameter");
        ITexture* texture = nullptr;
        for (SPrimitive& p : primitives_) {
            // Only primitives of the given material that already use a texture are changed.
            if (p.material != material || p.data.numTextures == 0) continue;
            // The texture is created once, at the first matching primitive, and shared by the
            // rest.
            if (!texture) {
                // Room is reserved first, so the push_back after creation does not reallocate and
                // the new texture is recorded.
                skins_.reserve(skins_.size() + 1);
                const int r =
                    mesh_->GetTextureManager()->CreateTexture(0, textureFile, mesh_->GetGroup(), &texture);
                // A failed or rejected creation returns quietly; no primitive has been touched yet
                // at that point.
                if (!FormatAccepted(r) || !texture) return;
                skins_.push_back(texture);
                ITextureSurface* surface = texture->GetSurface();
                // The surface is allocated here if it is not allocated already.
                if (!surface->IsAllocated()) surface->AllocateResources();
            }
            p.data.textures[0] = texture->GetSurface();
            // The old buckets are dropped because a bucket is chosen from the material state and
            // the primitive data, which now names another texture.
            p.buckets.clear();
            CRenderBucket* bucket = nullptr;
            const SMaterial& m = mesh_->GetMaterials()[p.material];
            // A nonzero result returns at once, leaving this primitive without a bucket and the
            // later ones unchanged.
            if (mesh_->GetRenderManager()->GetRenderBucket(m.state, p.data, &bucket) != 0) return;
            p.buckets.push_back(bucket);
        }
    VRN_CATCH("vrn::CInstance::SetSkin")
}

}  // namespace vrn
