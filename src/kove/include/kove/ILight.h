// A light of the scene (see ISceneNode for placement). Colours are red, green, blue in 0 to 1.
#pragma once

#include "kove/ISceneNode.h"

namespace kove {

class ILight : public virtual ISceneNode {
public:
    // 1 for a point light.
    virtual int GetType() = 0;
    virtual void SetOn(bool on) = 0;
    virtual void SetColour(float red, float green, float blue) = 0;
    virtual void SetRadius(float radius) = 0;
};

}  // namespace kove
