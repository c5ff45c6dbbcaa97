/*
 * Wraps an Irrlicht OpenGL device that draws one cube per draw call, keeping every Irrlicht object
 * in a void* member that each method casts back. The constructor sets view and projection to
 * identity, so the world matrix given to DrawCube alone places the cube in clip space. SetCube and
 * AddTexture come first; each frame is then BeginFrame, any run of SetMaterial and DrawCube, and
 * EndFrame. Each time this code changes the current GL context, it reports that through
 * NoteContextChangedOutside.
 */
#include "IrrlichtDrawCalls.h"

#include <irrlicht.h>

#include <epoxy/glx.h>

#include "plat/gfx/ContextChanges.h"

namespace bench {

using namespace irr;

namespace {
video::IVideoDriver* Driver(void* p) {
    return static_cast<video::IVideoDriver*>(p);
}
}  // namespace

CIrrlichtDrawCalls::CIrrlichtDrawCalls(unsigned size) {
    SIrrlichtCreationParameters p;
    p.DriverType = video::EDT_OPENGL;
    p.WindowSize = core::dimension2d<u32>(size, size);
    p.Bits = 32;
    p.ZBufferBits = 24;
    p.Vsync = false;
    p.Fullscreen = false;
    IrrlichtDevice* device = createDeviceEx(p);
    // Irrlicht makes its context current past SDL, which the GL device trusts otherwise.
    plat::gfx::NoteContextChangedOutside();
    // On failure device_ and driver_ stay null and Ok() reports it; the other methods cast driver_
    // without a check, so they need a device that started.
    if (device == nullptr) return;
    device->getLogger()->setLogLevel(ELL_NONE);
    device_ = device;
    driver_ = device->getVideoDriver();
    // With identity view and projection, only vertices whose world-transformed coordinates lie
    // within -1..1 are seen.
    Driver(driver_)->setTransform(video::ETS_VIEW, core::matrix4());
    Driver(driver_)->setTransform(video::ETS_PROJECTION, core::matrix4());
}

CIrrlichtDrawCalls::~CIrrlichtDrawCalls() {
    // The mesh buffer was made with new, so it is dropped here, while the device still lives.
    if (meshBuffer_ != nullptr) static_cast<scene::SMeshBuffer*>(meshBuffer_)->drop();
    if (device_ != nullptr) {
        BeginFrame();  // its context, for its own clean-up
        static_cast<IrrlichtDevice*>(device_)->closeDevice();
        static_cast<IrrlichtDevice*>(device_)->drop();
        plat::gfx::NoteContextChangedOutside();
    }
}

void CIrrlichtDrawCalls::SetCube(const std::vector<SCubeVertex>& vertices,
                                 const std::vector<std::uint16_t>& indices) {
    auto* mb = new scene::SMeshBuffer();
    for (const SCubeVertex& v : vertices)
        mb->Vertices.push_back(video::S3DVertex(v.x, v.y, v.z, 0, 0, -1, video::SColor(v.colour), v.u, v.v));
    for (std::uint16_t i : indices)
        mb->Indices.push_back(i);
    mb->recalculateBoundingBox();
    // The static hint lets the driver keep the cube in a GPU buffer across the many draws of a
    // frame.
    mb->setHardwareMappingHint(scene::EHM_STATIC);
    meshBuffer_ = mb;
}

unsigned CIrrlichtDrawCalls::AddTexture(const std::vector<std::uint32_t>& pixels, unsigned side) {
    video::IVideoDriver* driver = Driver(driver_);
    // createImageFromData takes a non-const pointer, so a local copy of the pixels is passed.
    std::vector<std::uint32_t> copy(pixels);
    video::IImage* image = driver->createImageFromData(
        video::ECF_A8R8G8B8, core::dimension2d<u32>(side, side), copy.data(), false, false);
    // The name comes from the texture's index (the third texture is "bench2"), so no two textures
    // share a name.
    const core::stringc name = core::stringc("bench") + core::stringc(static_cast<int>(textures_.size()));
    video::ITexture* texture = driver->addTexture(name.c_str(), image);
    image->drop();
    textures_.push_back(texture);
    // The index is the texture's place in textures_, which SetMaterial takes.
    return static_cast<unsigned>(textures_.size() - 1);
}

void CIrrlichtDrawCalls::BeginFrame() {
    const video::SExposedVideoData& data = Driver(driver_)->getExposedVideoData();
    // Another GL device may have made its own context current since the last frame, so Irrlicht's
    // is made current again before any drawing.
    glXMakeCurrent(static_cast<Display*>(data.OpenGLLinux.X11Display), data.OpenGLLinux.X11Window,
                   static_cast<GLXContext>(data.OpenGLLinux.X11Context));
    plat::gfx::NoteContextChangedOutside();
    Driver(driver_)->beginScene(true, true, video::SColor(255, 0, 0, 0));
}

void CIrrlichtDrawCalls::SetMaterial(unsigned texture, bool blend) {
    video::SMaterial m;
    m.Lighting = false;
    m.MaterialType = blend ? video::EMT_TRANSPARENT_ALPHA_CHANNEL : video::EMT_SOLID;
    // textures_ is indexed without a check: texture must be an index returned by AddTexture.
    m.setTexture(0, static_cast<video::ITexture*>(textures_[texture]));
    Driver(driver_)->setMaterial(m);
}

void CIrrlichtDrawCalls::DrawCube(const float* world) {
    core::matrix4 m;
    m.setM(world);
    video::IVideoDriver* driver = Driver(driver_);
    driver->setTransform(video::ETS_WORLD, m);
    // Each call issues its own draw of the whole mesh buffer.
    driver->drawMeshBuffer(static_cast<scene::SMeshBuffer*>(meshBuffer_));
}

void CIrrlichtDrawCalls::EndFrame() {
    Driver(driver_)->endScene();
}

}  // namespace bench
