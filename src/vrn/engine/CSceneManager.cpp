/*
 * Implements the scene manager, which owns every node it makes through one list of CPositionNode
 * pointers kept in creation order. Creation builds the node in a unique_ptr and lists it before
 * giving up ownership. Removal finds a node by its interface pointer, unlists it and deletes it,
 * and the node's destructor cuts its parent and child links. Update starts only the roots, and
 * their Render calls reach every attached node.
 */
#include "vrn/engine/CSceneManager.h"

#include <memory>

#include "vrn/common/CFatalException.h"
#include "vrn/engine/CCamera.h"
#include "vrn/engine/CInstance.h"

namespace vrn {

namespace {

// Appends a new node to the list; a node whose append fails is deleted again.
template <class T>
T* Keep(std::list<CPositionNode*>& nodes, std::unique_ptr<T> node) {
    // If push_back throws, the unique_ptr still owns the node and deletes it; the list takes
    // ownership only after the append has succeeded.
    nodes.push_back(node.get());
    return node.release();
}

}  // namespace

ISceneManager* CreateSceneManager() {
    return new CSceneManager();
}

CSceneManager::~CSceneManager() {
    VRN_TRY
        while (!nodes_.empty()) {
            CPositionNode* node = nodes_.front();
            // Popped before the delete, so the list never holds a freed pointer. Deleting a node
            // detaches it from the other nodes, which are still alive.
            nodes_.pop_front();
            delete node;
        }
    VRN_DTOR_CATCH("vrn::CSceneManager::~CSceneManager")
}

IInstance* CSceneManager::CreateInstance(IMesh* mesh, const CVector3& position, const CVector3& angles,
                                         int rotationOrder, const CVector3& scale) {
    VRN_TRY
        return Keep(nodes_, std::make_unique<CInstance>(mesh, position, angles, rotationOrder, scale));
    VRN_CATCH("vrn::CSceneManager::CreateInstance")
}

IInstance* CSceneManager::CreateInstance(IMesh* mesh, const CMatrix4x4& matrix) {
    VRN_TRY
        return Keep(nodes_, std::make_unique<CInstance>(mesh, matrix));
    VRN_CATCH("vrn::CSceneManager::CreateInstance")
}

IInstance* CSceneManager::CreateInstance(IMesh* mesh) {
    VRN_TRY
        return Keep(nodes_, std::make_unique<CInstance>(mesh));
    VRN_CATCH("vrn::CSceneManager::CreateInstance")
}

ICamera* CSceneManager::CreateCamera(const CVector3& position, const CVector3& angles, int rotationOrder,
                                     float nearZ, float farZ, float aspect, float fov, float apertureWidth,
                                     bool orthographic) {
    VRN_TRY
        return Keep(nodes_, std::make_unique<CCamera>(position, angles, rotationOrder, nearZ, farZ, aspect,
                                                      fov, apertureWidth, orthographic));
    VRN_CATCH("vrn::CSceneManager::CreateCamera")
}

ICamera* CSceneManager::CreateCamera(const CMatrix4x4& matrix, float nearZ, float farZ, float aspect,
                                     float fov, float apertureWidth, bool orthographic) {
    VRN_TRY
        return Keep(nodes_,
                    std::make_unique<CCamera>(matrix, nearZ, farZ, aspect, fov, apertureWidth, orthographic));
    VRN_CATCH("vrn::CSceneManager::CreateCamera")
}

template <class Match>
void CSceneManager::RemoveNode(Match&& is) {
    // Only listed nodes are looked at: a pointer given twice is never dereferenced.
    for (auto it = nodes_.begin(); it != nodes_.end(); ++it)
        if (is(*it)) {
            CPositionNode* node = *it;
            // Erased before the delete; the node's destructor then detaches it from its parent and
            // children, so no other node keeps a pointer to it.
            nodes_.erase(it);
            delete node;
            return;
        }
    VRN_RAISE("Invalid parameter");
}

void CSceneManager::RemoveInstance(IInstance* instance) {
    VRN_TRY
        if (!instance) VRN_RAISE("Invalid parameter");
        RemoveNode([instance](CPositionNode* node) {
            // The listed node is converted to IInstance before the comparison, because an object's
            // IInstance and CPositionNode pointers may differ in address. A camera fails the
            // dynamic_cast and never matches.
            auto* listed = dynamic_cast<CInstance*>(node);
            return listed && static_cast<IInstance*>(listed) == instance;
        });
    VRN_CATCH("vrn::CSceneManager::RemoveInstance")
}

void CSceneManager::RemoveCamera(ICamera* camera) {
    VRN_TRY
        if (!camera) VRN_RAISE("Invalid parameter");
        RemoveNode([camera](CPositionNode* node) {
            auto* listed = dynamic_cast<CCamera*>(node);
            return listed && static_cast<ICamera*>(listed) == camera;
        });
    VRN_CATCH("vrn::CSceneManager::RemoveCamera")
}

void CSceneManager::Update() {
    VRN_TRY
        for (CPositionNode* node : nodes_)
            if (node->GetParent() == nullptr) node->Render(kIdentityMatrix);
    VRN_CATCH("vrn::CSceneManager::Update")
}

}  // namespace vrn
