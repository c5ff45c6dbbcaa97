/*
 * Wraps one renderer camera for the Vantro back-end. The constructor copies the renderer camera's
 * current near and far planes as the planes asked for. Each setter checks its distance, stores it,
 * and lets ApplyClipPlanes pass both planes to the renderer camera only when they agree.
 * SettleClipPlanes, called each frame, raises while they conflict, so a conflict the program
 * leaves behind shows up at drawing and not at the setter.
 */
#include "kove/vantro/CVRNCamera.h"

#include <cmath>

#include "kove/CKovException.h"
#include "kove/vantro/VantroMethodWrap.h"
#include "vrn/common/CFatalException.h"
#include "vrn/engine/ICamera.h"
#include "vrn/engine/ISceneManager.h"

namespace kove {

namespace {

constexpr const char* kClassName = "CVRNCamera";

}  // namespace

// A null camera leaves both planes at 0. ClipPlanesAgree treats that as agreeing, because a far
// plane of 0 means no far plane.
CVRNCamera::CVRNCamera(int type, vrn::ISceneManager* sceneManager, vrn::ICamera* camera)
    : CVRNSceneNode(camera),
      type_(type),
      movementSpeed_(600.0f),
      rotationSpeed_(1000.0f),
      sceneManager_(sceneManager),
      camera_(camera),
      nearClip_(camera != nullptr ? camera->GetNearZ() : 0.0f),
      farClip_(camera != nullptr ? camera->GetFarZ() : 0.0f) {}

CVRNCamera::~CVRNCamera() {
    try {
        // The removal is skipped when either pointer is null. An exception from it is reported and
        // not let out of the destructor.
        if (camera_ != nullptr && sceneManager_ != nullptr) sceneManager_->RemoveCamera(camera_);
    } catch (...) {
        vrn::ReportDestructorFailure("kove::CVRNCamera::~CVRNCamera");
    }
}

bool CVRNCamera::ClipPlanesAgree() const {
    // A far plane of 0 always agrees; otherwise near must be strictly less than far, so near 5
    // with far 5 conflicts.
    return farClip_ == 0.0f || nearClip_ < farClip_;
}

void CVRNCamera::ApplyClipPlanes() {
    if (!ClipPlanesAgree()) return;
    // One of the two orders always keeps near before far on the way.
    const float currentNear = camera_->GetNearZ();
    // Example: the renderer's near is 1 and the planes asked for are 50 to 100; 100 > 1, so far
    // goes first (1..100), then near (50..100). If the planes asked for are 0.5 to 0.8 instead,
    // far first would give 1..0.8, so near goes first (0.5..old far), then far.
    if (farClip_ == 0.0f || farClip_ > currentNear) {
        camera_->SetFarZ(farClip_);
        camera_->SetNearZ(nearClip_, true);
    } else {
        camera_->SetNearZ(nearClip_, true);
        camera_->SetFarZ(farClip_);
    }
}

void CVRNCamera::SetNearClip(float distance) {
    CallVantro(kClassName, "SetNearClip", __FILE__, [&] {
        // The negated comparison also refuses NaN, because every comparison with NaN is false.
        if (!(distance > 0.0f) || !std::isfinite(distance))
            throw CKovException("Invalid near clip distance", __FILE__, __LINE__);
        nearClip_ = distance;
        ApplyClipPlanes();
    });
}

void CVRNCamera::SetFarClip(float distance) {
    CallVantro(kClassName, "SetFarClip", __FILE__, [&] {
        // Unlike the near plane, 0 is accepted here.
        if (!(distance >= 0.0f) || !std::isfinite(distance))
            throw CKovException("Invalid far clip distance", __FILE__, __LINE__);
        farClip_ = distance;
        ApplyClipPlanes();
    });
}

void CVRNCamera::SettleClipPlanes() {
    // Part of the engine's frame, whose call made the call note.
    CallWrapped(kClassName, "SettleClipPlanes", __FILE__, [&] {
        if (!ClipPlanesAgree())
            throw CKovException("Near clip distance is not less than far clip distance", __FILE__, __LINE__);
    });
}

}  // namespace kove
