// The Vantro back-end's scene node: the public node operations over one renderer
// position node, which it does not own.
//
// The public side works in degrees and world terms, the renderer in radians and
// parent-relative terms: angles are converted, and world positions and look-at
// targets of a parented node become parent-relative matrices. World reads and writes
// first bring the absolute matrices of the node and all its ancestors up to date,
// root first, so they never see last frame's placement.
//
// With gLegacyDevice set, rotations are rebuilt from kept Euler angles (order XYZ),
// local rotations are refused, and LookAt faces in the local matrix.
//
// Every operation raises CKovException only; refused operations show the error box and
// end the program.
#pragma once

#include "kove/ISceneNode.h"
#include "vrn/common/CMatrix4x4.h"
#include "vrn/common/CVector3.h"

namespace vrn {
class IPositionNode;
}

namespace kove {

class CVRNSceneNode : public virtual ISceneNode {
public:
    explicit CVRNSceneNode(vrn::IPositionNode* positionNode);
    ~CVRNSceneNode() override = default;

    CVRNSceneNode(const CVRNSceneNode&) = delete;
    CVRNSceneNode& operator=(const CVRNSceneNode&) = delete;

    float GetX() override;
    float GetY() override;
    float GetZ() override;
    void SetX(float x) override;
    void SetY(float y) override;
    void SetZ(float z) override;
    void SetPosition(float x, float y, float z) override;

    float GetLocalX() override;
    float GetLocalY() override;
    float GetLocalZ() override;
    void SetLocalX(float x) override;
    void SetLocalY(float y) override;
    void SetLocalZ(float z) override;
    void SetLocalPosition(float x, float y, float z) override;

    void MoveX(float distance) override;
    void MoveY(float distance) override;
    void MoveZ(float distance) override;
    void Move(float x, float y, float z) override;
    void MoveLocalX(float distance) override;
    void MoveLocalY(float distance) override;
    void MoveLocalZ(float distance) override;
    void MoveLocal(float x, float y, float z) override;

    void ResetOrientation() override;
    // A target at the node's own position leaves the node as it is; a target straight
    // above or below it turns the node with another up direction. Scales are kept.
    void LookAt(float x, float y, float z) override;
    void LookAt(ISceneNode& target) override;

    void RotateX(float degrees) override;
    void RotateY(float degrees) override;
    void RotateZ(float degrees) override;
    void RotateLocalX(float degrees) override;
    void RotateLocalY(float degrees) override;
    void RotateLocalZ(float degrees) override;

    void Scale(float factor) override;
    void ScaleX(float factor) override;
    void ScaleY(float factor) override;
    void ScaleZ(float factor) override;
    void ResetScale() override;

    // Null raises "Attempt to use null matrix".
    void GetMatrix(float* matrix) override;
    void SetMatrix(const float* matrix) override;

    // The parent must be a Vantro scene node, else the operation is refused. False,
    // and nothing changes, when the parent is this node, one of its descendants, a
    // node of another engine or a light (lights are not drawn, so their children would
    // not be either).
    bool AttachToParent(ISceneNode* parent) override;
    bool DetachFromParent() override;
    // Refused.
    bool EnableCollisions(IModel* world, float gravity, float radiusX, float radiusY, float radiusZ) override;

    vrn::IPositionNode* PositionNode() const { return positionNode_; }
    // The kept Euler angles (radians, order XYZ); used in legacy mode only.
    const vrn::CVector3& EulerAngles() const { return eulerAngles_; }

    // Rotation orders of the renderer: the public reset uses ZXY, legacy angles XYZ.
    static constexpr int kResetOrder = vrn::kRotationZXY;
    static constexpr int kLegacyOrder = vrn::kRotationXYZ;

    // Degrees to radians as the renderer is given them.
    static float Radians(float degrees);
    // Brings the absolute matrices of node and all its ancestors up to date, root first.
    static void UpdateAbsMatrices(vrn::IPositionNode* node);
    // Turns frame to face target from its position, keeping its position and scales;
    // unitFrame receives the same turn with unit axes. False, and nothing is written,
    // when the target is at the frame's position.
    static bool FaceKeepingScale(const vrn::CMatrix4x4& frame, const vrn::CVector3& target,
                                 vrn::CMatrix4x4* faced, vrn::CMatrix4x4* unitFrame);

protected:
    // Whether other nodes may be attached below this one.
    virtual bool AcceptsChildren() const { return true; }
    // The scene manager of the engine that made this node (none for a bare node): nodes
    // of two engines are never linked.
    virtual const void* Scene() const { return nullptr; }

    vrn::IPositionNode* positionNode_;
    vrn::CVector3 eulerAngles_;

private:
    // The parent of the renderer node, or null for a root.
    vrn::IPositionNode* Parent() const;
    // Absolute matrices of the node and its ancestors, root first.
    void UpdateAbsMatrices();
    // Sets the world placement W: the local matrix becomes P^-1 x W under a parent.
    void SetWorldMatrix(const vrn::CMatrix4x4& world);
    // Replaces one or all of the world coordinates (axis -1: all).
    void SetWorldCoordinate(int axis, const vrn::CVector3& position);
    void RotateLegacy(int axis, float radians);
};

}  // namespace kove
