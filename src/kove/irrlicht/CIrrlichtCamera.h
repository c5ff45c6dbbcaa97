// The public camera over an Irrlicht camera node.
//
// Beside the node the camera keeps its own rotation (degrees, not wrapped) and the
// orientation built from it; its rotations, local moves and look-at change them, and
// Update (before each frame, manual cameras only) aims the Irrlicht camera along that
// orientation: the orientation's columns are the camera's x, y (up) and z (forward)
// axes. Moving the node does not change the orientation.
//
// Movement and rotation speeds are refused (box and exit): first-person cameras use
// Irrlicht's own speeds.
#pragma once

#include "kove/ICamera.h"
#include "kove/irrlicht/CIrrlichtSceneNode.h"

namespace kove {

class CIrrlichtCamera : public ICamera, public CIrrlichtSceneNode {
public:
    CIrrlichtCamera(int cameraType, irr::scene::ISceneManager* sceneManager,
                    irr::scene::ICameraSceneNode* cameraNode);
    // When the node is the scene's active camera, the scene is left without one.
    ~CIrrlichtCamera() override;

    void MoveLocalX(float distance) override;
    void MoveLocalY(float distance) override;
    void MoveLocalZ(float distance) override;
    void MoveLocal(float x, float y, float z) override;
    // Aims the orientation from the camera's current world position at the point.
    // Nothing happens when the point is that position; straight up or down the up
    // vector is the z axis the view turned away from.
    void LookAt(float x, float y, float z) override;
    using CIrrlichtSceneNode::LookAt;
    void RotateX(float degrees) override;
    void RotateY(float degrees) override;
    void RotateZ(float degrees) override;

    int GetType() override;
    void SetNearClip(float distance) override;
    void SetFarClip(float distance) override;
    void SetMovementSpeed(float unitsPerSecond) override;
    float GetMovementSpeed() override;
    void SetRotationSpeed(float degreesPerPixelPerSecond) override;
    float GetRotationSpeed() override;

    // Sets the Irrlicht camera's up vector and target from the orientation.
    void Update();

    irr::scene::ICameraSceneNode* CameraNode() const { return cameraNode_; }
    const irr::core::vector3df& Rotation() const { return rotation_; }
    const irr::core::matrix4& Orientation() const { return orientation_; }

private:
    void Rotate(int axis, float degrees);

    int cameraType_;
    irr::scene::ICameraSceneNode* cameraNode_;
    irr::core::vector3df rotation_;
    irr::core::matrix4 orientation_;
};

}  // namespace kove
