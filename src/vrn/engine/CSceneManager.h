// The scene manager (see ISceneManager): one list of every node it made.
#pragma once

#include <list>

#include "vrn/engine/CPositionNode.h"
#include "vrn/engine/ISceneManager.h"

namespace vrn {

class CSceneManager : public ISceneManager {
public:
    CSceneManager() = default;
    ~CSceneManager() override;

    CSceneManager(const CSceneManager&) = delete;
    CSceneManager& operator=(const CSceneManager&) = delete;

    IInstance* CreateInstance(IMesh* mesh, const CVector3& position, const CVector3& angles,
                              int rotationOrder, const CVector3& scale) override;
    IInstance* CreateInstance(IMesh* mesh, const CMatrix4x4& matrix) override;
    IInstance* CreateInstance(IMesh* mesh) override;
    void RemoveInstance(IInstance* instance) override;

    ICamera* CreateCamera(const CVector3& position, const CVector3& angles, int rotationOrder, float nearZ,
                          float farZ, float aspect, float fov, float apertureWidth,
                          bool orthographic) override;
    ICamera* CreateCamera(const CMatrix4x4& matrix, float nearZ, float farZ, float aspect, float fov,
                          float apertureWidth, bool orthographic) override;
    void RemoveCamera(ICamera* camera) override;

    void Update() override;

    // Every node made and not removed, in creation order.
    const std::list<CPositionNode*>& GetNodes() const { return nodes_; }

private:
    // Erases and deletes the listed node that `is` names; else "Invalid parameter".
    template <class Match>
    void RemoveNode(Match&& is);

    std::list<CPositionNode*> nodes_;
};

}  // namespace vrn
