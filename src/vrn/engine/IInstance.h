// An instance: one placed copy of a loaded mesh in the scene. It is a position
// node with its own local matrix per mesh node, its own absolute node matrices
// (the world matrices its primitives are drawn with) and its own copy of the
// mesh's primitives, so that it can wear another texture without changing the
// mesh or the other instances. Rendering it queues every primitive into its
// buckets; there is no visibility test.
#pragma once

#include "vrn/engine/IPositionNode.h"

namespace vrn {

class IMesh;

class IInstance : public virtual IPositionNode {
public:
    virtual IMesh* GetMesh() = 0;
    // The local matrix of a mesh node, relative to its parent node; a node not
    // below the node count raises "Invalid parameter".
    virtual CPositionMatrix& NodeMatrix(unsigned node) = 0;
    virtual const CPositionMatrix& NodeMatrix(unsigned node) const = 0;
    // The node's absolute matrix as of the last render (unset before it); a node
    // not below the node count raises "Invalid parameter".
    virtual CMatrix4x4 AbsNodeMatrix(unsigned node) = 0;
    // Node 0 gets the instance's absolute matrix, every other node its parent's
    // absolute matrix times its own local matrix.
    virtual void UpdateAbsNodeMatrices() = 0;
    // Draws the instance's primitives of a material with the texture of another
    // file. A file that cannot be loaded, or a material no textured primitive uses,
    // changes nothing. A null file raises "Invalid parameter".
    virtual void SetSkin(const char* textureFile, unsigned material) = 0;
};

}  // namespace vrn
