// The Vantro back-end's model: one instance of a mesh in the scene. It moves like
// any Vantro scene node (over the instance's position node) and offers one sub-node
// per mesh node; its mesh owns it.
//
// Destruction deletes the sub-nodes and removes the instance from the scene manager.
#pragma once

#include <memory>
#include <vector>

#include "kove/IModel.h"
#include "kove/vantro/CVRNSceneNode.h"

namespace vrn {
class IInstance;
class IRenderManager;
class ISceneManager;
}  // namespace vrn

namespace kove {

class CVRNMesh;
class CVRNModelNode;

class CVRNModel : public IModel, public CVRNSceneNode {
public:
    // Takes over instance, which sceneManager made from mesh's renderer mesh.
    CVRNModel(CVRNMesh* mesh, vrn::ISceneManager* sceneManager, vrn::IRenderManager* renderManager,
              vrn::IInstance* instance);
    ~CVRNModel() override;

    IMesh* GetMesh() override;
    int GetNumNodes() override;
    // Null for an index outside 0 .. GetNumNodes() - 1.
    ISceneNode* GetNode(int index) override;
    // No effect: the renderer has no lights.
    void SetLighting(bool) override {}
    // The first material of this model only draws with the image; layer is not used.
    // A file that cannot be loaded changes nothing.
    void SetSkin(const std::string& textureFile, int layer) override;
    // Refused.
    void DoQuakeAnimation(int animation) override;

    vrn::IInstance* Instance() const { return instance_; }

protected:
    const void* Scene() const override { return sceneManager_; }

private:
    CVRNMesh* mesh_;
    std::vector<std::unique_ptr<CVRNModelNode>> modelNodes_;
    vrn::ISceneManager* sceneManager_;
    vrn::IRenderManager* renderManager_;
    vrn::IInstance* instance_;
};

}  // namespace kove
