#include "kove/vantro/CVRNLight.h"

#include "vrn/engine/CPositionNode.h"

namespace kove {

CVRNLight::CVRNLight(int type, const void* scene)
    : CVRNLight(type, scene, std::make_unique<vrn::CPositionNode>()) {}

CVRNLight::CVRNLight(int type, const void* scene, std::unique_ptr<vrn::CPositionNode> node)
    : CVRNSceneNode(node.get()), type_(type), scene_(scene), node_(std::move(node)) {}

// The node leaves its parent and frees its children as it goes.
CVRNLight::~CVRNLight() = default;

}  // namespace kove
