// The public scene node over one Irrlicht scene node.
//
// Positions, rotations and scales are the Irrlicht node's relative (parent-space)
// values; world values come from its absolute transformation, brought up to date from
// the topmost ancestor before they are read. A world position is written as the
// relative position that reaches it exactly under the parent's rotation and scale. Rotations are Irrlicht's
// Euler angles in degrees. Local rotations are refused (box and exit).
//
// The node's matrix is Irrlicht's matrix4: elements 0-2 its x axis, 4-6 its y axis,
// 8-10 its z axis and 12-14 its translation, in the parent's space.
//
// Deleting the object takes the Irrlicht node out of the scene; its children stay in
// the scene under the root, with their relative placement.
#pragma once

#include <irrlicht.h>

#include "kove/ISceneNode.h"

namespace kove {

class CIrrlichtSceneNode : public virtual ISceneNode {
public:
    CIrrlichtSceneNode(irr::scene::ISceneManager* sceneManager, irr::scene::ISceneNode* node);
    ~CIrrlichtSceneNode() override;

    float GetX() override;
    float GetY() override;
    float GetZ() override;
    void SetX(float x) override;
    void SetY(float y) override;
    void SetZ(float z) override;
    void SetPosition(float x, float y, float z) override;

    float GetLocalX() override;
    float GetLocalY() override;
    float GetLocalZ() override;
    void SetLocalX(float x) override;
    void SetLocalY(float y) override;
    void SetLocalZ(float z) override;
    void SetLocalPosition(float x, float y, float z) override;

    void MoveX(float distance) override;
    void MoveY(float distance) override;
    void MoveZ(float distance) override;
    void Move(float x, float y, float z) override;

    void MoveLocalX(float distance) override;
    void MoveLocalY(float distance) override;
    void MoveLocalZ(float distance) override;
    void MoveLocal(float x, float y, float z) override;

    void ResetOrientation() override;
    // Turns the node so that its z axis points from its relative position at the
    // point. Nothing happens when the point is the node's position; a point straight
    // above or below is faced with another up vector.
    // Turns the node to face the world point from where it stands; the turn is taken in
    // the parent's space, as the node's rotation is.
    void LookAt(float x, float y, float z) override;
    void LookAt(ISceneNode& target) override;

    // The angle is added and kept as the C remainder of the sum by 360.
    void RotateX(float degrees) override;
    void RotateY(float degrees) override;
    void RotateZ(float degrees) override;
    void RotateLocalX(float degrees) override;
    void RotateLocalY(float degrees) override;
    void RotateLocalZ(float degrees) override;

    void Scale(float factor) override;
    void ScaleX(float factor) override;
    void ScaleY(float factor) override;
    void ScaleZ(float factor) override;
    void ResetScale() override;

    void GetMatrix(float* matrix) override;
    // Takes the translation and the rotation of the matrix; the scale stays.
    void SetMatrix(const float* matrix) override;

    // False for a null parent, the node itself, one of its descendants or a node that
    // is not a node of this back-end and this scene.
    bool AttachToParent(ISceneNode* parent) override;
    bool DetachFromParent() override;

    // False when world is not a model of this back-end with a triangle selector (only
    // Quake 3 level models have one). Radius (0, 0, 0) takes the half extent of the
    // node's bounding box.
    bool EnableCollisions(IModel* world, float gravity, float radiusX, float radiusY, float radiusZ) override;

    irr::scene::ISceneNode* IrrlichtNode() const { return node_; }
    irr::scene::ISceneManager* SceneManager() const { return sceneManager_; }

protected:
    // Brings the absolute transformations of the node and all its ancestors up to date,
    // the topmost first.
    void UpdateWorldTransform();
    irr::core::vector3df WorldPosition();
    // Sets the relative position that puts the node at the wanted world position.
    void MoveWorld(const irr::core::vector3df& wanted);
    void AddPosition(const irr::core::vector3df& offset);
    void AddRotation(int axis, float degrees);
    // The relative rotation (degrees) that faces the world point from the node's place;
    // false when there is none (the point is where the node is, or the parent is scaled
    // to nothing).
    bool FacingRotation(const irr::core::vector3df& target, irr::core::vector3df& degrees);
    // Moves the children to the root and removes the node from the scene.
    void RemoveFromScene();

    irr::scene::ISceneManager* sceneManager_;
    irr::scene::ISceneNode* node_;
};

// A look-at frame as Irrlicht builds it (left-handed, z towards the target), with an up
// vector that is never parallel to the view direction. False when eye equals target.
bool BuildLookAtFrame(const irr::core::vector3df& eye, const irr::core::vector3df& target,
                      irr::core::matrix4& frame, irr::core::vector3df& up);

}  // namespace kove
