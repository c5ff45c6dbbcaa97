/*
 * Implements the scene-graph node: a local matrix that the placement calls pass straight to, an
 * absolute matrix, and a parent/child link kept on both sides. Attach, add, detach and remove can
 * start from either side. The node that changes parent first points its parent pointer at itself,
 * so the other side edits its child list directly instead of calling back, and the pointer gets
 * its final value only after that succeeds. Render takes the parent matrix as an argument and
 * recurses depth-first, while UpdateAbsMatrix reads the parent's stored absolute matrix.
 */
#include "vrn/engine/CPositionNode.h"

#include "vrn/common/CFatalException.h"

namespace vrn {

CPositionNode::CPositionNode() : parent_(nullptr) {
    matrix_ = kIdentityMatrix;
    absMatrix_ = kIdentityMatrix;
}

CPositionNode::CPositionNode(const CMatrix4x4& localMatrix) : matrix_(localMatrix), parent_(nullptr) {
    absMatrix_ = kIdentityMatrix;
}

CPositionNode::CPositionNode(const CVector3& position, const CVector3& angles, int rotationOrder,
                             const CVector3& scale)
    : matrix_(position, angles, rotationOrder, scale), parent_(nullptr) {
    absMatrix_ = kIdentityMatrix;
}

CPositionNode::~CPositionNode() {
    VRN_TRY
        while (!children_.empty()) {
            // DetachFromParent marks the child as in transition and calls back into this node's
            // RemoveChild, which then just erases it from children_.
            IPositionNode* child = children_.front();
            child->DetachFromParent();
            // A child that did not come back to remove itself must not keep us looping.
            if (!children_.empty() && children_.front() == child) children_.pop_front();
        }
        // This node leaves its own parent only after its children are gone.
        if (parent_ != nullptr) DetachFromParent();
    VRN_DTOR_CATCH("vrn::CPositionNode::~CPositionNode")
}

const CPositionMatrix& CPositionNode::Matrix() const {
    return matrix_;
}
CPositionMatrix& CPositionNode::Matrix() {
    return matrix_;
}
const CMatrix4x4& CPositionNode::AbsMatrix() const {
    return absMatrix_;
}

float CPositionNode::GetX() const {
    return matrix_.GetX();
}
float CPositionNode::GetY() const {
    return matrix_.GetY();
}
float CPositionNode::GetZ() const {
    return matrix_.GetZ();
}
CVector3 CPositionNode::GetPosition() const {
    return CVector3(matrix_.GetX(), matrix_.GetY(), matrix_.GetZ());
}
void CPositionNode::SetX(float x) {
    matrix_.SetX(x);
}
void CPositionNode::SetY(float y) {
    matrix_.SetY(y);
}
void CPositionNode::SetZ(float z) {
    matrix_.SetZ(z);
}
void CPositionNode::SetPosition(const CVector3& position) {
    matrix_.SetPosition(position);
}
void CPositionNode::MoveX(float distance) {
    matrix_.MoveX(distance);
}
void CPositionNode::MoveY(float distance) {
    matrix_.MoveY(distance);
}
void CPositionNode::MoveZ(float distance) {
    matrix_.MoveZ(distance);
}
void CPositionNode::Move(const CVector3& distance) {
    matrix_.Move(distance);
}
void CPositionNode::MoveLocalX(float distance) {
    matrix_.MoveLocalX(distance);
}
void CPositionNode::MoveLocalY(float distance) {
    matrix_.MoveLocalY(distance);
}
void CPositionNode::MoveLocalZ(float distance) {
    matrix_.MoveLocalZ(distance);
}
void CPositionNode::MoveLocal(const CVector3& distance) {
    matrix_.MoveLocal(distance);
}
CVector3 CPositionNode::GetEulerAngles(int rotationOrder) const {
    return matrix_.GetEulerAngles(rotationOrder);
}
void CPositionNode::SetEulerAngles(const CVector3& angles, int rotationOrder) {
    matrix_.SetEulerAngles(angles, rotationOrder);
}
void CPositionNode::RotateX(float angle) {
    matrix_.RotateX(angle);
}
void CPositionNode::RotateY(float angle) {
    matrix_.RotateY(angle);
}
void CPositionNode::RotateZ(float angle) {
    matrix_.RotateZ(angle);
}
void CPositionNode::RotateLocalX(float angle) {
    matrix_.RotateLocalX(angle);
}
void CPositionNode::RotateLocalY(float angle) {
    matrix_.RotateLocalY(angle);
}
void CPositionNode::RotateLocalZ(float angle) {
    matrix_.RotateLocalZ(angle);
}
float CPositionNode::GetScaleX() const {
    return matrix_.GetScaleX();
}
float CPositionNode::GetScaleY() const {
    return matrix_.GetScaleY();
}
float CPositionNode::GetScaleZ() const {
    return matrix_.GetScaleZ();
}
CVector3 CPositionNode::GetScale() const {
    return matrix_.GetScale();
}
void CPositionNode::SetScaleX(float length) {
    matrix_.SetScaleX(length);
}
void CPositionNode::SetScaleY(float length) {
    matrix_.SetScaleY(length);
}
void CPositionNode::SetScaleZ(float length) {
    matrix_.SetScaleZ(length);
}
void CPositionNode::SetScale(const CVector3& lengths) {
    matrix_.SetScale(lengths);
}
void CPositionNode::SetScale(float length) {
    matrix_.SetScale(length);
}
void CPositionNode::ScaleX(float factor) {
    matrix_.ScaleX(factor);
}
void CPositionNode::ScaleY(float factor) {
    matrix_.ScaleY(factor);
}
void CPositionNode::ScaleZ(float factor) {
    matrix_.ScaleZ(factor);
}
void CPositionNode::Scale(float factor) {
    matrix_.Scale(factor);
}

IPositionNode* CPositionNode::GetParent() {
    return parent_;
}

void CPositionNode::AttachToParent(IPositionNode* newParent) {
    VRN_TRY
        if (newParent == nullptr) VRN_RAISE("Invalid parameter");
        if (newParent == this || newParent == parent_) return;
        // Attaching below one of our own descendants would close a loop that Render
        // would follow for ever: walk up from the new parent and refuse if we meet ourselves.
        for (IPositionNode* ancestor = newParent; ancestor != nullptr;) {
            if (ancestor == this) VRN_RAISE("Invalid parameter");
            IPositionNode* next = ancestor->GetParent();
            if (next == ancestor) break;  // in transition: the chain above is being rebuilt
            ancestor = next;
        }
        // The old link is cut first, so if AddChild fails below, the node ends up a root and is
        // never listed under two parents.
        if (parent_ != nullptr) DetachFromParent();
        // In transition: AddChild on the new parent sees GetParent() == this and only appends,
        // instead of calling AttachToParent again.
        parent_ = this;
        try {
            newParent->AddChild(this);
        } catch (...) {
            parent_ = nullptr;  // detached already: stay a root rather than in transition
            throw;
        }
        // Set only after the new parent has listed this node, so GetParent never names a parent
        // that does not hold it.
        parent_ = newParent;
    VRN_CATCH("vrn::CPositionNode::AttachToParent")
}

void CPositionNode::AddChild(IPositionNode* child) {
    VRN_TRY
        if (child == nullptr) VRN_RAISE("Invalid parameter");
        // Here the request comes from the child's own AttachToParent, so just list the child.
        // Otherwise the child runs AttachToParent. For example, A.AddChild(B) calls
        // B.AttachToParent(A), which sets B's parent to B and calls A.AddChild(B) again, and that
        // call now appends.
        if (child->GetParent() == child) {
            children_.push_back(child);
        } else {
            child->AttachToParent(this);
        }
    VRN_CATCH("vrn::CPositionNode::AddChild")
}

void CPositionNode::DetachFromParent() {
    if (parent_ == nullptr) return;
    IPositionNode* oldParent = parent_;
    // In transition, so the old parent's RemoveChild takes its first branch and only erases this
    // node from its list.
    parent_ = this;
    oldParent->RemoveChild(this);
    parent_ = nullptr;
}

void CPositionNode::RemoveChild(IPositionNode* child) {
    if (child == nullptr) return;
    IPositionNode* childParent = child->GetParent();
    // The child is leaving on its own, so only drop it from the list; std::list::remove drops
    // every copy of the pointer.
    if (childParent == child) {
        children_.remove(child);
    } else if (childParent == this) {
        child->DetachFromParent();
    }
}

void CPositionNode::RemoveAllChildren() {
    while (!children_.empty()) {
        IPositionNode* child = children_.front();
        RemoveChild(child);
        // A child that did not come back to remove itself must not keep us looping.
        if (!children_.empty() && children_.front() == child) children_.pop_front();
    }
}

void CPositionNode::UpdateAbsMatrix() {
    // A root's absolute matrix is its local matrix. Otherwise the parent's stored absolute matrix
    // is used as it is, so a parent must be updated before its children for their result to be
    // current.
    if (parent_ == nullptr) {
        absMatrix_ = matrix_;
    } else {
        absMatrix_ = parent_->AbsMatrix() * matrix_;
    }
}

void CPositionNode::Render(const CMatrix4x4& parentAbsMatrix) {
    // Set before the children run, since they are given absMatrix_. The parent matrix comes from
    // the argument, not from parent_, which lets Update pass the identity for roots.
    absMatrix_ = parentAbsMatrix * matrix_;
    RenderChildren();
}

void CPositionNode::RenderChildren() {
    for (IPositionNode* child : children_)
        child->Render(absMatrix_);
}

}  // namespace vrn
