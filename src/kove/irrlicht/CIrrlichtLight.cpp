/*
 * Forwards the light calls to the Irrlicht light node: on and off are the node's visibility, the
 * colour sets diffuse and specular, and the radius is passed through. The type given at
 * construction is returned unchanged.
 */
#include "kove/irrlicht/CIrrlichtLight.h"

namespace kove {

CIrrlichtLight::CIrrlichtLight(int lightType, irr::scene::ISceneManager* sceneManager,
                               irr::scene::ILightSceneNode* lightNode)
    : CIrrlichtSceneNode(sceneManager, lightNode), lightType_(lightType), lightNode_(lightNode) {}

int CIrrlichtLight::GetType() {
    return lightType_;
}

void CIrrlichtLight::SetOn(bool on) {
    lightNode_->setVisible(on);
}

void CIrrlichtLight::SetColour(float red, float green, float blue) {
    // Alpha is always 1.
    const irr::video::SColorf colour(red, green, blue, 1.0f);
    irr::video::SLight& data = lightNode_->getLightData();
    data.DiffuseColor = colour;
    data.SpecularColor = colour;
}

void CIrrlichtLight::SetRadius(float radius) {
    lightNode_->setRadius(radius);
}

}  // namespace kove
