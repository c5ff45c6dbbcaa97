// An MD2 model built from a decoded probe's answer (format/AnimationAnswer.h): it answers
// as Irrlicht's CAnimatedMeshMD2 does (mesh type EAMT_MD2, frame count and loops in
// quarter key frames, named animations), so that IAnimatedMeshSceneNode::setMD2Animation
// works on it, and getMesh interpolates its one buffer between key frames with Irrlicht's
// own arithmetic, so that its vertices are the same bytes at every frame. Where Irrlicht
// would read past its key frames (a negative loop, a frame at the very end of a loop of
// one frame), the key frame is clamped to the ones there are.
#pragma once

#include <irrlicht.h>

#include <cstdint>
#include <vector>

#include "kove/irrlicht/gate/format/AnimationAnswer.h"

namespace kove {

class CAnsweredMd2Mesh final : public irr::scene::IAnimatedMeshMD2 {
public:
    // md2: as DecodeMd2 checked it against the buffer (keyFrames >= 1, vertexCount
    // vertices in the buffer, standard vertices). Takes the caller's reference to buffer.
    CAnsweredMd2Mesh(SMd2Answer md2, irr::scene::SMeshBuffer* buffer, irr::f32 framesPerSecond);
    ~CAnsweredMd2Mesh() override;

    irr::u32 getFrameCount() const override;
    irr::f32 getAnimationSpeed() const override { return framesPerSecond_; }
    void setAnimationSpeed(irr::f32 fps) override { framesPerSecond_ = fps; }
    irr::scene::IMesh* getMesh(irr::s32 frame, irr::s32 detailLevel = 255, irr::s32 startFrameLoop = -1,
                               irr::s32 endFrameLoop = -1) override;
    irr::scene::E_ANIMATED_MESH_TYPE getMeshType() const override { return irr::scene::EAMT_MD2; }

    irr::u32 getMeshBufferCount() const override { return 1; }
    irr::scene::IMeshBuffer* getMeshBuffer(irr::u32 nr) const override;
    irr::scene::IMeshBuffer* getMeshBuffer(const irr::video::SMaterial& material) const override;
    const irr::core::aabbox3df& getBoundingBox() const override;
    void setBoundingBox(const irr::core::aabbox3df& box) override;
    void setMaterialFlag(irr::video::E_MATERIAL_FLAG flag, bool newvalue) override;
    void setHardwareMappingHint(irr::scene::E_HARDWARE_MAPPING newMappingHint,
                                irr::scene::E_BUFFER_TYPE buffer = irr::scene::EBT_VERTEX_AND_INDEX) override;
    void setDirty(irr::scene::E_BUFFER_TYPE buffer = irr::scene::EBT_VERTEX_AND_INDEX) override;

    void getFrameLoop(irr::scene::EMD2_ANIMATION_TYPE type, irr::s32& outBegin, irr::s32& outEnd,
                      irr::s32& outFps) const override;
    bool getFrameLoop(const irr::c8* name, irr::s32& outBegin, irr::s32& outEnd,
                      irr::s32& outFps) const override;
    irr::s32 getAnimationCount() const override;
    const irr::c8* getAnimationName(irr::s32 nr) const override;

private:
    irr::u32 KeyFrame(irr::s32 frame) const;
    void Interpolate(irr::s32 frame, irr::s32 startFrameLoop, irr::s32 endFrameLoop);

    SMd2Answer md2_;
    irr::scene::SMeshBuffer* buffer_;
    irr::f32 framesPerSecond_;
};

}  // namespace kove
