/*
 * Implements the model node's operations, each run through CallVantro under this class's name.
 * Local operations read and write the instance's matrix for nodeIndex_ through NodeMatrix(), a
 * reference into the instance. World reads first refresh the instance's own position chain and
 * then its absolute node matrices. World writes build the wanted absolute matrix and turn it into
 * a local one against the parent mesh node's absolute matrix. For node 0, world setters and LookAt
 * go through root_, which moves the whole instance. In legacy mode eulerAngles_ follows rotations,
 * LookAt, ResetOrientation and SetMatrix.
 */
#include "kove/vantro/CVRNModelNode.h"

#include "kove/CKovException.h"
#include "kove/EngineType.h"
#include "kove/vantro/CVRNSceneNode.h"
#include "kove/vantro/VantroMethodWrap.h"
#include "vrn/engine/IInstance.h"
#include "vrn/render/IMesh.h"

namespace kove {

namespace {

constexpr const char* kClassName = "CVRNModelNode";

}  // namespace

CVRNModelNode::CVRNModelNode(vrn::IInstance* instance, unsigned nodeIndex)
    : instance_(instance), nodeIndex_(nodeIndex), eulerAngles_(0.0f, 0.0f, 0.0f) {
    // Only the root frame gets root_, a scene node over the instance itself, so its world setters
    // and LookAt move the whole model.
    if (nodeIndex_ == 0) root_ = std::make_unique<CVRNSceneNode>(instance_);
    // Legacy mode seeds the kept angles from the node's current matrix, so the first legacy
    // rotation adds to the existing turn instead of rebuilding from zero.
    if (gLegacyDevice) eulerAngles_ = NodeMatrix().GetEulerAngles(CVRNSceneNode::kLegacyOrder);
}

CVRNModelNode::~CVRNModelNode() = default;

// Returns a reference into the instance, so writes through it change the node's frame directly.
vrn::CPositionMatrix& CVRNModelNode::NodeMatrix() {
    return instance_->NodeMatrix(nodeIndex_);
}

void CVRNModelNode::UpdateAbsNodeMatrices() {
    // The instance and its parents are refreshed first, so the node matrices that follow are
    // computed against a current instance matrix.
    CVRNSceneNode::UpdateAbsMatrices(instance_);
    instance_->UpdateAbsNodeMatrices();
}

void CVRNModelNode::SetAbsNodeMatrix(const vrn::CMatrix4x4& world) {
    // local = inverse(absolute matrix of the parent mesh node) * world, so callers must refresh
    // the absolute matrices first. Example: a parent at world (10,0,0) with no turn or scale and a
    // world translation of (12,0,0) give a local translation of (2,0,0).
    const unsigned parent = static_cast<unsigned>(instance_->GetMesh()->GetNode(nodeIndex_).parent);
    NodeMatrix() = instance_->AbsNodeMatrix(parent).AffineInverse() * world;
}

void CVRNModelNode::SetWorldCoordinate(int axis, const vrn::CVector3& position) {
    UpdateAbsNodeMatrices();
    // Starts from the node's current world matrix and overwrites the translation elements
    // e[12..14]. Axis -1 replaces all three and axis 0..2 replaces only one, so SetY(5) sets e[13]
    // to 5 and keeps the world X and Z.
    vrn::CMatrix4x4 world = instance_->AbsNodeMatrix(nodeIndex_);
    for (int i = 0; i < 3; ++i)
        if (axis < 0 || axis == i) world.e[12 + i] = position[i];
    SetAbsNodeMatrix(world);
}

// ---- World position ----

float CVRNModelNode::GetX() {
    return CallVantro(kClassName, "GetX", __FILE__, [&] {
        // The refresh comes first, so moves of the instance or of parent nodes since the last
        // frame show in e[12], e[13] and e[14].
        UpdateAbsNodeMatrices();
        return instance_->AbsNodeMatrix(nodeIndex_).e[12];
    });
}

float CVRNModelNode::GetY() {
    return CallVantro(kClassName, "GetY", __FILE__, [&] {
        UpdateAbsNodeMatrices();
        return instance_->AbsNodeMatrix(nodeIndex_).e[13];
    });
}

float CVRNModelNode::GetZ() {
    return CallVantro(kClassName, "GetZ", __FILE__, [&] {
        UpdateAbsNodeMatrices();
        return instance_->AbsNodeMatrix(nodeIndex_).e[14];
    });
}

void CVRNModelNode::SetX(float x) {
    CallVantro(kClassName, "SetX", __FILE__, [&] {
        // The root frame moves the instance as a scene node, which handles the instance's own
        // parent.
        if (root_) return root_->SetX(x);
        SetWorldCoordinate(0, vrn::CVector3(x, 0.0f, 0.0f));
    });
}

void CVRNModelNode::SetY(float y) {
    CallVantro(kClassName, "SetY", __FILE__, [&] {
        if (root_) return root_->SetY(y);
        SetWorldCoordinate(1, vrn::CVector3(0.0f, y, 0.0f));
    });
}

void CVRNModelNode::SetZ(float z) {
    CallVantro(kClassName, "SetZ", __FILE__, [&] {
        if (root_) return root_->SetZ(z);
        SetWorldCoordinate(2, vrn::CVector3(0.0f, 0.0f, z));
    });
}

void CVRNModelNode::SetPosition(float x, float y, float z) {
    CallVantro(kClassName, "SetPosition", __FILE__, [&] {
        if (root_) return root_->SetPosition(x, y, z);
        SetWorldCoordinate(-1, vrn::CVector3(x, y, z));
    });
}

// ---- Position relative to the parent node ----

float CVRNModelNode::GetLocalX() {
    // Relative to the parent mesh node; the stored local matrix is read directly, with no refresh.
    return CallVantro(kClassName, "GetLocalX", __FILE__, [&] { return NodeMatrix().GetX(); });
}

float CVRNModelNode::GetLocalY() {
    return CallVantro(kClassName, "GetLocalY", __FILE__, [&] { return NodeMatrix().GetY(); });
}

float CVRNModelNode::GetLocalZ() {
    return CallVantro(kClassName, "GetLocalZ", __FILE__, [&] { return NodeMatrix().GetZ(); });
}

void CVRNModelNode::SetLocalX(float x) {
    CallVantro(kClassName, "SetLocalX", __FILE__, [&] { NodeMatrix().SetX(x); });
}

void CVRNModelNode::SetLocalY(float y) {
    CallVantro(kClassName, "SetLocalY", __FILE__, [&] { NodeMatrix().SetY(y); });
}

void CVRNModelNode::SetLocalZ(float z) {
    CallVantro(kClassName, "SetLocalZ", __FILE__, [&] { NodeMatrix().SetZ(z); });
}

void CVRNModelNode::SetLocalPosition(float x, float y, float z) {
    CallVantro(kClassName, "SetLocalPosition", __FILE__,
               [&] { NodeMatrix().SetPosition(vrn::CVector3(x, y, z)); });
}

// ---- Moves ----

void CVRNModelNode::MoveX(float distance) {
    // Moves, like the local setters, change only this node's local matrix.
    CallVantro(kClassName, "MoveX", __FILE__, [&] { NodeMatrix().MoveX(distance); });
}

void CVRNModelNode::MoveY(float distance) {
    CallVantro(kClassName, "MoveY", __FILE__, [&] { NodeMatrix().MoveY(distance); });
}

void CVRNModelNode::MoveZ(float distance) {
    CallVantro(kClassName, "MoveZ", __FILE__, [&] { NodeMatrix().MoveZ(distance); });
}

void CVRNModelNode::Move(float x, float y, float z) {
    CallVantro(kClassName, "Move", __FILE__, [&] { NodeMatrix().Move(vrn::CVector3(x, y, z)); });
}

void CVRNModelNode::MoveLocalX(float distance) {
    CallVantro(kClassName, "MoveLocalX", __FILE__, [&] { NodeMatrix().MoveLocalX(distance); });
}

void CVRNModelNode::MoveLocalY(float distance) {
    CallVantro(kClassName, "MoveLocalY", __FILE__, [&] { NodeMatrix().MoveLocalY(distance); });
}

void CVRNModelNode::MoveLocalZ(float distance) {
    CallVantro(kClassName, "MoveLocalZ", __FILE__, [&] { NodeMatrix().MoveLocalZ(distance); });
}

void CVRNModelNode::MoveLocal(float x, float y, float z) {
    CallVantro(kClassName, "MoveLocal", __FILE__, [&] { NodeMatrix().MoveLocal(vrn::CVector3(x, y, z)); });
}

// ---- Orientation ----

void CVRNModelNode::ResetOrientation() {
    CallVantro(kClassName, "ResetOrientation", __FILE__, [&] {
        // The kept angles are zeroed too; otherwise the next legacy rotation would bring the old
        // turn back.
        if (gLegacyDevice) eulerAngles_ = vrn::CVector3(0.0f, 0.0f, 0.0f);
        NodeMatrix().SetEulerAngles(vrn::CVector3(0.0f, 0.0f, 0.0f), CVRNSceneNode::kResetOrder);
    });
}

void CVRNModelNode::LookAt(float x, float y, float z) {
    CallVantro(kClassName, "LookAt", __FILE__, [&] {
        // The root frame turns the whole instance and then copies root_'s kept angles, which are
        // separate from this node's.
        if (root_) {
            root_->LookAt(x, y, z);
            if (gLegacyDevice) eulerAngles_ = root_->EulerAngles();
            return;
        }
        UpdateAbsNodeMatrices();
        vrn::CMatrix4x4 faced;
        vrn::CMatrix4x4 unitFrame;
        // Faces in world space. A false result leaves the node unchanged; the faced matrix keeps
        // each axis's length and is turned into a local one.
        if (!CVRNSceneNode::FaceKeepingScale(instance_->AbsNodeMatrix(nodeIndex_), vrn::CVector3(x, y, z),
                                             &faced, &unitFrame))
            return;
        SetAbsNodeMatrix(faced);
        // The angles are re-read from the new local matrix, so later legacy rotations start from
        // the faced direction.
        if (gLegacyDevice) eulerAngles_ = NodeMatrix().GetEulerAngles(CVRNSceneNode::kLegacyOrder);
    });
}

void CVRNModelNode::LookAt(ISceneNode& target) {
    CallVantro(kClassName, "LookAt", __FILE__, [&] {
        // Reads the target's world position and hands it to the other LookAt, which runs its own
        // CallVantro.
        const float z = target.GetZ();
        const float y = target.GetY();
        const float x = target.GetX();
        LookAt(x, y, z);
    });
}

void CVRNModelNode::RotateLegacy(int axis, float radians) {
    // Adds to one kept angle and rebuilds the whole rotation from all three in kLegacyOrder; axis
    // must be 0, 1 or 2. Example: RotateX(90) twice leaves eulerAngles_.x at about 3.1415927.
    eulerAngles_[axis] += radians;
    NodeMatrix().SetEulerAngles(eulerAngles_, CVRNSceneNode::kLegacyOrder);
}

void CVRNModelNode::RotateX(float degrees) {
    CallVantro(kClassName, "RotateX", __FILE__, [&] {
        // Returning the void call ends the lambda, so legacy mode never also applies the matrix
        // rotation.
        if (gLegacyDevice) return RotateLegacy(0, CVRNSceneNode::Radians(degrees));
        NodeMatrix().RotateX(CVRNSceneNode::Radians(degrees));
    });
}

void CVRNModelNode::RotateY(float degrees) {
    CallVantro(kClassName, "RotateY", __FILE__, [&] {
        if (gLegacyDevice) return RotateLegacy(1, CVRNSceneNode::Radians(degrees));
        NodeMatrix().RotateY(CVRNSceneNode::Radians(degrees));
    });
}

void CVRNModelNode::RotateZ(float degrees) {
    CallVantro(kClassName, "RotateZ", __FILE__, [&] {
        if (gLegacyDevice) return RotateLegacy(2, CVRNSceneNode::Radians(degrees));
        NodeMatrix().RotateZ(CVRNSceneNode::Radians(degrees));
    });
}

void CVRNModelNode::RotateLocalX(float degrees) {
    // The legacy check runs outside CallVantro, before the call is wrapped.
    if (gLegacyDevice) KOVE_REFUSE("Local rotations not supported for legacy VRN device");
    CallVantro(kClassName, "RotateLocalX", __FILE__,
               [&] { NodeMatrix().RotateLocalX(CVRNSceneNode::Radians(degrees)); });
}

void CVRNModelNode::RotateLocalY(float degrees) {
    if (gLegacyDevice) KOVE_REFUSE("Local rotations not supported for legacy VRN device");
    CallVantro(kClassName, "RotateLocalY", __FILE__,
               [&] { NodeMatrix().RotateLocalY(CVRNSceneNode::Radians(degrees)); });
}

void CVRNModelNode::RotateLocalZ(float degrees) {
    if (gLegacyDevice) KOVE_REFUSE("Local rotations not supported for legacy VRN device");
    CallVantro(kClassName, "RotateLocalZ", __FILE__,
               [&] { NodeMatrix().RotateLocalZ(CVRNSceneNode::Radians(degrees)); });
}

// ---- Scale ----

void CVRNModelNode::Scale(float factor) {
    // Scaling changes only the local matrix; ResetScale sets all three axis scales back to 1.
    CallVantro(kClassName, "Scale", __FILE__, [&] { NodeMatrix().Scale(factor); });
}

void CVRNModelNode::ScaleX(float factor) {
    CallVantro(kClassName, "ScaleX", __FILE__, [&] { NodeMatrix().ScaleX(factor); });
}

void CVRNModelNode::ScaleY(float factor) {
    CallVantro(kClassName, "ScaleY", __FILE__, [&] { NodeMatrix().ScaleY(factor); });
}

void CVRNModelNode::ScaleZ(float factor) {
    CallVantro(kClassName, "ScaleZ", __FILE__, [&] { NodeMatrix().ScaleZ(factor); });
}

void CVRNModelNode::ResetScale() {
    CallVantro(kClassName, "ResetScale", __FILE__,
               [&] { NodeMatrix().SetScale(vrn::CVector3(1.0f, 1.0f, 1.0f)); });
}

// ---- Matrix ----

void CVRNModelNode::GetMatrix(float* matrix) {
    CallVantro(kClassName, "GetMatrix", __FILE__, [&] {
        // Copies the 16 elements of the local matrix in the order of e, with the translation in
        // elements 12..14.
        if (matrix == nullptr) throw CKovException("Attempt to use null matrix", __FILE__, __LINE__);
        const vrn::CMatrix4x4& local = NodeMatrix();
        for (int i = 0; i < 16; ++i)
            matrix[i] = local.e[i];
    });
}

void CVRNModelNode::SetMatrix(const float* matrix) {
    CallVantro(kClassName, "SetMatrix", __FILE__, [&] {
        if (matrix == nullptr) throw CKovException("Attempt to use null matrix", __FILE__, __LINE__);
        vrn::CPositionMatrix& local = NodeMatrix();
        for (int i = 0; i < 16; ++i)
            local.e[i] = matrix[i];
        // The angles are re-derived, so later legacy rotations continue from the matrix just set.
        if (gLegacyDevice) eulerAngles_ = local.GetEulerAngles(CVRNSceneNode::kLegacyOrder);
    });
}

// ---- Refused ----

bool CVRNModelNode::AttachToParent(ISceneNode*) {
    KOVE_REFUSE("Parenting is not supported for model nodes");
}

bool CVRNModelNode::DetachFromParent() {
    KOVE_REFUSE("Parenting is not supported for model nodes");
}

bool CVRNModelNode::EnableCollisions(IModel*, float, float, float, float) {
    KOVE_REFUSE("Function EnableCollisions is not supported for model nodes");
}

}  // namespace kove
