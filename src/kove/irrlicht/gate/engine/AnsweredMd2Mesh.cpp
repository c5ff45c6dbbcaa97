/*
 * Serves an MD2 model's frames from decoded key frames, with frames counted in quarters of a key
 * frame (a shift of 2). getMesh wraps the asked frame and fills in a whole-model loop when none is
 * given. It then has Interpolate write blended positions, normals and box into the single owned
 * buffer, and answers itself as the mesh. KeyFrame clamps every key-frame index into 0 to
 * keyFrames-1. Standard loops come from a fixed table and named loops from the answer's
 * animations. The buffer reference is dropped on destruction.
 */
#include "kove/irrlicht/gate/engine/AnsweredMd2Mesh.h"

#include <utility>

namespace kove {

namespace {

using irr::s32;
using irr::u32;

// Irrlicht counts MD2 frames in quarters of a key frame.
constexpr s32 kFrameShift = 2;
// Turns the low two bits of a frame into a weight: frame 13 has 13 & 3 = 1, so its weight is 0.25.
constexpr irr::f32 kFrameShiftReciprocal = 1.f / (1 << kFrameShift);

// The loops of Quake 2's standard animations, in key frames, as Irrlicht answers them.
struct SStandardLoop {
    s32 begin, end, fps;
};
// Indexed by EMD2_ANIMATION_TYPE and sized EMAT_COUNT, so getFrameLoop's range check is enough to
// keep lookups inside it.
constexpr SStandardLoop kStandardLoops[irr::scene::EMAT_COUNT] = {
    {0, 39, 9},     {40, 45, 10},  {46, 53, 10},   {54, 57, 7},   {58, 61, 7},   {62, 65, 7},
    {66, 71, 7},    {72, 83, 7},   {84, 94, 7},    {95, 111, 10}, {112, 122, 7}, {123, 134, 6},
    {135, 153, 10}, {154, 159, 7}, {160, 168, 10}, {169, 172, 7}, {173, 177, 5}, {178, 183, 7},
    {184, 189, 7},  {190, 197, 7}, {198, 198, 5}};

}  // namespace

CAnsweredMd2Mesh::CAnsweredMd2Mesh(SMd2Answer md2, irr::scene::SMeshBuffer* buffer, irr::f32 framesPerSecond)
    : md2_(std::move(md2)), buffer_(buffer), framesPerSecond_(framesPerSecond) {}

CAnsweredMd2Mesh::~CAnsweredMd2Mesh() {
    buffer_->drop();
}

u32 CAnsweredMd2Mesh::getFrameCount() const {
    return md2_.keyFrames << kFrameShift;
}

// The detail level is ignored. With keyFrames 10 the count is 40, so frame 45 becomes 5, and frame
// -1 becomes 4294967295 % 40 = 15. A frame equal to the count is kept, and KeyFrame clamps its key
// frame to the last one.
irr::scene::IMesh* CAnsweredMd2Mesh::getMesh(s32 frame, s32, s32 startFrameLoop, s32 endFrameLoop) {
    // As Irrlicht: a frame past the end wraps (a negative one as the unsigned number it is).
    if (static_cast<u32>(frame) > getFrameCount())
        frame = static_cast<s32>(static_cast<u32>(frame) % getFrameCount());
    // No loop given means the whole model, from 0 to the frame count.
    if (startFrameLoop == -1 && endFrameLoop == -1) {
        startFrameLoop = 0;
        endFrameLoop = static_cast<s32>(getFrameCount());
    }
    Interpolate(frame, startFrameLoop, endFrameLoop);
    return this;
}

// A negative index gives key frame 0, and one past the end gives the last. This needs keyFrames >=
// 1, or keyFrames - 1 wraps.
u32 CAnsweredMd2Mesh::KeyFrame(s32 index) const {
    if (index < 0) return 0;
    return static_cast<u32>(index) < md2_.keyFrames ? static_cast<u32>(index) : md2_.keyFrames - 1;
}

void CAnsweredMd2Mesh::Interpolate(s32 frame, s32 startFrameLoop, s32 endFrameLoop) {
    u32 first, second;
    irr::f32 div;
    // The difference is taken in 64 bits so that loops whose ends are far apart cannot overflow
    // s32. An empty loop shows one key frame at full weight.
    if (static_cast<std::int64_t>(endFrameLoop) - startFrameLoop == 0) {
        first = second = KeyFrame(frame >> kFrameShift);
        div = 1.0f;
    } else {
        // Irrlicht's choice of the two key frames: past the loop's end, back to its start.
        const u32 s = static_cast<u32>(startFrameLoop >> kFrameShift);
        const u32 e = static_cast<u32>(endFrameLoop >> kFrameShift);
        // Example: the loop 0..39 gives s 0 and e 9. Frame 38 is key 9, next is 10 > 9, so second
        // is 0 and the weight is 38 & 3 = 2, giving 0.5: halfway from key 9 back to key 0.
        const u32 next = static_cast<u32>(frame >> kFrameShift) + 1;
        first = KeyFrame(frame >> kFrameShift);
        second = KeyFrame(static_cast<s32>(next > e ? s : next));
        frame &= (1 << kFrameShift) - 1;
        div = static_cast<irr::f32>(frame) * kFrameShiftReciprocal;
    }
    const u32 count = md2_.vertexCount;
    // Positions and normals are stored key frame after key frame, vertexCount apiece. The offset
    // is computed in size_t so that it cannot overflow u32.
    const irr::core::vector3df* onePos = md2_.positions.data() + static_cast<std::size_t>(first) * count;
    const irr::core::vector3df* twoPos = md2_.positions.data() + static_cast<std::size_t>(second) * count;
    const irr::core::vector3df* oneNormal = md2_.normals.data() + static_cast<std::size_t>(first) * count;
    const irr::core::vector3df* twoNormal = md2_.normals.data() + static_cast<std::size_t>(second) * count;
    irr::video::S3DVertex* target = buffer_->Vertices.pointer();
    for (u32 i = 0; i < count; ++i) {
        // getInterpolated gives onePos*(1-div) + twoPos*div, so div 0 is the first key frame and
        // div 1 the second.
        target[i].Pos = twoPos[i].getInterpolated(onePos[i], div);
        target[i].Normal = twoNormal[i].getInterpolated(oneNormal[i], div);
    }
    // Each key frame has its own box, blended with the same weight as the vertices.
    buffer_->setBoundingBox(md2_.boxes[second].getInterpolated(md2_.boxes[first], div));
    // Marks the buffer changed so that any hardware copy of the vertices is refreshed.
    buffer_->setDirty();
}

irr::scene::IMeshBuffer* CAnsweredMd2Mesh::getMeshBuffer(u32 nr) const {
    // There is only buffer 0.
    return nr == 0 ? buffer_ : nullptr;
}

irr::scene::IMeshBuffer* CAnsweredMd2Mesh::getMeshBuffer(const irr::video::SMaterial& material) const {
    // Found only when the material equals the buffer's own.
    return buffer_->Material == material ? buffer_ : nullptr;
}

const irr::core::aabbox3df& CAnsweredMd2Mesh::getBoundingBox() const {
    return buffer_->BoundingBox;
}

void CAnsweredMd2Mesh::setBoundingBox(const irr::core::aabbox3df& box) {
    buffer_->BoundingBox = box;
}

void CAnsweredMd2Mesh::setMaterialFlag(irr::video::E_MATERIAL_FLAG flag, bool newvalue) {
    buffer_->Material.setFlag(flag, newvalue);
}

void CAnsweredMd2Mesh::setHardwareMappingHint(irr::scene::E_HARDWARE_MAPPING newMappingHint,
                                              irr::scene::E_BUFFER_TYPE buffer) {
    buffer_->setHardwareMappingHint(newMappingHint, buffer);
}

void CAnsweredMd2Mesh::setDirty(irr::scene::E_BUFFER_TYPE buffer) {
    buffer_->setDirty(buffer);
}

void CAnsweredMd2Mesh::getFrameLoop(irr::scene::EMD2_ANIMATION_TYPE type, s32& outBegin, s32& outEnd,
                                    s32& outFps) const {
    // An out-of-range type leaves the outputs as they were.
    if (type < 0 || type >= irr::scene::EMAT_COUNT) return;
    const SStandardLoop& loop = kStandardLoops[type];
    // A loop from key 2 to key 5 at 7 fps answers begin 8, end 23 and fps 28, all in quarter
    // frames.
    outBegin = loop.begin << kFrameShift;
    // The end runs to the last quarter, so that the loop interpolates back to its start.
    outEnd = (loop.end << kFrameShift) + (1 << kFrameShift) - 1;
    outFps = loop.fps << kFrameShift;
}

bool CAnsweredMd2Mesh::getFrameLoop(const irr::c8* name, s32& outBegin, s32& outEnd, s32& outFps) const {
    // A null name matches nothing.
    if (!name) return false;
    // The first animation with the name wins, and its begin, end and fps are answered as stored,
    // with no shift.
    for (const SMd2AnimationAnswer& animation : md2_.animations) {
        if (animation.name == name) {
            outBegin = animation.begin;
            outEnd = animation.end;
            outFps = animation.fps;
            return true;
        }
    }
    return false;
}

s32 CAnsweredMd2Mesh::getAnimationCount() const {
    return static_cast<s32>(md2_.animations.size());
}

const irr::c8* CAnsweredMd2Mesh::getAnimationName(s32 nr) const {
    // A negative nr turns into a huge unsigned number and is rejected with the rest.
    if (static_cast<u32>(nr) >= md2_.animations.size()) return nullptr;
    return md2_.animations[static_cast<std::size_t>(nr)].name.c_str();
}

}  // namespace kove
