// The scene manager: creates, owns and deletes every instance and camera, and
// once per frame renders the forest of position nodes from its roots, so that
// every absolute matrix is brought up to date, instances queue their primitives
// and cameras rebuild their projections.
//
// Contract:
// - Every node returned is owned by the manager: it lives until it is removed or
//   the manager is destroyed. A new node is a root.
// - Removing a node detaches it from its parent and its children (which become
//   roots). A null node, or one this manager does not hold (never made here, or
//   removed already), raises "Invalid parameter" and nothing changes.
// - Update renders every root, in creation order, from the identity; attached
//   nodes are reached through their roots only, so each is rendered once.
#pragma once

#include "vrn/common/CMatrix4x4.h"
#include "vrn/common/CVector3.h"

namespace vrn {

class IMesh;
class IInstance;
class ICamera;

class ISceneManager {
public:
    // Deletes every node, in creation order.
    virtual ~ISceneManager() = default;

    // An instance of a loaded mesh: placed by position, Euler angles (radians) in
    // the rotation order and scale; by a matrix; or where the mesh's root node puts it.
    virtual IInstance* CreateInstance(IMesh* mesh, const CVector3& position, const CVector3& angles,
                                      int rotationOrder, const CVector3& scale) = 0;
    virtual IInstance* CreateInstance(IMesh* mesh, const CMatrix4x4& matrix) = 0;
    virtual IInstance* CreateInstance(IMesh* mesh) = 0;
    virtual void RemoveInstance(IInstance* instance) = 0;

    // A camera (unit scale for the position form).
    virtual ICamera* CreateCamera(const CVector3& position, const CVector3& angles, int rotationOrder,
                                  float nearZ, float farZ, float aspect, float fov, float apertureWidth,
                                  bool orthographic) = 0;
    virtual ICamera* CreateCamera(const CMatrix4x4& matrix, float nearZ, float farZ, float aspect, float fov,
                                  float apertureWidth, bool orthographic) = 0;
    virtual void RemoveCamera(ICamera* camera) = 0;

    // Renders every root node with the identity matrix.
    virtual void Update() = 0;
};

// A new, empty scene manager; the caller owns it.
ISceneManager* CreateSceneManager();

}  // namespace vrn
