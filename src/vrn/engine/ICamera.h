// A position node that describes a viewing volume and builds its projection from it.
//
// The volume: an aperture (the view window's width and height, on the near plane for
// perspective views), near and far distances (far 0: no far plane), a window offset,
// perspective or orthographic mode, handedness and, for orthographic views, an oblique
// shear. Setters only mark the camera dirty; the projection is rebuilt when the camera
// is rendered. Angles are radians.
#pragma once

#include "vrn/engine/IPositionNode.h"

namespace vrn {

class ICamera : public virtual IPositionNode {
public:
    // Inverse of the camera's rigid absolute frame, as of the last render.
    virtual CMatrix4x4 GetViewMatrix() const = 0;
    // The projection as last built (not rebuilt here).
    virtual CMatrix4x4 GetProjectionMatrix() const = 0;
    virtual void SetLeftHanded(bool leftHanded) = 0;

    virtual float GetApertureWidth() const = 0;
    virtual float GetApertureHeight() const = 0;
    virtual float GetAspectRatio() const = 0;
    virtual void SetAperture(float width, float height) = 0;
    // An aspect of 0 keeps the current width/height ratio.
    virtual void SetApertureWidth(float width, float aspect) = 0;
    virtual void SetApertureHeight(float height, float aspect) = 0;

    virtual float GetOffsetX() const = 0;
    virtual float GetOffsetY() const = 0;
    virtual float GetRelativeOffsetX() const = 0;
    virtual float GetRelativeOffsetY() const = 0;
    virtual void SetOffset(float x, float y) = 0;
    virtual void SetRelativeOffset(float x, float y) = 0;

    virtual float GetFOVX() const = 0;
    virtual float GetFOVY() const = 0;
    virtual float GetFOVDiag() const = 0;
    virtual void SetFOV(float fovX, float fovY) = 0;
    // An aspect of 0 keeps the current width/height ratio.
    virtual void SetFOVX(float fov, float aspect) = 0;
    virtual void SetFOVY(float fov, float aspect) = 0;
    // The wider side of the window gets fov.
    virtual void SetFOVMax(float fov, float aspect) = 0;
    // The narrower side of the window gets fov.
    virtual void SetFOVMin(float fov, float aspect) = 0;
    virtual void SetFOVDiag(float fov, float aspect) = 0;

    virtual float GetNearZ() const = 0;
    virtual float GetFarZ() const = 0;
    // With keepFOV a perspective camera scales its aperture with the near distance.
    virtual void SetNearZ(float z, bool keepFOV) = 0;
    // 0 means no far plane.
    virtual void SetFarZ(float z) = 0;

    virtual bool IsOrthographic() const = 0;
    virtual void SetOrthographic(bool orthographic) = 0;

    // Shear angles: pi/2 is no shear.
    virtual float GetObliqueShearX() const = 0;
    virtual float GetObliqueShearY() const = 0;
    virtual void SetObliqueShear(float angleX, float angleY) = 0;
    virtual float GetObliqueShearDepth() const = 0;
    virtual void SetObliqueShearDepth(float depth) = 0;

    // Moves the camera distance along its own z axis and moves the near plane so that the
    // target (margin nearer) keeps its apparent size. False, and nothing changes, when it
    // cannot be done.
    virtual bool DollyZoom(float distance, const CVector3& target, float margin) = 0;
};

}  // namespace vrn
