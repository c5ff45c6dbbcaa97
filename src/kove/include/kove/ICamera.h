// A camera of the scene (see ISceneNode for placement). Its Z axis is the view direction.
#pragma once

#include "kove/ISceneNode.h"

namespace kove {

class ICamera : public virtual ISceneNode {
public:
    // The ECameraType given at creation.
    virtual int GetType() = 0;
    // Clip-plane distances in world units.
    virtual void SetNearClip(float distance) = 0;
    virtual void SetFarClip(float distance) = 0;
    // First-person cameras: units per second.
    virtual void SetMovementSpeed(float unitsPerSecond) = 0;
    virtual float GetMovementSpeed() = 0;
    // First-person cameras: degrees per pixel of mouse movement per second.
    virtual void SetRotationSpeed(float degreesPerPixelPerSecond) = 0;
    virtual float GetRotationSpeed() = 0;
};

}  // namespace kove
