// A placeable object of the scene graph: a local matrix relative to an optional parent,
// an absolute matrix worked out top-down every frame, and a list of children.
//
// This is a pure interface; it is the virtual base of the instance and camera interfaces
// and of CPositionNode, so a complete node holds exactly one IPositionNode sub-object.
// Nodes are always deleted through the virtual destructor.
#pragma once

#include "vrn/common/CAlignedMatrix4x4.h"
#include "vrn/common/CMatrix4x4.h"
#include "vrn/common/CPositionMatrix.h"

namespace vrn {

class IPositionNode {
public:
    virtual ~IPositionNode() = default;

    // The local matrix (relative to the parent, or to the world for a root).
    virtual const CPositionMatrix& Matrix() const = 0;
    virtual CPositionMatrix& Matrix() = 0;
    // The absolute matrix as computed by the last Render or UpdateAbsMatrix.
    virtual const CMatrix4x4& AbsMatrix() const = 0;

    // Placement of the local matrix; angles are radians.
    virtual float GetX() const = 0;
    virtual float GetY() const = 0;
    virtual float GetZ() const = 0;
    virtual CVector3 GetPosition() const = 0;
    virtual void SetX(float x) = 0;
    virtual void SetY(float y) = 0;
    virtual void SetZ(float z) = 0;
    virtual void SetPosition(const CVector3& position) = 0;
    virtual void MoveX(float distance) = 0;
    virtual void MoveY(float distance) = 0;
    virtual void MoveZ(float distance) = 0;
    virtual void Move(const CVector3& distance) = 0;
    virtual void MoveLocalX(float distance) = 0;
    virtual void MoveLocalY(float distance) = 0;
    virtual void MoveLocalZ(float distance) = 0;
    virtual void MoveLocal(const CVector3& distance) = 0;
    virtual CVector3 GetEulerAngles(int rotationOrder) const = 0;
    virtual void SetEulerAngles(const CVector3& angles, int rotationOrder) = 0;
    virtual void RotateX(float angle) = 0;
    virtual void RotateY(float angle) = 0;
    virtual void RotateZ(float angle) = 0;
    virtual void RotateLocalX(float angle) = 0;
    virtual void RotateLocalY(float angle) = 0;
    virtual void RotateLocalZ(float angle) = 0;
    virtual float GetScaleX() const = 0;
    virtual float GetScaleY() const = 0;
    virtual float GetScaleZ() const = 0;
    virtual CVector3 GetScale() const = 0;
    virtual void SetScaleX(float length) = 0;
    virtual void SetScaleY(float length) = 0;
    virtual void SetScaleZ(float length) = 0;
    virtual void SetScale(const CVector3& lengths) = 0;
    virtual void SetScale(float length) = 0;
    virtual void ScaleX(float factor) = 0;
    virtual void ScaleY(float factor) = 0;
    virtual void ScaleZ(float factor) = 0;
    virtual void Scale(float factor) = 0;

    // Hierarchy. GetParent returns the node itself while it is changing parent.
    virtual IPositionNode* GetParent() = 0;
    virtual void AttachToParent(IPositionNode* newParent) = 0;
    virtual void AddChild(IPositionNode* child) = 0;
    virtual void DetachFromParent() = 0;
    virtual void RemoveChild(IPositionNode* child) = 0;
    virtual void RemoveAllChildren() = 0;

    // Absolute matrix from the parent's last absolute matrix; children untouched.
    virtual void UpdateAbsMatrix() = 0;
    // Absolute matrix = parentAbsMatrix x local matrix, then the children, depth-first.
    virtual void Render(const CMatrix4x4& parentAbsMatrix) = 0;
};

}  // namespace vrn
