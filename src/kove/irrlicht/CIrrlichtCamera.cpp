#include "kove/irrlicht/CIrrlichtCamera.h"

#include <cmath>

#include "kove/CKovException.h"
#include "kove/MethodWrap.h"

namespace kove {

using irr::core::matrix4;
using irr::core::vector3df;

namespace {

constexpr const char* kClassName = "CIrrlichtCamera";
// Without a far plane the far distance is this many near distances: the depth the
// projection gives then differs from that of an endless one by less than float depth
// can hold.
constexpr float kNoFarPlaneRatio = 1e7f;

}  // namespace

CIrrlichtCamera::CIrrlichtCamera(int cameraType, irr::scene::ISceneManager* sceneManager,
                                 irr::scene::ICameraSceneNode* cameraNode)
    : CIrrlichtSceneNode(sceneManager, cameraNode),
      cameraType_(cameraType),
      cameraNode_(cameraNode),
      rotation_(0.0f, 0.0f, 0.0f),
      nearClip_(cameraNode->getNearValue()),
      farClip_(cameraNode->getFarValue()) {
    orientation_.setRotationDegrees(rotation_);
}

CIrrlichtCamera::~CIrrlichtCamera() {
    // The scene manager keeps its active camera alive and draws through it; the node
    // itself is removed once, by the scene node.
    if (sceneManager_->getActiveCamera() == cameraNode_) sceneManager_->setActiveCamera(nullptr);
}

void CIrrlichtCamera::MoveLocalX(float distance) {
    MoveLocal(distance, 0.0f, 0.0f);
}
void CIrrlichtCamera::MoveLocalY(float distance) {
    MoveLocal(0.0f, distance, 0.0f);
}
void CIrrlichtCamera::MoveLocalZ(float distance) {
    MoveLocal(0.0f, 0.0f, distance);
}

void CIrrlichtCamera::MoveLocal(float x, float y, float z) {
    // The camera's axes are the rows of its orientation, as a node's are of its matrix.
    const matrix4& o = orientation_;
    AddPosition(vector3df(x * o[0] + y * o[4] + z * o[8], x * o[1] + y * o[5] + z * o[9],
                          x * o[2] + y * o[6] + z * o[10]));
}

void CIrrlichtCamera::SetRotation(const vector3df& degrees) {
    rotation_ = degrees;
    orientation_.setRotationDegrees(rotation_);
    node_->setRotation(rotation_);
}

void CIrrlichtCamera::LookAt(float x, float y, float z) {
    vector3df degrees;
    if (!FacingRotation(vector3df(x, y, z), degrees)) return;
    SetRotation(degrees);
    // A first-person camera's own animator reads the target: it is aimed at once too.
    Update();
}

void CIrrlichtCamera::ResetOrientation() {
    SetRotation(vector3df(0.0f, 0.0f, 0.0f));
}

void CIrrlichtCamera::SetMatrix(const float* matrix) {
    CIrrlichtSceneNode::SetMatrix(matrix);
    SetRotation(node_->getRotation());
}

void CIrrlichtCamera::Rotate(int axis, float degrees) {
    vector3df rotation = rotation_;
    float& angle = axis == 0 ? rotation.X : (axis == 1 ? rotation.Y : rotation.Z);
    angle += degrees;
    SetRotation(rotation);
}

void CIrrlichtCamera::RotateX(float degrees) {
    Rotate(0, degrees);
}
void CIrrlichtCamera::RotateY(float degrees) {
    Rotate(1, degrees);
}
void CIrrlichtCamera::RotateZ(float degrees) {
    Rotate(2, degrees);
}

int CIrrlichtCamera::GetType() {
    return cameraType_;
}
bool CIrrlichtCamera::ClipPlanesAgree() const {
    return farClip_ == 0.0f || nearClip_ < farClip_;
}

void CIrrlichtCamera::ApplyClipPlanes() {
    if (!ClipPlanesAgree()) return;
    const float farValue = farClip_ == 0.0f ? nearClip_ * kNoFarPlaneRatio : farClip_;
    // Each setter rebuilds the projection: the order keeps near before far on the way.
    if (farValue > cameraNode_->getNearValue()) {
        cameraNode_->setFarValue(farValue);
        cameraNode_->setNearValue(nearClip_);
    } else {
        cameraNode_->setNearValue(nearClip_);
        cameraNode_->setFarValue(farValue);
    }
}

void CIrrlichtCamera::SetNearClip(float distance) {
    CallWrapped(kClassName, "SetNearClip", __FILE__, [&] {
        if (!(distance > 0.0f) || !std::isfinite(distance))
            throw CKovException("Invalid near clip distance", __FILE__, __LINE__);
        nearClip_ = distance;
        ApplyClipPlanes();
    });
}

void CIrrlichtCamera::SetFarClip(float distance) {
    CallWrapped(kClassName, "SetFarClip", __FILE__, [&] {
        if (!(distance >= 0.0f) || !std::isfinite(distance))
            throw CKovException("Invalid far clip distance", __FILE__, __LINE__);
        farClip_ = distance;
        ApplyClipPlanes();
    });
}

void CIrrlichtCamera::SettleClipPlanes() {
    CallWrapped(kClassName, "SettleClipPlanes", __FILE__, [&] {
        if (!ClipPlanesAgree())
            throw CKovException("Near clip distance is not less than far clip distance", __FILE__, __LINE__);
    });
}

void CIrrlichtCamera::SetMovementSpeed(float) {
    KOVE_REFUSE("Camera speed adjustment is not supported for Irrlicht devices");
}

float CIrrlichtCamera::GetMovementSpeed() {
    KOVE_REFUSE("Camera speed adjustment is not supported for Irrlicht devices");
}

void CIrrlichtCamera::SetRotationSpeed(float) {
    KOVE_REFUSE("Camera speed adjustment is not supported for Irrlicht devices");
}

float CIrrlichtCamera::GetRotationSpeed() {
    KOVE_REFUSE("Camera speed adjustment is not supported for Irrlicht devices");
}

void CIrrlichtCamera::Update() {
    UpdateWorldTransform();
    const matrix4& m = cameraNode_->getAbsoluteTransformation();
    vector3df up(m[4], m[5], m[6]);
    vector3df forward(m[8], m[9], m[10]);
    // A camera scaled to nothing has no direction: it keeps its last aim.
    if (forward.getLengthSQ() == 0.0f || up.getLengthSQ() == 0.0f) return;
    cameraNode_->setUpVector(up.normalize());
    cameraNode_->setTarget(cameraNode_->getAbsolutePosition() + forward.normalize());
}

}  // namespace kove
