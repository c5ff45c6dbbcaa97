#include "kove/irrlicht/CIrrlichtModel.h"

#include "kove/MethodWrap.h"
#include "kove/irrlicht/CIrrlichtMesh.h"
#include "plat/os/FileSystem.h"

namespace kove {

irr::video::ITexture* LoadIrrlichtTexture(irr::video::IVideoDriver* driver, const std::string& path) {
    const std::string native = plat::os::NativePath(path);
    // Irrlicht logs and answers null for a file it cannot open; only test first so a
    // missing picture stays quiet.
    if (!plat::os::FileExists(native)) return nullptr;
    return driver->getTexture(native.c_str());
}

CIrrlichtModel::CIrrlichtModel(CIrrlichtMesh* mesh, irr::video::IVideoDriver* driver,
                               irr::scene::ISceneManager* sceneManager, irr::scene::ISceneNode* positionNode,
                               irr::scene::ISceneNode* materialNode,
                               irr::scene::IAnimatedMeshSceneNode* animatedNode,
                               irr::scene::ITriangleSelector* triangleSelector, const std::string& folder)
    : CIrrlichtSceneNode(sceneManager, positionNode),
      mesh_(mesh),
      driver_(driver),
      materialNode_(materialNode),
      animatedNode_(animatedNode),
      triangleSelector_(triangleSelector),
      folder_(folder) {}

CIrrlichtModel::~CIrrlichtModel() {
    if (materialNode_ && materialNode_ != node_) materialNode_->remove();
    materialNode_ = nullptr;
}

IMesh* CIrrlichtModel::GetMesh() {
    return mesh_;
}

int CIrrlichtModel::GetNumNodes() {
    KOVE_REFUSE("Sub-nodes not supported for Irrlicht devices");
}

ISceneNode* CIrrlichtModel::GetNode(int) {
    KOVE_REFUSE("Sub-nodes not supported for Irrlicht devices");
}

void CIrrlichtModel::SetLighting(bool on) {
    materialNode_->setMaterialFlag(irr::video::EMF_LIGHTING, on);
}

void CIrrlichtModel::SetSkin(const std::string& textureFile, int layer) {
    if (layer < 0 || layer >= static_cast<int>(irr::video::MATERIAL_MAX_TEXTURES)) return;
    materialNode_->setMaterialTexture(static_cast<irr::u32>(layer),
                                      LoadIrrlichtTexture(driver_, folder_ + textureFile));
}

void CIrrlichtModel::DoQuakeAnimation(int animation) {
    if (!animatedNode_ || animation == lastAnimation_) return;
    if (animation < 0 || animation > kLastQuakeAnimation) return;
    lastAnimation_ = animation;
    animatedNode_->setMD2Animation(static_cast<irr::scene::EMD2_ANIMATION_TYPE>(animation));
}

}  // namespace kove
