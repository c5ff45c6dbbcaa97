// The scene-graph node every placeable renderer object derives from.
//
// Parent and child keep each other informed: B is in A's children exactly when B's
// parent is A, whichever side the change starts from. While a node changes parent its
// parent pointer points at itself ("in transition"), which tells the other side that
// the request comes from the node and must not be bounced back.
#pragma once

#include <list>

#include "vrn/engine/IPositionNode.h"

namespace vrn {

class CPositionNode : public virtual IPositionNode {
public:
    // The local matrix starts as identity.
    CPositionNode();
    explicit CPositionNode(const CMatrix4x4& localMatrix);
    CPositionNode(const CVector3& position, const CVector3& angles, int rotationOrder, const CVector3& scale);
    // Former children become roots and keep their local matrices.
    ~CPositionNode() override;

    CPositionNode(const CPositionNode&) = delete;
    CPositionNode& operator=(const CPositionNode&) = delete;

    const CPositionMatrix& Matrix() const override;
    CPositionMatrix& Matrix() override;
    const CMatrix4x4& AbsMatrix() const override;

    float GetX() const override;
    float GetY() const override;
    float GetZ() const override;
    CVector3 GetPosition() const override;
    void SetX(float x) override;
    void SetY(float y) override;
    void SetZ(float z) override;
    void SetPosition(const CVector3& position) override;
    void MoveX(float distance) override;
    void MoveY(float distance) override;
    void MoveZ(float distance) override;
    void Move(const CVector3& distance) override;
    void MoveLocalX(float distance) override;
    void MoveLocalY(float distance) override;
    void MoveLocalZ(float distance) override;
    void MoveLocal(const CVector3& distance) override;
    CVector3 GetEulerAngles(int rotationOrder) const override;
    void SetEulerAngles(const CVector3& angles, int rotationOrder) override;
    void RotateX(float angle) override;
    void RotateY(float angle) override;
    void RotateZ(float angle) override;
    void RotateLocalX(float angle) override;
    void RotateLocalY(float angle) override;
    void RotateLocalZ(float angle) override;
    float GetScaleX() const override;
    float GetScaleY() const override;
    float GetScaleZ() const override;
    CVector3 GetScale() const override;
    void SetScaleX(float length) override;
    void SetScaleY(float length) override;
    void SetScaleZ(float length) override;
    void SetScale(const CVector3& lengths) override;
    void SetScale(float length) override;
    void ScaleX(float factor) override;
    void ScaleY(float factor) override;
    void ScaleZ(float factor) override;
    void Scale(float factor) override;

    IPositionNode* GetParent() override;
    // Refuses a null parent and a parent below this node ("Invalid parameter").
    void AttachToParent(IPositionNode* newParent) override;
    // Refuses a null child ("Invalid parameter").
    void AddChild(IPositionNode* child) override;
    void DetachFromParent() override;
    // A null child or one that is not a child of this node changes nothing.
    void RemoveChild(IPositionNode* child) override;
    void RemoveAllChildren() override;

    void UpdateAbsMatrix() override;
    void Render(const CMatrix4x4& parentAbsMatrix) override;

protected:
    // Renders every child with this node's absolute matrix, in list order.
    void RenderChildren();

    CPositionMatrix matrix_;
    CAlignedMatrix4x4 absMatrix_;
    IPositionNode* parent_;
    std::list<IPositionNode*> children_;
};

}  // namespace vrn
