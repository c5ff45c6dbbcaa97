// A placeable object of a scene: models, model sub-nodes, cameras and lights.
//
// Positions and moves are in world units, angles in degrees. "World" operations work
// in world space; "Local" positions are relative to the parent (the world for a node
// without one). Move, MoveX..Z and RotateX..Z work along or about the parent's axes;
// MoveLocal* and RotateLocal* along or about the node's own axes.
//
// A program never deletes a node; the engine or the mesh that made it does. Back-ends
// refuse operations they do not support by showing the "Kov-Engine Error" box and
// ending the program; every other failure is raised as CKovException.
#pragma once

namespace kove {

class IModel;

class ISceneNode {
public:
    virtual ~ISceneNode() = default;

    // World position.
    virtual float GetX() = 0;
    virtual float GetY() = 0;
    virtual float GetZ() = 0;
    virtual void SetX(float x) = 0;
    virtual void SetY(float y) = 0;
    virtual void SetZ(float z) = 0;
    virtual void SetPosition(float x, float y, float z) = 0;

    // Position relative to the parent.
    virtual float GetLocalX() = 0;
    virtual float GetLocalY() = 0;
    virtual float GetLocalZ() = 0;
    virtual void SetLocalX(float x) = 0;
    virtual void SetLocalY(float y) = 0;
    virtual void SetLocalZ(float z) = 0;
    virtual void SetLocalPosition(float x, float y, float z) = 0;

    // Along the parent's axes.
    virtual void MoveX(float distance) = 0;
    virtual void MoveY(float distance) = 0;
    virtual void MoveZ(float distance) = 0;
    virtual void Move(float x, float y, float z) = 0;

    // Along the node's own axes.
    virtual void MoveLocalX(float distance) = 0;
    virtual void MoveLocalY(float distance) = 0;
    virtual void MoveLocalZ(float distance) = 0;
    virtual void MoveLocal(float x, float y, float z) = 0;

    // No rotation any more; position and scale stay.
    virtual void ResetOrientation() = 0;
    // Turns the node so that its Z axis points at the world point.
    virtual void LookAt(float x, float y, float z) = 0;
    // Faces the world position of another node.
    virtual void LookAt(ISceneNode& target) = 0;

    // About an axis parallel to the parent's (the world's without parent) through the
    // node's position.
    virtual void RotateX(float degrees) = 0;
    virtual void RotateY(float degrees) = 0;
    virtual void RotateZ(float degrees) = 0;
    // About the node's own axes.
    virtual void RotateLocalX(float degrees) = 0;
    virtual void RotateLocalY(float degrees) = 0;
    virtual void RotateLocalZ(float degrees) = 0;

    // Multiply the scale on all axes or on one.
    virtual void Scale(float factor) = 0;
    virtual void ScaleX(float factor) = 0;
    virtual void ScaleY(float factor) = 0;
    virtual void ScaleZ(float factor) = 0;
    virtual void ResetScale() = 0;

    // The local matrix as 16 floats, column after column (columns 0 to 2 the axes,
    // column 3 the position).
    virtual void GetMatrix(float* matrix) = 0;
    virtual void SetMatrix(const float* matrix) = 0;

    // Makes this node a child of parent; its world placement then follows the parent.
    // False, and nothing changes, when parent is this node, one of its descendants or a
    // node of another engine.
    virtual bool AttachToParent(ISceneNode* parent) = 0;
    virtual bool DetachFromParent() = 0;

    // Collide with and slide along the world model's triangles, falling under gravity.
    virtual bool EnableCollisions(IModel* world, float gravity, float radiusX, float radiusY,
                                  float radiusZ) = 0;
};

}  // namespace kove
