// A camera of the scene (see ISceneNode for placement). Its Z axis is the view direction.
#pragma once

#include "kove/ISceneNode.h"

namespace kove {

class ICamera : public virtual ISceneNode {
public:
    // The ECameraType given at creation.
    virtual int GetType() = 0;
    // Clip-plane distances in world units. Near must be above 0 and finite ("Invalid
    // near clip distance"), far at or above 0 and finite ("Invalid far clip distance"),
    // 0 meaning no far plane. Planes that meet or cross are kept as asked until they
    // part again, and a frame drawn through the camera meanwhile raises "Near clip
    // distance is not less than far clip distance"; so both planes can be moved in
    // either order.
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
