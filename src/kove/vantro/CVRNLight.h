// The Vantro back-end's light. The renderer has no lights, so a light lights nothing:
// it keeps its type and a placement on a private position node that is never drawn,
// so the scene-node operations work on it like on any other node. Nodes cannot be
// attached below a light.
#pragma once

#include <memory>

#include "kove/ILight.h"
#include "kove/vantro/CVRNSceneNode.h"

namespace vrn {
class CPositionNode;
}

namespace kove {

class CVRNLight : public ILight, public CVRNSceneNode {
public:
    // The engine's point light passes type 1; scene is the engine's scene manager.
    CVRNLight(int type, const void* scene);
    ~CVRNLight() override;

    int GetType() override { return type_; }
    // No effect.
    void SetOn(bool) override {}
    void SetColour(float, float, float) override {}
    void SetRadius(float) override {}

protected:
    bool AcceptsChildren() const override { return false; }
    const void* Scene() const override { return scene_; }

private:
    CVRNLight(int type, const void* scene, std::unique_ptr<vrn::CPositionNode> node);

    int type_;
    const void* scene_;
    std::unique_ptr<vrn::CPositionNode> node_;
};

}  // namespace kove
