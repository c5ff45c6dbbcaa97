// The Vantro back-end's mesh: a renderer mesh loaded through the mesh manager, and
// the models made from it, which it owns.
//
// Destruction deletes every model (each removes its instance from the scene manager)
// and then gives the renderer mesh back to the mesh manager.
#pragma once

#include <list>

#include "kove/IMesh.h"

namespace vrn {
class IMesh;
class IMeshManager;
class IRenderManager;
class ISceneManager;
}  // namespace vrn

namespace kove {

class CVRNModel;

class CVRNMesh : public IMesh {
public:
    // Takes over one reference of mesh, which meshManager handed out.
    CVRNMesh(vrn::IMeshManager* meshManager, vrn::ISceneManager* sceneManager,
             vrn::IRenderManager* renderManager, vrn::IMesh* mesh);
    ~CVRNMesh() override;

    CVRNMesh(const CVRNMesh&) = delete;
    CVRNMesh& operator=(const CVRNMesh&) = delete;

    // Null when the scene manager makes no instance.
    IModel* CreateModel(float x, float y, float z) override;
    // "Attempt to remove null model"; "Model not found" for a model of another mesh.
    void RemoveModel(IModel* model) override;

    // A null out pointer raises "Attempt to use null vertex".
    int GetNumTriangles() override;
    void BeginEnumTriangles() override;
    bool GetTriangle(float* vertex0, float* vertex1, float* vertex2) override;
    void EndEnumTriangles() override {}

    int GetNumVertices() override;
    void BeginEnumVertices() override;
    bool GetVertex(float* position) override;
    void EndEnumVertices() override {}

    int GetNumNodes() override;

    vrn::IMesh* RendererMesh() const { return mesh_; }

private:
    vrn::IMeshManager* meshManager_;
    vrn::ISceneManager* sceneManager_;
    vrn::IRenderManager* renderManager_;
    vrn::IMesh* mesh_;
    std::list<CVRNModel*> models_;
};

}  // namespace kove
