// The public point light over an Irrlicht light node; placement as any scene node.
#pragma once

#include "kove/ILight.h"
#include "kove/irrlicht/CIrrlichtSceneNode.h"

namespace kove {

class CIrrlichtLight : public ILight, public CIrrlichtSceneNode {
public:
    CIrrlichtLight(int lightType, irr::scene::ISceneManager* sceneManager,
                   irr::scene::ILightSceneNode* lightNode);

    int GetType() override;
    // A hidden light node gives no light.
    void SetOn(bool on) override;
    // Diffuse and specular colour.
    void SetColour(float red, float green, float blue) override;
    void SetRadius(float radius) override;

    irr::scene::ILightSceneNode* LightNode() const { return lightNode_; }

private:
    int lightType_;
    irr::scene::ILightSceneNode* lightNode_;
};

}  // namespace kove
