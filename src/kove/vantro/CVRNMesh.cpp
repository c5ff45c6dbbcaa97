/*
 * Wraps a renderer mesh. The wrapper owns the models made from it in models_ and gives the mesh
 * back to the mesh manager on destruction. CreateModel asks the scene manager for an instance at
 * the given position, with zero rotation and unit scale, and wraps it in a CVRNModel. The triangle
 * and vertex queries forward to the renderer mesh and copy each vector into the caller's
 * three-float array. Every public method runs through CallVantro, so failures arrive as
 * CKovException.
 */
#include "kove/vantro/CVRNMesh.h"

#include <memory>

#include "kove/CKovException.h"
#include "kove/OwnedList.h"
#include "kove/vantro/CVRNModel.h"
#include "kove/vantro/VantroMethodWrap.h"
#include "vrn/common/CFatalException.h"
#include "vrn/common/CVector3.h"
#include "vrn/engine/IInstance.h"
#include "vrn/engine/ISceneManager.h"
#include "vrn/render/IMesh.h"
#include "vrn/render/IMeshManager.h"

namespace kove {

namespace {

constexpr const char* kClassName = "CVRNMesh";

// out must have room for three floats, written as x, y, z.
void CopyOut(const vrn::CVector3& v, float* out) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

}  // namespace

CVRNMesh::CVRNMesh(vrn::IMeshManager* meshManager, vrn::ISceneManager* sceneManager,
                   vrn::IRenderManager* renderManager, vrn::IMesh* mesh)
    : meshManager_(meshManager), sceneManager_(sceneManager), renderManager_(renderManager), mesh_(mesh) {}

CVRNMesh::~CVRNMesh() {
    try {
        // The models are deleted before the mesh is removed, since their instances were made from
        // mesh_.
        DeleteAll(models_);
        if (mesh_ != nullptr) meshManager_->RemoveMesh(mesh_);
    } catch (...) {
        vrn::ReportDestructorFailure("kove::CVRNMesh::~CVRNMesh");
    }
}

IModel* CVRNMesh::CreateModel(float x, float y, float z) {
    return CallVantro(kClassName, "CreateModel", __FILE__, [&]() -> IModel* {
        vrn::IInstance* instance =
            sceneManager_->CreateInstance(mesh_, vrn::CVector3(x, y, z), vrn::CVector3(0.0f, 0.0f, 0.0f),
                                          vrn::kRotationZXY, vrn::CVector3(1.0f, 1.0f, 1.0f));
        // When the scene manager makes no instance, the call answers null and no model is added.
        if (instance == nullptr) return nullptr;
        std::unique_ptr<CVRNModel> model;
        // If the wrapper cannot be made, the new instance is removed again so the scene keeps no
        // instance without an owner; the exception still propagates.
        try {
            model = std::make_unique<CVRNModel>(this, sceneManager_, renderManager_, instance);
        } catch (...) {
            sceneManager_->RemoveInstance(instance);
            throw;
        }
        // Adding to the list before release means a push_back that throws still leaves the
        // unique_ptr to free the model.
        models_.push_back(model.get());
        return model.release();
    });
}

void CVRNMesh::RemoveModel(IModel* model) {
    CallVantro(kClassName, "RemoveModel", __FILE__, [&] {
        // A model that is not in this mesh's list, such as one from another mesh, raises "Model
        // not found".
        if (model == nullptr) throw CKovException("Attempt to remove null model", __FILE__, __LINE__);
        if (!DeleteEntry(models_, model)) throw CKovException("Model not found", __FILE__, __LINE__);
    });
}

int CVRNMesh::GetNumTriangles() {
    return CallVantro(kClassName, "GetNumTriangles", __FILE__, [&] { return mesh_->GetNumTriangles(); });
}

void CVRNMesh::BeginEnumTriangles() {
    CallVantro(kClassName, "BeginEnumTriangles", __FILE__, [&] { mesh_->BeginEnumTriangles(); });
}

bool CVRNMesh::GetTriangle(float* vertex0, float* vertex1, float* vertex2) {
    return CallVantro(kClassName, "GetTriangle", __FILE__, [&] {
        // All three pointers are checked before anything is read, so no output is left partly
        // written.
        if (vertex0 == nullptr || vertex1 == nullptr || vertex2 == nullptr)
            throw CKovException("Attempt to use null vertex", __FILE__, __LINE__);
        vrn::CVector3 a, b, c;
        // When the renderer mesh gives no triangle, the call answers false and leaves the outputs
        // untouched.
        if (!mesh_->GetTriangle(&a, &b, &c)) return false;
        CopyOut(a, vertex0);
        CopyOut(b, vertex1);
        CopyOut(c, vertex2);
        return true;
    });
}

int CVRNMesh::GetNumVertices() {
    return CallVantro(kClassName, "GetNumVertices", __FILE__, [&] { return mesh_->GetNumVertices(); });
}

void CVRNMesh::BeginEnumVertices() {
    CallVantro(kClassName, "BeginEnumVertices", __FILE__, [&] { mesh_->BeginEnumVertices(); });
}

bool CVRNMesh::GetVertex(float* position) {
    return CallVantro(kClassName, "GetVertex", __FILE__, [&] {
        if (position == nullptr) throw CKovException("Attempt to use null vertex", __FILE__, __LINE__);
        vrn::CVector3 v;
        // The same rule applies here: a false answer writes nothing into position.
        if (!mesh_->GetVertex(&v)) return false;
        CopyOut(v, position);
        return true;
    });
}

int CVRNMesh::GetNumNodes() {
    return CallVantro(kClassName, "GetNumNodes", __FILE__, [&] { return mesh_->GetNumNodes(); });
}

}  // namespace kove
