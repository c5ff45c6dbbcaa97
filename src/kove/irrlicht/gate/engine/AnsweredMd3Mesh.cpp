// Irrlicht's tag list copies its tags as it grows, which GCC's use-after-free check takes
// (falsely) for a use of a freed name in Irrlicht's headers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#include "kove/irrlicht/gate/engine/AnsweredMd3Mesh.h"
#pragma GCC diagnostic pop

#include <cstdint>
#include <utility>

namespace kove {

namespace {

using irr::f32;
using irr::s32;
using irr::u32;

// Irrlicht's branch-free minimum and maximum (irr::core::s32_min, s32_max), their
// difference taken as it wraps, so that frames far apart pick what Irrlicht picks.
s32 SignMask(s32 a, s32 b) {
    // Gives -1 when a - b, taken as it wraps, is negative, and 0 otherwise. Example: 3 - 5 = -2
    // gives mask -1, so Min(3, 5) answers a = 3.
    return static_cast<s32>(static_cast<u32>(a) - static_cast<u32>(b)) >> 31;
}
s32 Min(s32 a, s32 b) {
    const s32 mask = SignMask(a, b);
    return (a & mask) | (b & ~mask);
}
s32 Max(s32 a, s32 b) {
    const s32 mask = SignMask(a, b);
    return (b & mask) | (a & ~mask);
}

}  // namespace

// The tag list starts from the first tagNames.size() entries of tags, which are key frame 0's
// tags.
CAnsweredMd3Mesh::CAnsweredMd3Mesh(SMd3Answer md3, irr::scene::SMesh* mesh, f32 framesPerSecond)
    : md3_(std::move(md3)), mesh_(mesh), framesPerSecond_(framesPerSecond) {
    for (std::size_t i = 0; i < md3_.tagNames.size(); ++i) {
        irr::scene::SMD3QuaternionTag tag(md3_.tagNames[i].c_str());
        tag.position = md3_.tags[i].position;
        tag.rotation = md3_.tags[i].rotation;
        tagList_.push_back(tag);
    }
}

CAnsweredMd3Mesh::~CAnsweredMd3Mesh() {
    mesh_->drop();
}

void CAnsweredMd3Mesh::setInterpolationShift(u32 shift, u32 loopMode) {
    // Masking keeps every later shift by shift_ below 32.
    shift_ = shift & 31;
    loopMode_ = loopMode;
}

u32 CAnsweredMd3Mesh::getFrameCount() const {
    // With keyFrames 10 and shift 2 this is 40 frames.
    return md3_.keyFrames << shift_;
}

irr::scene::SMD3QuaternionTagList* CAnsweredMd3Mesh::getTagList(s32 frame, s32 detailLevel,
                                                                s32 startFrameLoop, s32 endFrameLoop) {
    // Called only for its side effect of rebuilding tagList_. A cached request leaves the tags
    // from the last build.
    getMesh(frame, detailLevel, startFrameLoop, endFrameLoop);
    return &tagList_;
}

u32 CAnsweredMd3Mesh::KeyFrame(std::int64_t index) const {
    if (index < 0) return 0;
    return static_cast<std::uint64_t>(index) < md3_.keyFrames ? static_cast<u32>(index) : md3_.keyFrames - 1;
}

irr::scene::IMesh* CAnsweredMd3Mesh::getMesh(s32 frame, s32, s32 startFrameLoop, s32 endFrameLoop) {
    // Irrlicht keeps the mesh of the last frame and loop asked for.
    if (frame == cachedFrame_ && startFrameLoop == cachedStart_ && endFrameLoop == cachedEnd_) return mesh_;
    cachedFrame_ = frame;
    cachedStart_ = startFrameLoop;
    cachedEnd_ = endFrameLoop;

    // Irrlicht's choice of the two key frames and the weight between them.
    const s32 start = Max(0, startFrameLoop >> shift_);
    // A negative loop end means the last key frame.
    const s32 end = endFrameLoop < 0 ? static_cast<s32>(md3_.keyFrames) - 1 : endFrameLoop >> shift_;
    const u32 mask = u32{1} << shift_;
    // The frame moved to the middle of its step.
    frame = static_cast<s32>(static_cast<u32>(frame) - (mask >> 1));
    const f32 interpolate =
        static_cast<f32>(static_cast<u32>(frame) & (mask - 1)) * (1.f / static_cast<f32>(mask));
    frame >>= shift_;
    std::int64_t frameA, frameB;
    // When looping, a frame before the start goes to the end, and a next frame past the end goes
    // back to the start. Example: shift 2 and frame 1 give -1, weight 0.75 and key -1; that key is
    // below start 0, so the blend runs from the last key frame to the start.
    if (loopMode_) {
        frameA = frame < start ? end : frame;
        frameB = frameA + 1 > end ? start : frameA + 1;
    } else {
        // Without looping, the first key frame is clamped into start..end, and the second stops at
        // end.
        frameA = Min(Max(frame, start), end);
        frameB = Min(static_cast<s32>(static_cast<u32>(frameA) + 1), end);
    }
    // KeyFrame clamps once more, because end can lie past the last key frame.
    BuildVertices(KeyFrame(frameA), KeyFrame(frameB), interpolate);
    // Must come after BuildVertices, which has just refreshed each buffer's box that the mesh box
    // is made from.
    mesh_->recalculateBoundingBox();
    BuildTags(KeyFrame(frameA), KeyFrame(frameB), interpolate);
    return mesh_;
}

void CAnsweredMd3Mesh::BuildVertices(u32 frameA, u32 frameB, f32 interpolate) {
    // The stored integer positions are scaled by 1/64, as in Irrlicht's MD3 code.
    const f32 scale = 1.f / 64.f;
    for (u32 b = 0; b < mesh_->getMeshBufferCount(); ++b) {
        auto* buffer = static_cast<irr::scene::SMeshBufferLightMap*>(mesh_->getMeshBuffer(b));
        // This buffer's vertices for every key frame, key frame after key frame, each with the
        // buffer's vertex count.
        const std::vector<irr::scene::SMD3Vertex>& frames = md3_.vertices[b];
        const u32 count = buffer->Vertices.size();
        const irr::scene::SMD3Vertex* one = frames.data() + static_cast<std::size_t>(frameA) * count;
        const irr::scene::SMD3Vertex* two = frames.data() + static_cast<std::size_t>(frameB) * count;
        irr::video::S3DVertex2TCoords* target = buffer->Vertices.pointer();
        // Irrlicht's arithmetic, term for term: Quake's z up is Irrlicht's y up.
        for (u32 i = 0; i < count; ++i) {
            const irr::scene::SMD3Vertex& vA = one[i];
            const irr::scene::SMD3Vertex& vB = two[i];
            irr::video::S3DVertex2TCoords& v = target[i];
            v.Pos.X = scale * (vA.position[0] + interpolate * (vB.position[0] - vA.position[0]));
            v.Pos.Y = scale * (vA.position[2] + interpolate * (vB.position[2] - vA.position[2]));
            v.Pos.Z = scale * (vA.position[1] + interpolate * (vB.position[1] - vA.position[1]));
            // Each normal is unpacked from its two stored angle bytes before blending.
            const irr::core::vector3df nA(irr::scene::quake3::getMD3Normal(vA.normal[0], vA.normal[1]));
            const irr::core::vector3df nB(irr::scene::quake3::getMD3Normal(vB.normal[0], vB.normal[1]));
            v.Normal.X = nA.X + interpolate * (nB.X - nA.X);
            // The normal's Y and Z are swapped, as the position's are.
            v.Normal.Y = nA.Z + interpolate * (nB.Z - nA.Z);
            v.Normal.Z = nA.Y + interpolate * (nB.Y - nA.Y);
        }
        // The buffer's box follows its new vertices.
        buffer->recalculateBoundingBox();
    }
}

void CAnsweredMd3Mesh::BuildTags(u32 frameA, u32 frameB, f32 interpolate) {
    // Tags are stored key frame after key frame, with tagNames.size() tags in each.
    const std::size_t count = md3_.tagNames.size();
    const SMd3TagAnswer* one = md3_.tags.data() + static_cast<std::size_t>(frameA) * count;
    const SMd3TagAnswer* two = md3_.tags.data() + static_cast<std::size_t>(frameB) * count;
    for (u32 i = 0; i < count; ++i) {
        irr::scene::SMD3QuaternionTag& d = tagList_[i];
        const SMd3TagAnswer& qA = one[i];
        const SMd3TagAnswer& qB = two[i];
        // Rotations are blended spherically and positions linearly, with the same weight as the
        // vertices.
        d.rotation.slerp(qA.rotation, qB.rotation, interpolate);
        d.position.X = qA.position.X + interpolate * (qB.position.X - qA.position.X);
        d.position.Y = qA.position.Y + interpolate * (qB.position.Y - qA.position.Y);
        d.position.Z = qA.position.Z + interpolate * (qB.position.Z - qA.position.Z);
    }
}

}  // namespace kove
