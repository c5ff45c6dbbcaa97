// A placement of a mesh in the scene (see ISceneNode for placement). The mesh owns it.
#pragma once

#include <string>

#include "kove/ISceneNode.h"

namespace kove {

class IMesh;

class IModel : public virtual ISceneNode {
public:
    // The mesh this model was made from.
    virtual IMesh* GetMesh() = 0;
    // One sub-node per node of the mesh.
    virtual int GetNumNodes() = 0;
    // Null for an index outside 0 .. GetNumNodes() - 1.
    virtual ISceneNode* GetNode(int index) = 0;
    virtual void SetLighting(bool on) = 0;
    // Replaces the model's texture by an image file.
    virtual void SetSkin(const std::string& textureFile, int layer) = 0;
    // Plays a Quake 2 (MD2) animation sequence.
    virtual void DoQuakeAnimation(int animation) = 0;
};

}  // namespace kove
