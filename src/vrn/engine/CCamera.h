// The renderer's camera: a position node with a viewing volume (see ICamera).
//
// Every value the projection is built from is checked when it is set, so the projection
// never holds an infinity or a NaN: the aperture stays positive and finite, fields of
// view lie strictly between 0 and pi, and a far plane (far > 0) lies beyond the near one.
#pragma once

#include "vrn/engine/CPositionNode.h"
#include "vrn/engine/ICamera.h"

namespace vrn {

class CCamera : public ICamera, public CPositionNode {
public:
    // A perspective camera gets fov on the narrower side of its window (apertureWidth is
    // unused); an orthographic one gets a window width wide (fov is unused).
    // Aspect must be positive here. Bad values raise "Invalid parameter".
    CCamera(const CMatrix4x4& localMatrix, float nearDistance, float farDistance, float aspect, float fov,
            float width, bool isOrthographic);
    CCamera(const CVector3& position, const CVector3& angles, int rotationOrder, float nearDistance,
            float farDistance, float aspect, float fov, float width, bool isOrthographic);

    CMatrix4x4 GetViewMatrix() const override;
    CMatrix4x4 GetProjectionMatrix() const override;
    void SetLeftHanded(bool isLeftHanded) override;

    float GetApertureWidth() const override;
    float GetApertureHeight() const override;
    float GetAspectRatio() const override;
    void SetAperture(float width, float height) override;
    void SetApertureWidth(float width, float aspect) override;
    void SetApertureHeight(float height, float aspect) override;

    float GetOffsetX() const override;
    float GetOffsetY() const override;
    float GetRelativeOffsetX() const override;
    float GetRelativeOffsetY() const override;
    void SetOffset(float x, float y) override;
    void SetRelativeOffset(float x, float y) override;

    float GetFOVX() const override;
    float GetFOVY() const override;
    float GetFOVDiag() const override;
    void SetFOV(float fovX, float fovY) override;
    void SetFOVX(float fov, float aspect) override;
    void SetFOVY(float fov, float aspect) override;
    void SetFOVMax(float fov, float aspect) override;
    void SetFOVMin(float fov, float aspect) override;
    void SetFOVDiag(float fov, float aspect) override;

    float GetNearZ() const override;
    float GetFarZ() const override;
    void SetNearZ(float z, bool keepFOV) override;
    void SetFarZ(float z) override;

    bool IsOrthographic() const override;
    void SetOrthographic(bool isOrthographic) override;

    float GetObliqueShearX() const override;
    float GetObliqueShearY() const override;
    void SetObliqueShear(float angleX, float angleY) override;
    float GetObliqueShearDepth() const override;
    void SetObliqueShearDepth(float depth) override;

    bool DollyZoom(float distance, const CVector3& target, float margin) override;

    // Rebuilds the projection when the camera is dirty.
    void CalculateProjectionMatrix();
    // Absolute matrix, then the projection, then the children.
    void Render(const CMatrix4x4& parentAbsMatrix) override;

protected:
    CAlignedMatrix4x4 projection_;
    bool dirty_;
    bool leftHanded_;
    float apertureWidth_;
    float apertureHeight_;
    float offsetX_;
    float offsetY_;
    float nearZ_;
    float farZ_;
    bool orthographic_;
    float shearX_;
    float shearY_;
    float shearDepth_;

private:
    void Init(float nearDistance, float farDistance, float aspect, float fov, float width,
              bool isOrthographic);
    // Stores a checked aperture and marks the camera dirty.
    void StoreAperture(float width, float height);
    // The aspect a setter works with: the current ratio for 0.
    float ResolveAspect(float aspect) const;
};

}  // namespace vrn
