/*
 * Implements the Vantro model. The constructor builds one model node per mesh node, all over the
 * same instance. The destructor drops those nodes before it removes the instance from the scene
 * manager. Each public method runs its body through CallVantro with this class's name, the method
 * name and the file.
 */
#include "kove/vantro/CVRNModel.h"

#include "kove/vantro/CVRNMesh.h"
#include "kove/vantro/CVRNModelNode.h"
#include "kove/vantro/VantroMethodWrap.h"
#include "vrn/common/CFatalException.h"
#include "vrn/engine/IInstance.h"
#include "vrn/engine/ISceneManager.h"
#include "vrn/render/IRenderManager.h"

namespace kove {

namespace {

constexpr const char* kClassName = "CVRNModel";

}  // namespace

CVRNModel::CVRNModel(CVRNMesh* mesh, vrn::ISceneManager* sceneManager, vrn::IRenderManager* renderManager,
                     vrn::IInstance* instance)
    : CVRNSceneNode(instance),
      mesh_(mesh),
      sceneManager_(sceneManager),
      renderManager_(renderManager),
      instance_(instance) {
    // A count of zero or below reserves nothing and builds no nodes; the node built at index 0
    // becomes the root frame inside CVRNModelNode.
    const int count = mesh_->GetNumNodes();
    modelNodes_.reserve(count > 0 ? static_cast<std::size_t>(count) : 0u);
    for (int i = 0; i < count; ++i)
        modelNodes_.push_back(std::make_unique<CVRNModelNode>(instance_, static_cast<unsigned>(i)));
}

CVRNModel::~CVRNModel() {
    try {
        // The nodes are dropped first, while instance_ is still in the scene; any exception is
        // reported instead of leaving the destructor.
        modelNodes_.clear();
        if (instance_ != nullptr) sceneManager_->RemoveInstance(instance_);
    } catch (...) {
        vrn::ReportDestructorFailure("kove::CVRNModel::~CVRNModel");
    }
}

IMesh* CVRNModel::GetMesh() {
    return CallVantro(kClassName, "GetMesh", __FILE__, [&]() -> IMesh* { return mesh_; });
}

int CVRNModel::GetNumNodes() {
    return CallVantro(kClassName, "GetNumNodes", __FILE__,
                      [&] { return static_cast<int>(modelNodes_.size()); });
}

ISceneNode* CVRNModel::GetNode(int index) {
    return CallVantro(kClassName, "GetNode", __FILE__, [&]() -> ISceneNode* {
        if (index < 0 || index >= static_cast<int>(modelNodes_.size())) return nullptr;
        return modelNodes_[static_cast<std::size_t>(index)].get();
    });
}

void CVRNModel::SetSkin(const std::string& textureFile, int) {
    CallVantro(kClassName, "SetSkin", __FILE__, [&] {
        // The layer argument is ignored and slot 0 is always passed; SortBuckets runs after every
        // call, whatever the file.
        instance_->SetSkin(textureFile.c_str(), 0);
        renderManager_->SortBuckets();
    });
}

void CVRNModel::DoQuakeAnimation(int) {
    KOVE_REFUSE("Function DoQuakeAnimation will not be implemented for VRN devices");
}

}  // namespace kove
