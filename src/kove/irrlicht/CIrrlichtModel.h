// A placement of an Irrlicht mesh in the scene.
//
// Three kinds, by the mesh's type:
// - MD2 characters: an empty node carries the placement; the animated node below it
//   (turned -90 degrees about y) carries the materials and the animation.
// - Quake 3 levels: one octree node carries both, with a triangle selector that other
//   nodes collide with (EnableCollisions). A level going away takes every collision
//   with it out of the scene first.
// - anything else: one animated mesh node carries both.
// The scene-node operations act on the placement node. Sub-nodes are refused (box and
// exit). The mesh owns the model.
#pragma once

#include <string>

#include "kove/IModel.h"
#include "kove/irrlicht/CIrrlichtSceneNode.h"

namespace kove {

class CIrrlichtMesh;

class CIrrlichtModel : public CIrrlichtSceneNode, public virtual IModel {
public:
    // Irrlicht's MD2 animations are 0 (stand) to this, inclusive.
    static constexpr int kLastQuakeAnimation = irr::scene::EMAT_COUNT - 1;

    CIrrlichtModel(CIrrlichtMesh* mesh, irr::video::IVideoDriver* driver,
                   irr::scene::ISceneManager* sceneManager, irr::scene::ISceneNode* positionNode,
                   irr::scene::ISceneNode* materialNode, irr::scene::IAnimatedMeshSceneNode* animatedNode,
                   irr::scene::ITriangleSelector* triangleSelector, const std::string& folder);
    ~CIrrlichtModel() override;

    IMesh* GetMesh() override;
    int GetNumNodes() override;
    ISceneNode* GetNode(int index) override;
    void SetLighting(bool on) override;
    // The texture file is looked for in the mesh's folder; a picture that is missing,
    // refused by the probe (reported on standard error) or cannot be read leaves the
    // layer's texture as it was.
    void SetSkin(const std::string& textureFile, int layer) override;
    // Plays an MD2 animation (0 stand to 20); the running one is not restarted, other
    // numbers and models without animation are ignored.
    void DoQuakeAnimation(int animation) override;

    irr::scene::ITriangleSelector* GetTriangleSelector() const { return triangleSelector_; }
    irr::scene::ISceneNode* MaterialNode() const { return materialNode_; }
    irr::scene::IAnimatedMeshSceneNode* AnimatedNode() const { return animatedNode_; }

private:
    CIrrlichtMesh* mesh_;
    irr::video::IVideoDriver* driver_;
    irr::scene::ISceneNode* materialNode_;
    irr::scene::IAnimatedMeshSceneNode* animatedNode_;
    irr::scene::ITriangleSelector* triangleSelector_;
    std::string folder_;
    int lastAnimation_ = 0;
};

// The texture of a file name in the project's path form, or null: the driver's texture
// of that name (as Irrlicht's getTexture finds it), else one built from the picture the
// probe (MediaProbe.h) decoded, once checked; a refused picture is reported on
// standard error.
irr::video::ITexture* LoadIrrlichtTexture(irr::scene::ISceneManager* sceneManager, const std::string& path);

}  // namespace kove
