#include "kove/irrlicht/CIrrlichtCamera.h"

#include "kove/MethodWrap.h"

namespace kove {

using irr::core::matrix4;
using irr::core::vector3df;

CIrrlichtCamera::CIrrlichtCamera(int cameraType, irr::scene::ISceneManager* sceneManager,
                                 irr::scene::ICameraSceneNode* cameraNode)
    : CIrrlichtSceneNode(sceneManager, cameraNode),
      cameraType_(cameraType),
      cameraNode_(cameraNode),
      rotation_(0.0f, 0.0f, 0.0f) {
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
    const matrix4& o = orientation_;
    AddPosition(vector3df(x * o[0] + y * o[1] + z * o[2], x * o[4] + y * o[5] + z * o[6],
                          x * o[8] + y * o[9] + z * o[10]));
}

void CIrrlichtCamera::LookAt(float x, float y, float z) {
    const vector3df target(x, y, z);
    matrix4 frame;
    vector3df up;
    if (!BuildLookAtFrame(WorldPosition(), target, frame, up)) return;
    // The look-at frame's columns are the camera's axes: it is the orientation itself.
    frame.setTranslation(vector3df(0.0f, 0.0f, 0.0f));
    rotation_ = frame.getRotationDegrees();
    orientation_.setRotationDegrees(rotation_);
    cameraNode_->setTarget(target);
    cameraNode_->setUpVector(up);
}

void CIrrlichtCamera::Rotate(int axis, float degrees) {
    float& angle = axis == 0 ? rotation_.X : (axis == 1 ? rotation_.Y : rotation_.Z);
    angle += degrees;
    orientation_.setRotationDegrees(rotation_);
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
void CIrrlichtCamera::SetNearClip(float distance) {
    cameraNode_->setNearValue(distance);
}
void CIrrlichtCamera::SetFarClip(float distance) {
    cameraNode_->setFarValue(distance);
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
    matrix4 m;
    if (!cameraNode_->getAbsoluteTransformation().getInverse(m)) return;
    m *= orientation_;
    const vector3df up(m[1], m[5], m[9]);
    const vector3df forward(m[2], m[6], m[10]);
    cameraNode_->setUpVector(up);
    cameraNode_->setTarget(cameraNode_->getAbsolutePosition() + forward);
}

}  // namespace kove
