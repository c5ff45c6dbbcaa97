/*
 * Loads mesh files through an Irrlicht device on the null driver, counting triangles as index
 * count over three in each mesh buffer of frame 0; the mesh then leaves the cache, so the next
 * load reads the file again.
 */
#include "IrrlichtXLoader.h"

#include <irrlicht.h>

namespace bench {

CIrrlichtXLoader::CIrrlichtXLoader() : device_(irr::createDevice(irr::video::EDT_NULL)) {
    if (device_) static_cast<irr::IrrlichtDevice*>(device_)->getLogger()->setLogLevel(irr::ELL_NONE);
}

CIrrlichtXLoader::~CIrrlichtXLoader() {
    if (device_) static_cast<irr::IrrlichtDevice*>(device_)->drop();
}

size_t CIrrlichtXLoader::Load(const char* path) {
    auto* device = static_cast<irr::IrrlichtDevice*>(device_);
    irr::scene::ISceneManager* smgr = device->getSceneManager();
    irr::scene::IAnimatedMesh* mesh = smgr->getMesh(path);
    if (!mesh) return 0;
    size_t triangles = 0;
    irr::scene::IMesh* m = mesh->getMesh(0);
    for (irr::u32 i = 0; i < m->getMeshBufferCount(); ++i)
        triangles += m->getMeshBuffer(i)->getIndexCount() / 3;
    smgr->getMeshCache()->removeMesh(mesh);
    return triangles;
}

}  // namespace bench
