// A Quake 3 model built from a decoded probe's answer (format/AnimationAnswer.h): it
// answers as Irrlicht's CAnimatedMeshMD3 does (mesh type EAMT_MD3, frames in key frames
// shifted by the interpolation shift, the tags of each frame), so that Irrlicht's scene
// node, which takes any EAMT_MD3 mesh for an IAnimatedMeshMD3 and asks it for its tags,
// works on it. getMesh and getTagList interpolate between key frames with Irrlicht's own
// arithmetic and its cache of the last frame asked for, so that vertices, boxes and tags
// are the same bytes at every frame, loop and shift. Where Irrlicht would read past its
// key frames (a frame past a loop's end when looping, a loop's end past the last key
// frame), the key frame is clamped to the ones there are; a shift of 32 or more is taken
// modulo 32, as Irrlicht's shifts are on the machines it runs on.
//
// The file's own data (its header, its surfaces as read) is not answered: getOriginalMesh
// answers null, as Irrlicht's mesh does when it holds none.
#pragma once

#include <irrlicht.h>

#include <cstdint>

#include "kove/irrlicht/gate/format/AnimationAnswer.h"

namespace kove {

class CAnsweredMd3Mesh final : public irr::scene::IAnimatedMeshMD3 {
public:
    // md3: as DecodeMd3 checked it against the mesh's buffers (SMeshBufferLightMap, as
    // many as md3.vertices, each of the vertices md3.vertices holds per key frame; tags for
    // every key frame). Takes the caller's reference to mesh. The tag list starts at key
    // frame 0's tags, as Irrlicht's loader leaves it.
    CAnsweredMd3Mesh(SMd3Answer md3, irr::scene::SMesh* mesh, irr::f32 framesPerSecond);
    ~CAnsweredMd3Mesh() override;

    void setInterpolationShift(irr::u32 shift, irr::u32 loopMode) override;
    irr::scene::SMD3QuaternionTagList* getTagList(irr::s32 frame, irr::s32 detailLevel,
                                                  irr::s32 startFrameLoop, irr::s32 endFrameLoop) override;
    irr::scene::SMD3Mesh* getOriginalMesh() override { return nullptr; }

    irr::u32 getFrameCount() const override;
    irr::f32 getAnimationSpeed() const override { return framesPerSecond_; }
    void setAnimationSpeed(irr::f32 fps) override { framesPerSecond_ = fps; }
    irr::scene::IMesh* getMesh(irr::s32 frame, irr::s32 detailLevel = 255, irr::s32 startFrameLoop = -1,
                               irr::s32 endFrameLoop = -1) override;
    irr::scene::E_ANIMATED_MESH_TYPE getMeshType() const override { return irr::scene::EAMT_MD3; }

    irr::u32 getMeshBufferCount() const override { return mesh_->getMeshBufferCount(); }
    irr::scene::IMeshBuffer* getMeshBuffer(irr::u32 nr) const override { return mesh_->getMeshBuffer(nr); }
    irr::scene::IMeshBuffer* getMeshBuffer(const irr::video::SMaterial& material) const override {
        return mesh_->getMeshBuffer(material);
    }
    const irr::core::aabbox3df& getBoundingBox() const override { return mesh_->BoundingBox; }
    void setBoundingBox(const irr::core::aabbox3df& box) override { mesh_->setBoundingBox(box); }
    void setMaterialFlag(irr::video::E_MATERIAL_FLAG flag, bool newvalue) override {
        mesh_->setMaterialFlag(flag, newvalue);
    }
    void setHardwareMappingHint(
        irr::scene::E_HARDWARE_MAPPING newMappingHint,
        irr::scene::E_BUFFER_TYPE buffer = irr::scene::EBT_VERTEX_AND_INDEX) override {
        mesh_->setHardwareMappingHint(newMappingHint, buffer);
    }
    void setDirty(irr::scene::E_BUFFER_TYPE buffer = irr::scene::EBT_VERTEX_AND_INDEX) override {
        mesh_->setDirty(buffer);
    }

private:
    irr::u32 KeyFrame(std::int64_t index) const;
    void BuildVertices(irr::u32 frameA, irr::u32 frameB, irr::f32 interpolate);
    void BuildTags(irr::u32 frameA, irr::u32 frameB, irr::f32 interpolate);

    SMd3Answer md3_;
    irr::scene::SMesh* mesh_;
    irr::scene::SMD3QuaternionTagList tagList_;
    irr::u32 shift_ = 0;
    irr::u32 loopMode_ = 0;
    irr::f32 framesPerSecond_;
    // The last frame and loop getMesh built (Irrlicht's cache starts at -1, -1, -1).
    irr::s32 cachedFrame_ = -1, cachedStart_ = -1, cachedEnd_ = -1;
};

}  // namespace kove
