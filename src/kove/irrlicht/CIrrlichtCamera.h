// The public camera over an Irrlicht camera node.
//
// The camera keeps its own rotation (degrees, not wrapped) and the orientation built
// from it, and gives the same rotation to its node, so that it turns like any other node
// (its z axis forward, its y axis up) and its children turn with it. Its rotations,
// look-at, orientation reset and matrix change them; Update (before each frame, manual
// cameras only) aims the Irrlicht camera along the node's world z axis. Moving the node
// does not change the orientation.
//
// Clip planes: SetNearClip refuses a distance at or below 0 or not finite ("Invalid
// near clip distance"), SetFarClip a negative or not finite one ("Invalid far clip
// distance"); far 0 means no far plane. The planes reach the Irrlicht camera as soon as
// near lies before far, so moving both works in either call order; while they conflict
// the camera keeps its last valid planes and SettleClipPlanes, called before the camera
// is drawn through, raises.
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
    void ResetOrientation() override;
    void SetMatrix(const float* matrix) override;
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

    // Sets the Irrlicht camera's up vector and target from the node's world axes.
    void Update();
    // Raises "Near clip distance is not less than far clip distance" while the planes
    // asked for conflict.
    void SettleClipPlanes();

    irr::scene::ICameraSceneNode* CameraNode() const { return cameraNode_; }
    const irr::core::vector3df& Rotation() const { return rotation_; }
    const irr::core::matrix4& Orientation() const { return orientation_; }

private:
    void Rotate(int axis, float degrees);
    // Takes the rotation as the camera's own and its node's.
    void SetRotation(const irr::core::vector3df& degrees);
    bool ClipPlanesAgree() const;
    // Gives the Irrlicht camera the planes asked for when they agree.
    void ApplyClipPlanes();

    int cameraType_;
    irr::scene::ICameraSceneNode* cameraNode_;
    irr::core::vector3df rotation_;
    irr::core::matrix4 orientation_;
    float nearClip_;  // as asked for
    float farClip_;   // as asked for; 0 for none
};

}  // namespace kove
