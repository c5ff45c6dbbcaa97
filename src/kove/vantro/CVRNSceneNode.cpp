/*
 * Implements the scene node operations over one Vantro position node, each run through CallVantro
 * under this class's name. Local operations go straight to the position node's matrix. World
 * operations on a node with a parent refresh the absolute matrices from the top of the chain down.
 * They then write back a local matrix computed against the parent's absolute matrix. A position
 * node whose parent is null or itself counts as unparented, and its world and local values are the
 * same. Legacy mode keeps Euler angles beside the matrix, as the model node does, and
 * FaceKeepingScale serves both classes.
 */
#include "kove/vantro/CVRNSceneNode.h"

#include "kove/CKovException.h"
#include "kove/EngineType.h"
#include "kove/vantro/VantroMethodWrap.h"
#include "vrn/engine/IPositionNode.h"

namespace kove {

namespace {

constexpr const char* kClassName = "CVRNSceneNode";

// Below this sine between an up direction and the view direction the up direction is
// too close to the view to build axes from.
constexpr float kMinUpSine = 1e-2f;

// Column i is read from e[4i..4i+2]. Column 3 is the translation, the same elements the world
// getters read.
vrn::CVector3 Column(const vrn::CMatrix4x4& m, int i) {
    return vrn::CVector3(m.e[4 * i], m.e[4 * i + 1], m.e[4 * i + 2]);
}

vrn::CVector3 Scaled(const vrn::CVector3& v, float s) {
    return vrn::CVector3(v.x * s, v.y * s, v.z * s);
}

// The up direction to face along direction (a unit vector) with: the world Y axis, or,
// when the view is (nearly) straight up or down, one taken from the frame's own axes so
// that the turn matches the one it would make from just beside the vertical.
vrn::CVector3 UpDirection(const vrn::CMatrix4x4& frame, const vrn::CVector3& direction) {
    // When the view points upward (direction.y > 0) the frame's Z axis is negated, otherwise it is
    // used as is.
    const float towardsBack = direction.y > 0.0f ? -1.0f : 1.0f;
    const vrn::CVector3 candidates[] = {vrn::kYAxis, Scaled(vrn::Normalise(Column(frame, 2)), towardsBack),
                                        vrn::Normalise(Column(frame, 1)), vrn::kZAxis, vrn::kXAxis};
    // Candidates are tried in order, and the first whose cross product with the direction is
    // longer than kMinUpSine wins. Example: direction (1,0,0) against kYAxis gives length 1, so
    // world Y is used; direction (0,1,0) gives 0, so the frame's Z axis is tried next.
    for (const vrn::CVector3& up : candidates)
        if (vrn::Length(vrn::Cross(up, direction)) > kMinUpSine) return up;
    return vrn::kXAxis;  // not reached: Z and X cannot both be parallel to a direction
}

}  // namespace

bool CVRNSceneNode::FaceKeepingScale(const vrn::CMatrix4x4& frame, const vrn::CVector3& target,
                                     vrn::CMatrix4x4* faced, vrn::CMatrix4x4* unitFrame) {
    const vrn::CVector3 position = Column(frame, 3);
    const vrn::CVector3 direction = vrn::Normalise(target - position);
    // A zero-length direction fails here, leaving faced and unitFrame unwritten and the caller's
    // node unchanged.
    if (vrn::Length(direction) == 0.0f) return false;
    vrn::CMatrix4x4 turned = frame;
    turned.FaceTarget(target, UpDirection(frame, direction), true);
    *unitFrame = turned;
    // Each axis column is multiplied by the original column's length. Example: a frame whose X
    // axis has length 2 still has an X axis of length 2 after the turn.
    for (int i = 0; i < 3; ++i)
        turned.columns[i] *= vrn::Length(Column(frame, i));
    *faced = turned;
    return true;
}

CVRNSceneNode::CVRNSceneNode(vrn::IPositionNode* positionNode)
    : positionNode_(positionNode), eulerAngles_(0.0f, 0.0f, 0.0f) {}

float CVRNSceneNode::Radians(float degrees) {
    // Example: 90 degrees gives 90 * 3.1415927 / 180 = 1.5707964.
    return degrees * 3.1415927f / 180.0f;
}

vrn::IPositionNode* CVRNSceneNode::Parent() const {
    vrn::IPositionNode* parent = positionNode_->GetParent();
    // A position node that is its own parent counts as having none, so null is returned for it as
    // well.
    return parent == positionNode_ ? nullptr : parent;
}

void CVRNSceneNode::UpdateAbsMatrices(vrn::IPositionNode* node) {
    vrn::IPositionNode* parent = node->GetParent();
    // Recurses to the top first, so each absolute matrix is rebuilt on a current parent. The walk
    // stops at null or at a node that is its own parent.
    if (parent != nullptr && parent != node) UpdateAbsMatrices(parent);
    node->UpdateAbsMatrix();
}

void CVRNSceneNode::UpdateAbsMatrices() {
    UpdateAbsMatrices(positionNode_);
}

void CVRNSceneNode::SetWorldMatrix(const vrn::CMatrix4x4& world) {
    vrn::IPositionNode* parent = Parent();
    // Without a parent the world matrix is the local one. With a parent, local = inverse(parent
    // absolute) * world, so callers refresh the absolute matrices first.
    if (parent == nullptr) {
        positionNode_->Matrix() = world;
        return;
    }
    positionNode_->Matrix() = parent->AbsMatrix().AffineInverse() * world;
}

void CVRNSceneNode::SetWorldCoordinate(int axis, const vrn::CVector3& position) {
    UpdateAbsMatrices();
    vrn::CMatrix4x4 world = positionNode_->AbsMatrix();
    // Axis -1 replaces all three translation elements and axis 0..2 replaces only one, keeping the
    // other world coordinates.
    for (int i = 0; i < 3; ++i)
        if (axis < 0 || axis == i) world.e[12 + i] = position[i];
    SetWorldMatrix(world);
}

// ---- World position ----

float CVRNSceneNode::GetX() {
    return CallVantro(kClassName, "GetX", __FILE__, [&] {
        // An unparented node reads its local position directly, since its world and local
        // positions are the same and no refresh is needed.
        if (Parent() == nullptr) return positionNode_->GetX();
        UpdateAbsMatrices();
        return positionNode_->AbsMatrix().e[12];
    });
}

float CVRNSceneNode::GetY() {
    return CallVantro(kClassName, "GetY", __FILE__, [&] {
        if (Parent() == nullptr) return positionNode_->GetY();
        UpdateAbsMatrices();
        return positionNode_->AbsMatrix().e[13];
    });
}

float CVRNSceneNode::GetZ() {
    return CallVantro(kClassName, "GetZ", __FILE__, [&] {
        if (Parent() == nullptr) return positionNode_->GetZ();
        UpdateAbsMatrices();
        return positionNode_->AbsMatrix().e[14];
    });
}

void CVRNSceneNode::SetX(float x) {
    CallVantro(kClassName, "SetX", __FILE__, [&] {
        if (Parent() == nullptr) return positionNode_->SetX(x);
        SetWorldCoordinate(0, vrn::CVector3(x, 0.0f, 0.0f));
    });
}

void CVRNSceneNode::SetY(float y) {
    CallVantro(kClassName, "SetY", __FILE__, [&] {
        if (Parent() == nullptr) return positionNode_->SetY(y);
        SetWorldCoordinate(1, vrn::CVector3(0.0f, y, 0.0f));
    });
}

void CVRNSceneNode::SetZ(float z) {
    CallVantro(kClassName, "SetZ", __FILE__, [&] {
        if (Parent() == nullptr) return positionNode_->SetZ(z);
        SetWorldCoordinate(2, vrn::CVector3(0.0f, 0.0f, z));
    });
}

void CVRNSceneNode::SetPosition(float x, float y, float z) {
    CallVantro(kClassName, "SetPosition", __FILE__, [&] {
        if (Parent() == nullptr) return positionNode_->SetPosition(vrn::CVector3(x, y, z));
        SetWorldCoordinate(-1, vrn::CVector3(x, y, z));
    });
}

// ---- Position relative to the parent ----

float CVRNSceneNode::GetLocalX() {
    // Local getters and setters use the position node's own matrix, even under a parent.
    return CallVantro(kClassName, "GetLocalX", __FILE__, [&] { return positionNode_->GetX(); });
}

float CVRNSceneNode::GetLocalY() {
    return CallVantro(kClassName, "GetLocalY", __FILE__, [&] { return positionNode_->GetY(); });
}

float CVRNSceneNode::GetLocalZ() {
    return CallVantro(kClassName, "GetLocalZ", __FILE__, [&] { return positionNode_->GetZ(); });
}

void CVRNSceneNode::SetLocalX(float x) {
    CallVantro(kClassName, "SetLocalX", __FILE__, [&] { positionNode_->SetX(x); });
}

void CVRNSceneNode::SetLocalY(float y) {
    CallVantro(kClassName, "SetLocalY", __FILE__, [&] { positionNode_->SetY(y); });
}

void CVRNSceneNode::SetLocalZ(float z) {
    CallVantro(kClassName, "SetLocalZ", __FILE__, [&] { positionNode_->SetZ(z); });
}

void CVRNSceneNode::SetLocalPosition(float x, float y, float z) {
    CallVantro(kClassName, "SetLocalPosition", __FILE__,
               [&] { positionNode_->SetPosition(vrn::CVector3(x, y, z)); });
}

// ---- Moves ----

void CVRNSceneNode::MoveX(float distance) {
    CallVantro(kClassName, "MoveX", __FILE__, [&] { positionNode_->MoveX(distance); });
}

void CVRNSceneNode::MoveY(float distance) {
    CallVantro(kClassName, "MoveY", __FILE__, [&] { positionNode_->MoveY(distance); });
}

void CVRNSceneNode::MoveZ(float distance) {
    CallVantro(kClassName, "MoveZ", __FILE__, [&] { positionNode_->MoveZ(distance); });
}

void CVRNSceneNode::Move(float x, float y, float z) {
    CallVantro(kClassName, "Move", __FILE__, [&] { positionNode_->Move(vrn::CVector3(x, y, z)); });
}

void CVRNSceneNode::MoveLocalX(float distance) {
    CallVantro(kClassName, "MoveLocalX", __FILE__, [&] { positionNode_->MoveLocalX(distance); });
}

void CVRNSceneNode::MoveLocalY(float distance) {
    CallVantro(kClassName, "MoveLocalY", __FILE__, [&] { positionNode_->MoveLocalY(distance); });
}

void CVRNSceneNode::MoveLocalZ(float distance) {
    CallVantro(kClassName, "MoveLocalZ", __FILE__, [&] { positionNode_->MoveLocalZ(distance); });
}

void CVRNSceneNode::MoveLocal(float x, float y, float z) {
    CallVantro(kClassName, "MoveLocal", __FILE__, [&] { positionNode_->MoveLocal(vrn::CVector3(x, y, z)); });
}

// ---- Orientation ----

void CVRNSceneNode::ResetOrientation() {
    CallVantro(kClassName, "ResetOrientation", __FILE__, [&] {
        // The kept angles reset as well, so the next legacy rotation starts from zero.
        if (gLegacyDevice) eulerAngles_ = vrn::CVector3(0.0f, 0.0f, 0.0f);
        positionNode_->SetEulerAngles(vrn::CVector3(0.0f, 0.0f, 0.0f), kResetOrder);
    });
}

void CVRNSceneNode::LookAt(float x, float y, float z) {
    CallVantro(kClassName, "LookAt", __FILE__, [&] {
        const vrn::CVector3 target(x, y, z);
        vrn::CMatrix4x4 faced;
        vrn::CMatrix4x4 unitFrame;
        if (gLegacyDevice || Parent() == nullptr) {
            // Legacy mode faces in the local matrix even under a parent.
            if (!FaceKeepingScale(positionNode_->Matrix(), target, &faced, &unitFrame)) return;
            positionNode_->Matrix() = faced;
            // The angles come from unitFrame, the faced turn without the axis lengths.
            if (gLegacyDevice) unitFrame.GetEulerAngles(&eulerAngles_, kLegacyOrder);
            return;
        }
        // A parented node outside legacy mode faces in world space, and the result is written back
        // as a local matrix.
        UpdateAbsMatrices();
        if (!FaceKeepingScale(positionNode_->AbsMatrix(), target, &faced, &unitFrame)) return;
        SetWorldMatrix(faced);
    });
}

void CVRNSceneNode::LookAt(ISceneNode& target) {
    CallVantro(kClassName, "LookAt", __FILE__, [&] {
        // Works with any ISceneNode, model nodes included, since only its world position is read.
        const float z = target.GetZ();
        const float y = target.GetY();
        const float x = target.GetX();
        LookAt(x, y, z);
    });
}

void CVRNSceneNode::RotateLegacy(int axis, float radians) {
    // Axis must be 0, 1 or 2; the whole rotation is rebuilt in kLegacyOrder. Example: RotateY(45)
    // from zero sets eulerAngles_.y to about 0.7853982.
    eulerAngles_[axis] += radians;
    positionNode_->SetEulerAngles(eulerAngles_, kLegacyOrder);
}

void CVRNSceneNode::RotateX(float degrees) {
    CallVantro(kClassName, "RotateX", __FILE__, [&] {
        if (gLegacyDevice) return RotateLegacy(0, Radians(degrees));
        positionNode_->RotateX(Radians(degrees));
    });
}

void CVRNSceneNode::RotateY(float degrees) {
    CallVantro(kClassName, "RotateY", __FILE__, [&] {
        if (gLegacyDevice) return RotateLegacy(1, Radians(degrees));
        positionNode_->RotateY(Radians(degrees));
    });
}

void CVRNSceneNode::RotateZ(float degrees) {
    CallVantro(kClassName, "RotateZ", __FILE__, [&] {
        if (gLegacyDevice) return RotateLegacy(2, Radians(degrees));
        positionNode_->RotateZ(Radians(degrees));
    });
}

void CVRNSceneNode::RotateLocalX(float degrees) {
    // The legacy check runs outside CallVantro, before the call is wrapped.
    if (gLegacyDevice) KOVE_REFUSE("Local rotations not supported for legacy VRN device");
    CallVantro(kClassName, "RotateLocalX", __FILE__, [&] { positionNode_->RotateLocalX(Radians(degrees)); });
}

void CVRNSceneNode::RotateLocalY(float degrees) {
    if (gLegacyDevice) KOVE_REFUSE("Local rotations not supported for legacy VRN device");
    CallVantro(kClassName, "RotateLocalY", __FILE__, [&] { positionNode_->RotateLocalY(Radians(degrees)); });
}

void CVRNSceneNode::RotateLocalZ(float degrees) {
    if (gLegacyDevice) KOVE_REFUSE("Local rotations not supported for legacy VRN device");
    CallVantro(kClassName, "RotateLocalZ", __FILE__, [&] { positionNode_->RotateLocalZ(Radians(degrees)); });
}

// ---- Scale ----

void CVRNSceneNode::Scale(float factor) {
    // Scaling changes only the position node's local matrix.
    CallVantro(kClassName, "Scale", __FILE__, [&] { positionNode_->Scale(factor); });
}

void CVRNSceneNode::ScaleX(float factor) {
    CallVantro(kClassName, "ScaleX", __FILE__, [&] { positionNode_->ScaleX(factor); });
}

void CVRNSceneNode::ScaleY(float factor) {
    CallVantro(kClassName, "ScaleY", __FILE__, [&] { positionNode_->ScaleY(factor); });
}

void CVRNSceneNode::ScaleZ(float factor) {
    CallVantro(kClassName, "ScaleZ", __FILE__, [&] { positionNode_->ScaleZ(factor); });
}

void CVRNSceneNode::ResetScale() {
    CallVantro(kClassName, "ResetScale", __FILE__,
               [&] { positionNode_->SetScale(vrn::CVector3(1.0f, 1.0f, 1.0f)); });
}

// ---- Matrix ----

void CVRNSceneNode::GetMatrix(float* matrix) {
    CallVantro(kClassName, "GetMatrix", __FILE__, [&] {
        // Copies the local matrix, not the world one, in the order of e.
        if (matrix == nullptr) throw CKovException("Attempt to use null matrix", __FILE__, __LINE__);
        const vrn::CMatrix4x4& local = positionNode_->Matrix();
        for (int i = 0; i < 16; ++i)
            matrix[i] = local.e[i];
    });
}

void CVRNSceneNode::SetMatrix(const float* matrix) {
    CallVantro(kClassName, "SetMatrix", __FILE__, [&] {
        if (matrix == nullptr) throw CKovException("Attempt to use null matrix", __FILE__, __LINE__);
        vrn::CMatrix4x4& local = positionNode_->Matrix();
        for (int i = 0; i < 16; ++i)
            local.e[i] = matrix[i];
        // The angles are re-derived, so later legacy rotations continue from the matrix just set.
        if (gLegacyDevice) local.GetEulerAngles(&eulerAngles_, kLegacyOrder);
    });
}

// ---- Hierarchy ----

namespace {

// True when node is candidate or lies below it.
bool IsAtOrBelow(vrn::IPositionNode* node, const vrn::IPositionNode* candidate) {
    // Walks from node up through its parents; a node that is its own parent ends the chain.
    while (node != nullptr) {
        if (node == candidate) return true;
        vrn::IPositionNode* parent = node->GetParent();
        if (parent == node) return false;
        node = parent;
    }
    return false;
}

}  // namespace

bool CVRNSceneNode::AttachToParent(ISceneNode* parent) {
    // Any parent that is not a CVRNSceneNode is refused, null and model nodes included.
    auto* vrnParent = dynamic_cast<CVRNSceneNode*>(parent);
    if (vrnParent == nullptr) KOVE_REFUSE("Parenting is not supported for model nodes");
    return CallVantro(kClassName, "AttachToParent", __FILE__, [&] {
        // Returns false and attaches nothing when the parent takes no children or its Scene()
        // differs; CVRNModel gives its scene manager as Scene().
        if (!vrnParent->AcceptsChildren() || vrnParent->Scene() != Scene()) return false;
        // Blocks cycles: attaching A under its own child B finds A above B and returns false, and
        // attaching a node to itself fails the same way.
        if (IsAtOrBelow(vrnParent->positionNode_, positionNode_)) return false;
        positionNode_->AttachToParent(vrnParent->positionNode_);
        return true;
    });
}

bool CVRNSceneNode::DetachFromParent() {
    return CallVantro(kClassName, "DetachFromParent", __FILE__, [&] {
        // Returns true even for a node that had no parent.
        positionNode_->DetachFromParent();
        return true;
    });
}

bool CVRNSceneNode::EnableCollisions(IModel*, float, float, float, float) {
    KOVE_REFUSE("Function EnableCollisions not implemented yet for VRN devices");
}

}  // namespace kove
