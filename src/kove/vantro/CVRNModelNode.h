// A sub-node of a Vantro model: one mesh node (frame) of the model's instance. Local
// operations act on the instance's matrix for that node, relative to the mesh node's
// parent; world operations work on the instance's absolute node matrices, brought up
// to date first. The root frame's world setters and LookAt move the whole instance,
// as the model's own operations do.
//
// With gLegacyDevice set, rotations are rebuilt from kept Euler angles (order XYZ) and
// local rotations are refused. Model nodes cannot be parented and do not collide.
#pragma once

#include <memory>

#include "kove/ISceneNode.h"
#include "vrn/common/CMatrix4x4.h"
#include "vrn/common/CVector3.h"

namespace vrn {
class CPositionMatrix;
class IInstance;
}  // namespace vrn

namespace kove {

class CVRNSceneNode;

class CVRNModelNode : public virtual ISceneNode {
public:
    // The node of instance's mesh at nodeIndex, which must lie below the node count.
    CVRNModelNode(vrn::IInstance* instance, unsigned nodeIndex);
    ~CVRNModelNode() override;

    CVRNModelNode(const CVRNModelNode&) = delete;
    CVRNModelNode& operator=(const CVRNModelNode&) = delete;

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

    // Refused.
    bool AttachToParent(ISceneNode* parent) override;
    bool DetachFromParent() override;
    bool EnableCollisions(IModel* world, float gravity, float radiusX, float radiusY, float radiusZ) override;

    unsigned NodeIndex() const { return nodeIndex_; }
    // The kept Euler angles (radians, order XYZ); used in legacy mode only.
    const vrn::CVector3& EulerAngles() const { return eulerAngles_; }

private:
    vrn::CPositionMatrix& NodeMatrix();
    // Absolute node matrices of the instance, up to date.
    void UpdateAbsNodeMatrices();
    // Replaces one or all of the world coordinates (axis -1: all).
    void SetWorldCoordinate(int axis, const vrn::CVector3& position);
    // Sets the absolute matrix of this (non-root) node.
    void SetAbsNodeMatrix(const vrn::CMatrix4x4& world);
    void RotateLegacy(int axis, float radians);

    vrn::IInstance* instance_;
    unsigned nodeIndex_;
    vrn::CVector3 eulerAngles_;
    // The root frame's world operations: the instance as a scene node.
    std::unique_ptr<CVRNSceneNode> root_;
};

}  // namespace kove
