#include "vrn/engine/CPositionNode.h"

#include "vrn/common/CFatalException.h"

namespace vrn {

CPositionNode::CPositionNode() : parent(nullptr) {
    matrix = kIdentityMatrix;
    absMatrix = kIdentityMatrix;
}

CPositionNode::CPositionNode(const CMatrix4x4& localMatrix) : matrix(localMatrix), parent(nullptr) {
    absMatrix = kIdentityMatrix;
}

CPositionNode::CPositionNode(const CVector3& position, const CVector3& angles, int rotationOrder,
                             const CVector3& scale)
    : matrix(position, angles, rotationOrder, scale), parent(nullptr) {
    absMatrix = kIdentityMatrix;
}

CPositionNode::~CPositionNode() {
    try {
        while (!children.empty()) {
            IPositionNode* child = children.front();
            child->DetachFromParent();
            // A child that did not come back to remove itself must not keep us looping.
            if (!children.empty() && children.front() == child) children.pop_front();
        }
        if (parent != nullptr) DetachFromParent();
VRN_DTOR_CATCH
("vrn::CPositionNode::~CPositionNode")
}

const CPositionMatrix& CPositionNode::Matrix() const {
    return matrix;
}
CPositionMatrix& CPositionNode::Matrix() {
    return matrix;
}
const CMatrix4x4& CPositionNode::AbsMatrix() const {
    return absMatrix;
}

float CPositionNode::GetX() const {
    return matrix.GetX();
}
float CPositionNode::GetY() const {
    return matrix.GetY();
}
float CPositionNode::GetZ() const {
    return matrix.GetZ();
}
CVector3 CPositionNode::GetPosition() const {
    return CVector3(matrix.GetX(), matrix.GetY(), matrix.GetZ());
}
void CPositionNode::SetX(float x) {
    matrix.SetX(x);
}
void CPositionNode::SetY(float y) {
    matrix.SetY(y);
}
void CPositionNode::SetZ(float z) {
    matrix.SetZ(z);
}
void CPositionNode::SetPosition(const CVector3& position) {
    matrix.SetPosition(position);
}
void CPositionNode::MoveX(float distance) {
    matrix.MoveX(distance);
}
void CPositionNode::MoveY(float distance) {
    matrix.MoveY(distance);
}
void CPositionNode::MoveZ(float distance) {
    matrix.MoveZ(distance);
}
void CPositionNode::Move(const CVector3& distance) {
    matrix.Move(distance);
}
void CPositionNode::MoveLocalX(float distance) {
    matrix.MoveLocalX(distance);
}
void CPositionNode::MoveLocalY(float distance) {
    matrix.MoveLocalY(distance);
}
void CPositionNode::MoveLocalZ(float distance) {
    matrix.MoveLocalZ(distance);
}
void CPositionNode::MoveLocal(const CVector3& distance) {
    matrix.MoveLocal(distance);
}
CVector3 CPositionNode::GetEulerAngles(int rotationOrder) const {
    return matrix.GetEulerAngles(rotationOrder);
}
void CPositionNode::SetEulerAngles(const CVector3& angles, int rotationOrder) {
    matrix.SetEulerAngles(angles, rotationOrder);
}
void CPositionNode::RotateX(float angle) {
    matrix.RotateX(angle);
}
void CPositionNode::RotateY(float angle) {
    matrix.RotateY(angle);
}
void CPositionNode::RotateZ(float angle) {
    matrix.RotateZ(angle);
}
void CPositionNode::RotateLocalX(float angle) {
    matrix.RotateLocalX(angle);
}
void CPositionNode::RotateLocalY(float angle) {
    matrix.RotateLocalY(angle);
}
void CPositionNode::RotateLocalZ(float angle) {
    matrix.RotateLocalZ(angle);
}
float CPositionNode::GetScaleX() const {
    return matrix.GetScaleX();
}
float CPositionNode::GetScaleY() const {
    return matrix.GetScaleY();
}
float CPositionNode::GetScaleZ() const {
    return matrix.GetScaleZ();
}
CVector3 CPositionNode::GetScale() const {
    return matrix.GetScale();
}
void CPositionNode::SetScaleX(float length) {
    matrix.SetScaleX(length);
}
void CPositionNode::SetScaleY(float length) {
    matrix.SetScaleY(length);
}
void CPositionNode::SetScaleZ(float length) {
    matrix.SetScaleZ(length);
}
void CPositionNode::SetScale(const CVector3& lengths) {
    matrix.SetScale(lengths);
}
void CPositionNode::SetScale(float length) {
    matrix.SetScale(length);
}
void CPositionNode::ScaleX(float factor) {
    matrix.ScaleX(factor);
}
void CPositionNode::ScaleY(float factor) {
    matrix.ScaleY(factor);
}
void CPositionNode::ScaleZ(float factor) {
    matrix.ScaleZ(factor);
}
void CPositionNode::Scale(float factor) {
    matrix.Scale(factor);
}

IPositionNode* CPositionNode::GetParent() {
    return parent;
}

void CPositionNode::AttachToParent(IPositionNode* newParent) {
    VRN_TRY
        if (newParent == nullptr) VRN_RAISE("Invalid parameter");
        if (newParent == this || newParent == parent) return;
        // Attaching below one of our own descendants would close a loop that Render
        // would follow for ever: walk up from the new parent and refuse if we meet ourselves.
        for (IPositionNode* ancestor = newParent; ancestor != nullptr;) {
            if (ancestor == this) VRN_RAISE("Invalid parameter");
            IPositionNode* next = ancestor->GetParent();
            if (next == ancestor) break;  // in transition: the chain above is being rebuilt
            ancestor = next;
        }
        if (parent != nullptr) DetachFromParent();
        parent = this;
        try {
            newParent->AddChild(this);
        } catch (...) {
            parent = nullptr;  // detached already: stay a root rather than in transition
            throw;
        }
        parent = newParent;
    VRN_CATCH("vrn::CPositionNode::AttachToParent")
}

void CPositionNode::AddChild(IPositionNode* child) {
    VRN_TRY
        if (child == nullptr) VRN_RAISE("Invalid parameter");
        if (child->GetParent() == child) {
            children.push_back(child);
        } else {
            child->AttachToParent(this);
        }
    VRN_CATCH("vrn::CPositionNode::AddChild")
}

void CPositionNode::DetachFromParent() {
    if (parent == nullptr) return;
    IPositionNode* oldParent = parent;
    parent = this;
    oldParent->RemoveChild(this);
    parent = nullptr;
}

void CPositionNode::RemoveChild(IPositionNode* child) {
    if (child == nullptr) return;
    IPositionNode* childParent = child->GetParent();
    if (childParent == child) {
        children.remove(child);
    } else if (childParent == this) {
        child->DetachFromParent();
    }
}

void CPositionNode::RemoveAllChildren() {
    while (!children.empty()) {
        IPositionNode* child = children.front();
        RemoveChild(child);
        // A child that did not come back to remove itself must not keep us looping.
        if (!children.empty() && children.front() == child) children.pop_front();
    }
}

void CPositionNode::UpdateAbsMatrix() {
    if (parent == nullptr) {
        absMatrix = matrix;
    } else {
        absMatrix = parent->AbsMatrix() * matrix;
    }
}

void CPositionNode::Render(const CMatrix4x4& parentAbsMatrix) {
    absMatrix = parentAbsMatrix * matrix;
    RenderChildren();
}

void CPositionNode::RenderChildren() {
    for (IPositionNode* child : children)
        child->Render(absMatrix);
}

}  // namespace vrn
