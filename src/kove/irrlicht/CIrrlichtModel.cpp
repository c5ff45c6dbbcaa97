#include "kove/irrlicht/CIrrlichtModel.h"

#include <vector>

#include "kove/MethodWrap.h"
#include "kove/irrlicht/CIrrlichtMesh.h"
#include "kove/irrlicht/IrrlichtContext.h"
#include "kove/irrlicht/gate/engine/CheckedAnswer.h"
#include "kove/irrlicht/gate/engine/PictureDecoding.h"
#include "kove/irrlicht/gate/engine/RefusedFile.h"
#include "kove/irrlicht/gate/engine/TextureBuilding.h"
#include "kove/irrlicht/gate/format/MediaLoad.h"
#include "plat/os/FileSystem.h"

namespace kove {

irr::video::ITexture* LoadIrrlichtTexture(irr::scene::ISceneManager* sceneManager, const std::string& path) {
    irr::video::IVideoDriver* driver = sceneManager->getVideoDriver();
    const std::string native = plat::os::NativePath(path);
    // Irrlicht logs and answers null for a file it cannot open; only test first so a
    // missing picture stays quiet.
    if (!plat::os::FileExists(native)) return nullptr;
    // The names Irrlicht's getTexture looks for first.
    irr::io::IFileSystem* fileSystem = sceneManager->getFileSystem();
    if (irr::video::ITexture* loaded = driver->findTexture(fileSystem->getAbsolutePath(native.c_str())))
        return loaded;
    if (irr::video::ITexture* loaded = driver->findTexture(native.c_str())) return loaded;
    SPictureAnswer picture;
    if (!CheckedAnswer(EMediaRequest::kTexture, "texture", path, native, fileSystem, &DecodePicture, picture))
        return nullptr;
    UseDriverContext(driver);  // the texture is made on the driver's own context
    irr::video::ITexture* texture = BuildTexture(driver, picture);
    if (!texture) ReportRefusedFile("texture", path, "the driver could not make its texture");
    return texture;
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

namespace {

// Removes, from node and every node below it, the collisions with the world selector.
void RemoveCollisionsWith(irr::scene::ISceneNode* node, irr::scene::ITriangleSelector* world) {
    std::vector<irr::scene::ISceneNodeAnimator*> found;
    for (irr::scene::ISceneNodeAnimator* animator : node->getAnimators()) {
        if (animator->getType() != irr::scene::ESNAT_COLLISION_RESPONSE) continue;
        if (static_cast<irr::scene::ISceneNodeAnimatorCollisionResponse*>(animator)->getWorld() == world)
            found.push_back(animator);
    }
    for (irr::scene::ISceneNodeAnimator* animator : found)
        node->removeAnimator(animator);
    for (irr::scene::ISceneNode* child : node->getChildren())
        RemoveCollisionsWith(child, world);
}

}  // namespace

CIrrlichtModel::~CIrrlichtModel() {
    // A collision keeps the selector, and the selector reads the level node: neither may
    // outlive the node.
    if (triangleSelector_) RemoveCollisionsWith(sceneManager_->getRootSceneNode(), triangleSelector_);
    triangleSelector_ = nullptr;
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
    CallWrapped("CIrrlichtModel", "SetSkin", __FILE__, [&] {
        if (layer < 0 || layer >= static_cast<int>(irr::video::MATERIAL_MAX_TEXTURES)) return;
        // A picture that is missing, refused or cannot be read leaves the skin the model had.
        irr::video::ITexture* texture = LoadIrrlichtTexture(sceneManager_, folder_ + textureFile);
        if (texture) materialNode_->setMaterialTexture(static_cast<irr::u32>(layer), texture);
    });
}

void CIrrlichtModel::DoQuakeAnimation(int animation) {
    if (!animatedNode_ || animation == lastAnimation_) return;
    if (animation < 0 || animation > kLastQuakeAnimation) return;
    lastAnimation_ = animation;
    animatedNode_->setMD2Animation(static_cast<irr::scene::EMD2_ANIMATION_TYPE>(animation));
}

}  // namespace kove
