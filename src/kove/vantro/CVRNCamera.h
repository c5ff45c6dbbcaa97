// The Vantro back-end's camera: the scene-node operations over a renderer camera, the
// clip planes, and the speeds the engine's first-person control reads.
//
// The renderer camera belongs to the scene manager that made it; destroying this
// camera asks that manager to remove it.
//
// Clip planes: SetNearClip and SetFarClip refuse only distances that are wrong on their
// own. The planes reach the renderer camera as soon as near lies before far, in
// whichever order keeps the camera valid on the way, so moving both planes works in
// either call order. While they conflict the renderer camera keeps its last valid
// planes; SettleClipPlanes, called before the camera is drawn through, then raises.
#pragma once

#include "kove/ICamera.h"
#include "kove/vantro/CVRNSceneNode.h"

namespace vrn {
class ICamera;
class ISceneManager;
}  // namespace vrn

namespace kove {

class CVRNCamera : public ICamera, public CVRNSceneNode {
public:
    // sceneManager made camera; destruction gives it back with RemoveCamera.
    CVRNCamera(int type, vrn::ISceneManager* sceneManager, vrn::ICamera* camera);
    ~CVRNCamera() override;

    int GetType() override { return type_; }
    // A distance below or at 0, or not finite, raises "Invalid near clip distance".
    void SetNearClip(float distance) override;
    // A negative or not finite distance raises "Invalid far clip distance"; 0 means no
    // far plane.
    void SetFarClip(float distance) override;
    void SetMovementSpeed(float unitsPerSecond) override { movementSpeed_ = unitsPerSecond; }
    float GetMovementSpeed() override { return movementSpeed_; }
    void SetRotationSpeed(float degreesPerPixelPerSecond) override {
        rotationSpeed_ = degreesPerPixelPerSecond;
    }
    float GetRotationSpeed() override { return rotationSpeed_; }

    // Raises "Near clip distance is not less than far clip distance" while the planes
    // asked for conflict.
    void SettleClipPlanes();

    vrn::ICamera* RendererCamera() const { return camera_; }

protected:
    const void* Scene() const override { return sceneManager_; }

private:
    // Gives the renderer camera the planes asked for when they agree.
    void ApplyClipPlanes();
    bool ClipPlanesAgree() const;

    int type_;
    float movementSpeed_;
    float rotationSpeed_;
    vrn::ISceneManager* sceneManager_;
    vrn::ICamera* camera_;
    float nearClip_;  // as asked for
    float farClip_;   // as asked for
};

}  // namespace kove
