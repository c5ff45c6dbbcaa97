/*
 * Loads mesh files through a plain Irrlicht device on the OpenGL driver, held as a void* and cast
 * back by Device. Load asks the scene manager's getMesh, so a name already in the mesh cache is
 * answered from it; a .pk3 is first mounted as an archive and its <base>.bsp loaded. Unless asked
 * to keep it, Load takes the mesh out of the cache and unmounts the archive, so the next load of
 * that file reads it again. CDisplayHold only holds an X display connection.
 */
#include "IrrlichtMediaLoader.h"

#include <irrlicht.h>

// After Irrlicht: Xlib's macros (None, Bool, Status) would clash with its names.
#include <X11/Xlib.h>

namespace bench {

namespace {

irr::IrrlichtDevice* Device(void* device) {
    return static_cast<irr::IrrlichtDevice*>(device);
}

// Sums the vertices of every mesh buffer of frame 0; a mesh without a frame 0 counts 0.
std::size_t VertexCount(irr::scene::IAnimatedMesh* mesh) {
    irr::scene::IMesh* frame = mesh->getMesh(0);
    if (!frame) return 0;
    std::size_t vertices = 0;
    for (irr::u32 i = 0; i < frame->getMeshBufferCount(); ++i)
        vertices += frame->getMeshBuffer(i)->getVertexCount();
    return vertices;
}

}  // namespace

CIrrlichtMediaLoader::CIrrlichtMediaLoader(int width, int height) : device_(nullptr) {
    irr::SIrrlichtCreationParameters parameters;
    parameters.DriverType = irr::video::EDT_OPENGL;
    parameters.WindowSize =
        irr::core::dimension2d<irr::u32>(static_cast<irr::u32>(width), static_cast<irr::u32>(height));
    parameters.Bits = 16;
    parameters.Fullscreen = false;
    parameters.Stencilbuffer = false;
    parameters.Vsync = false;
    parameters.LoggingLevel = irr::ELL_NONE;
    irr::IrrlichtDevice* device = irr::createDeviceEx(parameters);
    if (!device) return;
    // Textures are made 32-bit although the window depth is 16 bits.
    device->getVideoDriver()->setTextureCreationFlag(irr::video::ETCF_ALWAYS_32_BIT, true);
    device_ = device;
}

CIrrlichtMediaLoader::~CIrrlichtMediaLoader() {
    if (device_) Device(device_)->drop();
}

std::size_t CIrrlichtMediaLoader::Load(const std::string& path, bool keep) {
    irr::IrrlichtDevice* device = Device(device_);
    irr::io::IFileSystem* fileSystem = device->getFileSystem();
    irr::scene::ISceneManager* sceneManager = device->getSceneManager();
    const irr::io::path file(path.c_str());
    irr::io::IFileArchive* archive = nullptr;
    irr::io::path meshName = file;
    if (irr::core::hasFileExtension(file, "pk3")) {
        // The archive's pointer is kept so that it can be removed later; a failed mount returns 0.
        if (!fileSystem->addFileArchive(file, true, true, irr::io::EFAT_UNKNOWN, "", &archive)) return 0;
        // getFileBasename without extension drops folder and ".pk3": ".../level_3.pk3" loads
        // "level_3.bsp".
        meshName = fileSystem->getFileBasename(file, false) + ".bsp";
    }
    irr::scene::IAnimatedMesh* mesh = sceneManager->getMesh(meshName);
    const std::size_t vertices = mesh ? VertexCount(mesh) : 0;
    // A kept mesh stays in the cache and its archive stays mounted.
    if (keep) return vertices;
    if (mesh) sceneManager->getMeshCache()->removeMesh(mesh);
    if (archive) fileSystem->removeFileArchive(archive);
    return vertices;
}

// A failed open leaves display_ null, which the destructor checks.
CDisplayHold::CDisplayHold() : display_(XOpenDisplay(nullptr)) {}

CDisplayHold::~CDisplayHold() {
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

}  // namespace bench
