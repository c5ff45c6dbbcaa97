// The animated parts of a mesh answer (MeshAnswer.h): an MD2 model's key frames and
// animations, a Quake 3 model's key frames and tags, and a skinned mesh's joints, keys
// and weights.
//
// An MD2 answer holds every key frame as Irrlicht's CAnimatedMeshMD2 computes it (the
// frame's scale and translation applied, normals from the Quake 2 table), so that the
// engine's MD2 mesh (engine/AnsweredMd2Mesh.h) interpolates to the same bytes. An MD3
// answer holds the key frames as Irrlicht's CAnimatedMeshMD3 keeps them (packed positions
// and normals, tags as its loader read them), so that the engine's MD3 mesh
// (engine/AnsweredMd3Mesh.h) interpolates with Irrlicht's arithmetic to the same bytes. A
// skin answer holds a skinned mesh as its loader left it after finalize(): the buffers in
// their static pose (the answer's buffers), joints, keys as finalize() made them,
// normalised weights; the engine gives Irrlicht's own skinned mesh that state.
//
// Contract: the engine refuses an answer past the limits below as it decodes it; the
// probe refuses a mesh past some of them as it extracts it (MD3 key frames and tags,
// joints). The probe fills these parts in probe/AnimationExtraction.h; the engine decodes
// and checks them in engine/AnimationDecoding.h and builds them in
// engine/AnimationBuilding.h.
#pragma once

#include <irrlicht.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kove {

// What an animated answer holds at most.
inline constexpr std::uint32_t kMaxMd2KeyFrames = 1 << 20;
inline constexpr std::size_t kMaxMd2AnimationName = 16;  // the loader keeps 16 letters at most
inline constexpr std::uint32_t kMaxMd3KeyFrames = 1 << 20;
// Per key frame. Irrlicht's MD3 tag list grows one tag at a time, copying every tag
// (names too) at each: the list of a mesh and of each of its scene nodes takes time as
// the square of the tags (1,024: 0.08 s; 4,096: 2 s). Quake 3 itself allows 16.
inline constexpr std::uint64_t kMaxMd3Tags = 1 << 10;
// Irrlicht's skinned mesh finds its root joints by looking through every joint's children
// for each joint, once built: the time goes as the square of the joints (on a busy
// machine a chain of 8,192 builds in under half a second, of 16,384 in 0.9 s). Irrlicht
// walks the joints recursively too: their number bounds its depth.
inline constexpr std::uint64_t kMaxSkinJoints = 1 << 13;
inline constexpr std::uint64_t kMaxSkinKeys = 1 << 24;     // per joint and kind
inline constexpr std::uint64_t kMaxSkinWeights = 1 << 24;  // per joint

struct SMd2AnimationAnswer {
    std::string name;
    std::int32_t begin = 0, end = 0, fps = 0;  // as IAnimatedMeshMD2::getFrameLoop answers
};

// An MD2 model: per key frame, every vertex's position and normal and the frame's box.
// The mesh's one buffer (SMeshAnswer::buffers[0]) gives texture coordinates and indices.
struct SMd2Answer {
    std::uint32_t keyFrames = 0;
    std::uint32_t vertexCount = 0;
    std::vector<irr::core::vector3df> positions;  // keyFrames * vertexCount
    std::vector<irr::core::vector3df> normals;    // keyFrames * vertexCount
    std::vector<irr::core::aabbox3df> boxes;      // keyFrames
    std::vector<SMd2AnimationAnswer> animations;
};

// One tag of a Quake 3 model at one key frame, as Irrlicht's loader made it.
struct SMd3TagAnswer {
    irr::core::vector3df position;
    irr::core::quaternion rotation;
};
// An MD3 tag in an answer's bytes: its position, then its rotation's x, y, z and w.
inline constexpr std::size_t kMd3TagFloats = 7;

// A Quake 3 model: per buffer (SMeshAnswer::buffers, lightmap vertices and 16-bit
// indices, as the loader left them), every key frame's packed vertices; per key frame,
// every tag. The buffers give texture coordinates, colours, indices and materials.
struct SMd3Answer {
    std::uint32_t keyFrames = 0;
    std::vector<std::vector<irr::scene::SMD3Vertex>> vertices;  // per buffer: keyFrames * its vertices
    std::vector<std::string> tagNames;                          // the tags' names at key frame 0
    std::vector<SMd3TagAnswer> tags;                            // keyFrames * tagNames.size(), by frame
};

struct SWeightAnswer {
    std::uint16_t buffer = 0;
    std::uint32_t vertex = 0;
    float strength = 0;
};

struct SJointAnswer {
    std::string name;
    std::vector<std::int32_t> children;         // into the skin's joints
    std::vector<std::uint32_t> attachedMeshes;  // into the mesh's buffers
    irr::core::matrix4 localMatrix;
    irr::core::matrix4 globalInversedMatrix;
    irr::core::vector3df animatedPosition, animatedScale{1, 1, 1};
    irr::core::quaternion animatedRotation;
    std::vector<irr::scene::ISkinnedMesh::SPositionKey> positionKeys;
    std::vector<irr::scene::ISkinnedMesh::SScaleKey> scaleKeys;
    std::vector<irr::scene::ISkinnedMesh::SRotationKey> rotationKeys;
    std::vector<SWeightAnswer> weights;
};

struct SSkinAnswer {
    std::vector<SJointAnswer> joints;  // in getAllJoints order
};

}  // namespace kove
