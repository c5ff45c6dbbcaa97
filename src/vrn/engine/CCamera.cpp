/*
 * Implements the camera's viewing volume. Each setter checks its input, turns fields of view,
 * aspects and near distances into a near-plane window (the aperture), stores it through
 * StoreAperture and marks the camera dirty. Render composes the absolute matrix, and
 * CalculateProjectionMatrix then rebuilds the perspective or orthographic projection only when the
 * camera is dirty, before the children render. The view matrix is taken from the absolute matrix,
 * so it reflects the last Render. Angle setters read the current near distance, so the near plane
 * has to be set before any field of view that must hold.
 */
#include "vrn/engine/CCamera.h"

#include <cmath>

#include "vrn/common/CFatalException.h"

namespace vrn {

namespace {

constexpr float kPi = 3.1415927f;
// Shear angles must stay this far from 0 and pi, where the cotangent blows up.
constexpr float kMinShearAngle = 1e-6f;
constexpr float kMaxShearAngle = 3.1415918f;
// Depth scale used when there is no far plane: depth approaches but never reaches 1.
constexpr float kNoFarPlaneDepthScale = 0.99999f;

// The checks are written so that NaN fails them.
bool IsPositiveFinite(float value) {
    // NaN compares false with 0 and fails the first test; positive infinity passes it and is
    // caught by isfinite.
    return value > 0.0f && std::isfinite(value);
}

// A field of view must lie strictly between 0 and pi: tan(fov / 2) is then positive
// and finite.
bool IsValidFOV(float fov) {
    // NaN fails both comparisons. For fov pi/2, tan(pi/4) is 1, so the window is twice the near
    // distance wide.
    return fov > 0.0f && fov < kPi;
}

// 0 stands for the current ratio.
bool IsValidAspect(float aspect) {
    // Zero is accepted here and replaced later by ResolveAspect with the current width/height
    // ratio; negatives, NaN and infinity are refused.
    return aspect >= 0.0f && std::isfinite(aspect);
}

}  // namespace

// Function-try-blocks so that a failure in building the local matrix is named too.
CCamera::CCamera(const CMatrix4x4& localMatrix, float nearDistance, float farDistance, float aspect,
                 float fov, float width, bool isOrthographic) try
    : CPositionNode(localMatrix) {
    Init(nearDistance, farDistance, aspect, fov, width, isOrthographic);
}
VRN_CATCH_HANDLERS("vrn::CCamera::CCamera")

CCamera::CCamera(const CVector3& position, const CVector3& angles, int rotationOrder, float nearDistance,
                 float farDistance, float aspect, float fov, float width, bool isOrthographic) try
    : CPositionNode(position, angles, rotationOrder, CVector3(1.0f, 1.0f, 1.0f)) {
    Init(nearDistance, farDistance, aspect, fov, width, isOrthographic);
}
VRN_CATCH_HANDLERS("vrn::CCamera::CCamera")

void CCamera::Init(float nearDistance, float farDistance, float aspect, float fov, float width,
                   bool isOrthographic) {
    // The projection stays the identity until the first Render rebuilds it, and the aperture gets
    // a defined value before any setter reads it.
    projection_ = kIdentityMatrix;
    apertureWidth_ = 1.0f;
    apertureHeight_ = 1.0f;
    // There is no current ratio yet, so a camera is made with a positive aspect.
    if (!IsPositiveFinite(aspect)) VRN_RAISE("Invalid parameter");
    // Written as !(x >= 0) so that NaN is refused as well; zero puts the near plane at the eye.
    if (!(nearDistance >= 0.0f) || !std::isfinite(nearDistance)) VRN_RAISE("Invalid parameter");
    if (!(farDistance >= 0.0f) || !std::isfinite(farDistance)) VRN_RAISE("Invalid parameter");
    // A far distance of 0 means there is no far plane; otherwise it must lie strictly beyond the
    // near one, so near 1 with far 1 is refused.
    if (farDistance > 0.0f && farDistance <= nearDistance) VRN_RAISE("Invalid parameter");

    dirty_ = true;
    leftHanded_ = true;
    // Near and far are stored before the aperture setters run, because SetFOVMin builds the window
    // from nearZ_; with near 0 a perspective camera gets a zero window and StoreAperture raises.
    nearZ_ = nearDistance;
    farZ_ = farDistance;
    orthographic_ = isOrthographic;
    if (isOrthographic) {
        // Orthographic: the window is width wide and width/aspect high, so width 10 with aspect 2
        // gives a 10 by 5 window.
        SetApertureWidth(width, aspect);
    } else {
        // Perspective: fov spans the narrower side, so aspect 4/3, being at least 1, makes fov the
        // vertical angle.
        SetFOVMin(fov, aspect);
    }
    // Offsets and shear are reset after the aperture; the aperture setters neither read nor change
    // them.
    offsetX_ = 0.0f;
    offsetY_ = 0.0f;
    shearY_ = 0.0f;
    shearX_ = 0.0f;
    shearDepth_ = 0.0f;
}

CMatrix4x4 CCamera::GetViewMatrix() const {
    // Computed from absMatrix_, so changes to matrix_ only show here after the next Render.
    return absMatrix_.InverseRotTrans();
}

CMatrix4x4 CCamera::GetProjectionMatrix() const {
    return projection_;
}

void CCamera::SetLeftHanded(bool isLeftHanded) {
    leftHanded_ = isLeftHanded;
    dirty_ = true;
}

float CCamera::GetApertureWidth() const {
    return apertureWidth_;
}
float CCamera::GetApertureHeight() const {
    return apertureHeight_;
}
float CCamera::GetAspectRatio() const {
    return apertureWidth_ / apertureHeight_;
}

float CCamera::ResolveAspect(float aspect) const {
    // An exact comparison: only a literal 0 selects the current ratio, which is 16/9 for a 16 by 9
    // window.
    return aspect == 0.0f ? apertureWidth_ / apertureHeight_ : aspect;
}

void CCamera::StoreAperture(float width, float height) {
    // Also catches what a valid-looking request turns into: a zero near plane gives a zero
    // window, a tiny aspect an infinite one.
    if (!IsPositiveFinite(width) || !IsPositiveFinite(height)) VRN_RAISE("Invalid parameter");
    // Both sides are checked before either is stored, so a refused call leaves the old window
    // whole.
    apertureWidth_ = width;
    apertureHeight_ = height;
    dirty_ = true;
}

void CCamera::SetAperture(float width, float height) {
    VRN_TRY
        StoreAperture(width, height);
    VRN_CATCH("vrn::CCamera::SetAperture")
}

void CCamera::SetApertureWidth(float width, float aspect) {
    VRN_TRY
        if (!(width > 0.0f) || !IsValidAspect(aspect)) VRN_RAISE("Invalid parameter");
        const float ratio = ResolveAspect(aspect);
        // The height follows from the ratio: width 8 with aspect 0 on a current 4 by 2 window uses
        // ratio 2 and gives height 4.
        StoreAperture(width, width / ratio);
    VRN_CATCH("vrn::CCamera::SetApertureWidth")
}

void CCamera::SetApertureHeight(float height, float aspect) {
    VRN_TRY
        if (!(height > 0.0f) || !IsValidAspect(aspect)) VRN_RAISE("Invalid parameter");
        const float ratio = ResolveAspect(aspect);
        StoreAperture(height * ratio, height);
    VRN_CATCH("vrn::CCamera::SetApertureHeight")
}

float CCamera::GetOffsetX() const {
    return offsetX_;
}
float CCamera::GetOffsetY() const {
    return offsetY_;
}
float CCamera::GetRelativeOffsetX() const {
    // The offset as a fraction of the window width; the aperture is never zero, so the division is
    // always defined.
    return offsetX_ / apertureWidth_;
}
float CCamera::GetRelativeOffsetY() const {
    return offsetY_ / apertureHeight_;
}

void CCamera::SetOffset(float x, float y) {
    VRN_TRY
        if (!std::isfinite(x) || !std::isfinite(y)) VRN_RAISE("Invalid parameter");
        offsetX_ = x;
        offsetY_ = y;
        dirty_ = true;
    VRN_CATCH("vrn::CCamera::SetOffset")
}

void CCamera::SetRelativeOffset(float x, float y) {
    VRN_TRY
        const float newX = x * apertureWidth_;
        const float newY = y * apertureHeight_;
        if (!std::isfinite(newX) || !std::isfinite(newY)) VRN_RAISE("Invalid parameter");
        offsetX_ = newX;
        offsetY_ = newY;
        dirty_ = true;
    VRN_CATCH("vrn::CCamera::SetRelativeOffset")
}

float CCamera::GetFOVX() const {
    VRN_TRY
        return 2.0f * std::atan2(apertureWidth_, 2.0f * nearZ_);
    VRN_CATCH("vrn::CCamera::GetFOVX")
}

float CCamera::GetFOVY() const {
    VRN_TRY
        return 2.0f * std::atan2(apertureHeight_, 2.0f * nearZ_);
    VRN_CATCH("vrn::CCamera::GetFOVY")
}

float CCamera::GetFOVDiag() const {
    VRN_TRY
        const float diagonal = std::sqrt(apertureWidth_ * apertureWidth_ + apertureHeight_ * apertureHeight_);
        return 2.0f * std::atan2(diagonal, 2.0f * nearZ_);
    VRN_CATCH("vrn::CCamera::GetFOVDiag")
}

void CCamera::SetFOV(float fovX, float fovY) {
    VRN_TRY
        if (!IsValidFOV(fovX) || !IsValidFOV(fovY)) VRN_RAISE("Invalid parameter");
        // Each angle sets its own side, so the aspect becomes tan(fovX/2)/tan(fovY/2). With nearZ_
        // 0 both sides are 0 and StoreAperture raises.
        StoreAperture(2.0f * nearZ_ * std::tan(fovX * 0.5f), 2.0f * nearZ_ * std::tan(fovY * 0.5f));
    VRN_CATCH("vrn::CCamera::SetFOV")
}

void CCamera::SetFOVX(float fov, float aspect) {
    VRN_TRY
        if (!IsValidFOV(fov) || !IsValidAspect(aspect)) VRN_RAISE("Invalid parameter");
        const float ratio = ResolveAspect(aspect);
        // Near 1 with fov pi/2 gives width 2*1*tan(pi/4) = 2, and aspect 2 then gives height 1.
        const float width = 2.0f * nearZ_ * std::tan(fov * 0.5f);
        StoreAperture(width, width / ratio);
    VRN_CATCH("vrn::CCamera::SetFOVX")
}

void CCamera::SetFOVY(float fov, float aspect) {
    VRN_TRY
        if (!IsValidFOV(fov) || !IsValidAspect(aspect)) VRN_RAISE("Invalid parameter");
        const float ratio = ResolveAspect(aspect);
        const float height = 2.0f * nearZ_ * std::tan(fov * 0.5f);
        StoreAperture(height * ratio, height);
    VRN_CATCH("vrn::CCamera::SetFOVY")
}

void CCamera::SetFOVMax(float fov, float aspect) {
    VRN_TRY
        if (!IsValidFOV(fov) || !IsValidAspect(aspect)) VRN_RAISE("Invalid parameter");
        const float ratio = ResolveAspect(aspect);
        // A wide or square window takes the angle horizontally and a tall one vertically, so fov
        // always spans the wider side.
        if (ratio >= 1.0f) {
            SetFOVX(fov, ratio);
        } else {
            SetFOVY(fov, ratio);
        }
    VRN_CATCH("vrn::CCamera::SetFOVMax")
}

void CCamera::SetFOVMin(float fov, float aspect) {
    VRN_TRY
        if (!IsValidFOV(fov) || !IsValidAspect(aspect)) VRN_RAISE("Invalid parameter");
        const float ratio = ResolveAspect(aspect);
        // The opposite choice: fov spans the narrower side, which is vertical for a wide window.
        if (ratio >= 1.0f) {
            SetFOVY(fov, ratio);
        } else {
            SetFOVX(fov, ratio);
        }
    VRN_CATCH("vrn::CCamera::SetFOVMin")
}

void CCamera::SetFOVDiag(float fov, float aspect) {
    VRN_TRY
        if (!IsValidFOV(fov) || !IsValidAspect(aspect)) VRN_RAISE("Invalid parameter");
        const float ratio = ResolveAspect(aspect);
        const float diagonal = 2.0f * nearZ_ * std::tan(fov * 0.5f);
        // From diagonal squared = height squared * (ratio squared + 1): ratio 4/3 with diagonal 5
        // gives height 3 and width 4.
        const float height = diagonal / std::sqrt(ratio * ratio + 1.0f);
        StoreAperture(height * ratio, height);
    VRN_CATCH("vrn::CCamera::SetFOVDiag")
}

float CCamera::GetNearZ() const {
    return nearZ_;
}
float CCamera::GetFarZ() const {
    return farZ_;
}

void CCamera::SetNearZ(float z, bool keepFOV) {
    VRN_TRY
        if (!(z >= 0.0f) || !std::isfinite(z)) VRN_RAISE("Invalid parameter");
        // A near plane at or beyond a set far plane is refused; with no far plane (0) any finite
        // near distance is allowed.
        if (farZ_ > 0.0f && z >= farZ_) VRN_RAISE("Invalid parameter");
        // An orthographic window does not depend on the near distance, so keepFOV has no effect
        // there.
        if (keepFOV && !orthographic_) {
            // The window scales with the near distance; from or to a zero near plane there is
            // no window that keeps the angles.
            if (!(nearZ_ > 0.0f)) VRN_RAISE("Invalid parameter");
            // Moving near from 1 to 2 doubles both sides, so half a side over the near distance,
            // which is tan(fov/2), stays the same.
            const float factor = z / nearZ_;
            StoreAperture(apertureWidth_ * factor, apertureHeight_ * factor);
        }
        // Stored after StoreAperture, so a refused aperture also leaves the near plane unchanged.
        nearZ_ = z;
        dirty_ = true;
    VRN_CATCH("vrn::CCamera::SetNearZ")
}

void CCamera::SetFarZ(float z) {
    VRN_TRY
        if (!(z >= 0.0f) || !std::isfinite(z)) VRN_RAISE("Invalid parameter");
        // Zero removes the far plane; any other value must lie beyond the near plane.
        if (z > 0.0f && z <= nearZ_) VRN_RAISE("Invalid parameter");
        farZ_ = z;
        dirty_ = true;
    VRN_CATCH("vrn::CCamera::SetFarZ")
}

bool CCamera::IsOrthographic() const {
    return orthographic_;
}

void CCamera::SetOrthographic(bool isOrthographic) {
    // The aperture is kept as it is; the same window is now read as an orthographic extent instead
    // of a perspective one.
    orthographic_ = isOrthographic;
    dirty_ = true;
}

namespace {

// The angle whose cotangent is shear; 0 (no shear) gives pi/2.
float ShearAngle(float shear) {
    if (shear == 0.0f) return std::copysign(kPi * 0.5f, shear);
    // Inverts the cotangent that SetObliqueShear stores, so a shear of 1 gives pi/4.
    return std::atan(1.0f / shear);
}

}  // namespace

float CCamera::GetObliqueShearX() const {
    VRN_TRY
        return ShearAngle(shearX_);
    VRN_CATCH("vrn::CCamera::GetObliqueShearX")
}

float CCamera::GetObliqueShearY() const {
    VRN_TRY
        return ShearAngle(shearY_);
    VRN_CATCH("vrn::CCamera::GetObliqueShearY")
}

void CCamera::SetObliqueShear(float angleX, float angleY) {
    VRN_TRY
        if (!(angleX > kMinShearAngle && angleX < kMaxShearAngle)) VRN_RAISE("Invalid parameter");
        if (!(angleY > kMinShearAngle && angleY < kMaxShearAngle)) VRN_RAISE("Invalid parameter");
        // Stored as cotangents, which are the slopes the orthographic projection adds per unit of
        // depth.
        shearX_ = 1.0f / std::tan(angleX);
        shearY_ = 1.0f / std::tan(angleY);
        dirty_ = true;
    VRN_CATCH("vrn::CCamera::SetObliqueShear")
}

float CCamera::GetObliqueShearDepth() const {
    return shearDepth_;
}

void CCamera::SetObliqueShearDepth(float depth) {
    VRN_TRY
        if (!std::isfinite(depth)) VRN_RAISE("Invalid parameter");
        // Any finite depth is accepted, negative ones included; only the orthographic projection
        // reads it.
        shearDepth_ = depth;
        dirty_ = true;
    VRN_CATCH("vrn::CCamera::SetObliqueShearDepth")
}

bool CCamera::DollyZoom(float distance, const CVector3& target, float margin) {
    // Only a perspective camera can trade distance for field of view.
    if (orthographic_) return false;
    // The target's depth in view space as of the last render, less the margin.
    const float depth = GetViewMatrix().TransformPoint(target).z - margin;
    // The comparisons are negated so that a NaN depth is refused along with a target behind the
    // eye or before the near plane.
    if (!(depth >= nearZ_) || !(depth > 0.0f)) return false;
    // The near plane must stay in front of the eye and before the far plane.
    const float newNear = (1.0f - distance / depth) * nearZ_;
    // A distance at or beyond the depth makes newNear zero or negative, so the call is refused.
    if (!IsPositiveFinite(newNear)) return false;
    if (farZ_ > 0.0f && newNear >= farZ_) return false;
    // The camera moves only once every check has passed, so a false return leaves it untouched.
    matrix_.MoveLocalZ(distance);
    // The aperture is kept, so the field of view widens as the near plane comes closer.
    nearZ_ = newNear;
    dirty_ = true;
    return true;
}

void CCamera::CalculateProjectionMatrix() {
    VRN_TRY
        if (!dirty_) return;
        const float w = apertureWidth_;
        const float h = apertureHeight_;
        const float n = nearZ_;
        const float f = farZ_;
        const float ox = offsetX_;
        const float oy = offsetY_;
        // Scales that map the window from -w/2..w/2 onto -1..1, so w 2 gives a scale of 1.
        const float sx = 2.0f / w;
        const float sy = 2.0f / h;
        // Right-handed projections negate the third column.
        const float hand = leftHanded_ ? 1.0f : -1.0f;
        if (!orthographic_) {
            // For near 1 and far 2, q is 2. Without a far plane q stays fixed below 1, so depth
            // approaches 1 but never reaches it.
            const float q = f > 0.0f ? f / (f - n) : kNoFarPlaneDepthScale;
            projection_ = CMatrix4x4(n * sx, 0.0f, -ox * sx * hand, 0.0f, 0.0f, n * sy, -oy * sy * hand, 0.0f,
                                     0.0f, 0.0f, q * hand, -n * q, 0.0f, 0.0f, hand, 0.0f);
        } else {
            // With no far plane zs is 0, and every point gets the same depth.
            const float zs = f > 0.0f ? 1.0f / (f - n) : 0.0f;
            const float kx = sx * shearX_;
            const float ky = sy * shearY_;
            // Shear moves x by kx per unit of depth; subtracting kx*shearDepth_ leaves the plane
            // at depth shearDepth_ unshifted for a left-handed camera.
            const float tx = -ox * sx - kx * shearDepth_;
            const float ty = -oy * sy - ky * shearDepth_;
            projection_ = CMatrix4x4(sx, 0.0f, kx * hand, tx, 0.0f, sy, ky * hand, ty, 0.0f, 0.0f, zs * hand,
                                     -n * zs, 0.0f, 0.0f, 0.0f, 1.0f);
        }
        // Cleared only after a rebuild that succeeded.
        dirty_ = false;
    VRN_CATCH("vrn::CCamera::CalculateProjectionMatrix")
}

void CCamera::Render(const CMatrix4x4& parentAbsMatrix) {
    VRN_TRY
        absMatrix_ = parentAbsMatrix * matrix_;
        CalculateProjectionMatrix();
        RenderChildren();
    VRN_CATCH("vrn::CCamera::Render")
}

}  // namespace vrn
