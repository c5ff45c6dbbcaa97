// The answer to a mesh request: what a load made in the probe program, as plain data.
// The probe fills it from the objects Irrlicht's loaders made (probe/MeshExtraction.h)
// and encodes it; the engine decodes and checks it (engine/MeshDecoding.h) and builds
// Irrlicht's objects of it (engine/MeshBuilding.h). Nothing in an answer points anywhere:
// buffers name materials, and materials name pictures, by index.
//
// Contract: the limits below hold on both sides: the probe refuses a mesh past them as it
// extracts it, the engine an answer past them as it decodes it.
//
// The other parts of an answer: PictureAnswer.h (pictures), AnimationAnswer.h (MD2 and
// MD3 key frames, skinned meshes' joints); a font answer (FontAnswer.h) is an answer of
// its own.
#pragma once

#include <irrlicht.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "kove/irrlicht/gate/format/AnimationAnswer.h"
#include "kove/irrlicht/gate/format/PictureAnswer.h"

namespace kove {

// What an answer holds at most.
inline constexpr std::uint64_t kMaxAnswerPictures = 4096;
inline constexpr std::uint64_t kMaxAnswerMaterials = 65536;
// Mesh buffers in all of an answer's frames together: each is built as an Irrlicht
// buffer of its own (some 3 us and 1 KiB, empty), so their number bounds a build's time.
inline constexpr std::uint64_t kMaxAnswerBuffers = 1 << 18;
// Frames past frame 0 of an animated mesh that is neither MD2, MD3 nor skinned (a
// Half-Life model): a mesh of more is refused, never cut short.
inline constexpr std::uint64_t kMaxAnswerFrames = 1 << 16;
inline constexpr std::uint64_t kMaxBufferVertices = std::uint64_t{1} << 26;
inline constexpr std::uint64_t kMaxBufferIndices = std::uint64_t{1} << 28;

// One texture layer of a material.
struct SLayerAnswer {
    std::int32_t picture = -1;  // into the answer's pictures; -1: no texture
    std::uint8_t wrapU = 0, wrapV = 0;
    std::uint8_t bilinear = 1, trilinear = 0, anisotropic = 0;
    std::int8_t lodBias = 0;
    std::array<float, 16> matrix{};  // the layer's texture matrix
};

// An Irrlicht material (irr::video::SMaterial), field by field, its textures by index.
struct SMaterialAnswer {
    std::int32_t materialType = 0;
    std::uint32_t ambient = 0, diffuse = 0, emissive = 0, specular = 0;
    float shininess = 0, param1 = 0, param2 = 0, thickness = 1;
    std::uint8_t zBuffer = 1, antiAliasing = 0, colorMask = 0, colorMaterial = 0;
    std::int32_t blendOperation = 0;
    std::uint8_t polygonOffsetFactor = 0;
    std::int32_t polygonOffsetDirection = 0;
    // wireframe, pointCloud, gouraudShading, lighting, zWriteEnable, backfaceCulling,
    // frontfaceCulling, fogEnable, normalizeNormals, useMipMaps
    std::array<std::uint8_t, 10> flags{};
    std::array<SLayerAnswer, irr::video::MATERIAL_MAX_TEXTURES> layers{};
};

// Elements in the memory an Irrlicht mesh buffer's array keeps: the probe copies a
// buffer's vertices and 16-bit indices into it in one piece, the engine decodes a big
// answer's straight into it, and a build hands it to the buffer (TakeInto) rather than
// copying them again. Offers what the answer's code uses of a vector.
template <class T>
class CMeshArray {
public:
    CMeshArray() = default;
    CMeshArray(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
    CMeshArray(const CMeshArray&) = default;
    CMeshArray& operator=(const CMeshArray&) = default;
    // irr::core::array copies on a move: swapped instead.
    CMeshArray(CMeshArray&& other) noexcept { array_.swap(other.array_); }
    CMeshArray& operator=(CMeshArray&& other) noexcept {
        array_.swap(other.array_);
        other.array_.clear();
        return *this;
    }

    std::size_t size() const { return array_.size(); }
    bool empty() const { return array_.empty(); }
    T* data() { return array_.pointer(); }
    const T* data() const { return array_.const_pointer(); }
    T* begin() { return data(); }
    T* end() { return data() + size(); }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size(); }
    T& operator[](std::size_t i) { return array_[static_cast<irr::u32>(i)]; }
    const T& operator[](std::size_t i) const { return array_[static_cast<irr::u32>(i)]; }

    template <class... Args>
    void emplace_back(Args&&... args) {
        array_.push_back(T(std::forward<Args>(args)...));
    }
    void resize(std::size_t count) {
        const std::size_t old = size();
        array_.set_used(static_cast<irr::u32>(count));
        // Zeroed: Irrlicht's vertex constructors leave the colour as the memory held.
        if (count > old) std::memset(static_cast<void*>(data() + old), 0, (count - old) * sizeof(T));
    }
    void assign(const T* first, const T* last) {
        Uninitialized(static_cast<std::size_t>(last - first));
        if (first != last) std::memcpy(static_cast<void*>(data()), first, size() * sizeof(T));
    }
    // count elements, allocated once and left for the caller to fill with their bytes
    // (Irrlicht's vertices are plain data, though their copy constructors are written out).
    T* Uninitialized(std::size_t count) {
        array_.clear();
        array_.set_used(static_cast<irr::u32>(count));
        return data();
    }
    // Hands the memory to the (empty) array of a mesh buffer; this one is left empty.
    void TakeInto(irr::core::array<T>& to) {
        to.clear();
        to.swap(array_);
    }

private:
    irr::core::array<T> array_;
};

// A mesh buffer: one of the three vertex types, 16- or 32-bit indices.
struct SBufferAnswer {
    std::uint8_t vertexType = irr::video::EVT_STANDARD;   // irr::video::E_VERTEX_TYPE
    CMeshArray<irr::video::S3DVertex> standard;           // EVT_STANDARD
    CMeshArray<irr::video::S3DVertex2TCoords> twoCoords;  // EVT_2TCOORDS
    CMeshArray<irr::video::S3DVertexTangents> tangents;   // EVT_TANGENTS
    std::uint8_t indexType = irr::video::EIT_16BIT;       // irr::video::E_INDEX_TYPE
    // The indices, in the array of the index type's width (the other one empty); each
    // below the vertex count. The engine decodes only whole triangles of them
    // (DecodeBuffer), 16-bit ones into the memory its built buffer takes over.
    CMeshArray<irr::u16> indices16;        // EIT_16BIT
    std::vector<std::uint32_t> indices32;  // EIT_32BIT
    std::int32_t material = -1;            // into the answer's materials
    irr::core::aabbox3df box;
    std::uint8_t hintVertex = 0, hintIndex = 0;  // irr::scene::E_HARDWARE_MAPPING
    irr::core::matrix4 transformation;           // a skinned mesh's buffer's; identity otherwise
};

// A mesh at one frame (animated meshes that are neither MD2 nor skinned).
struct SFrameAnswer {
    std::vector<SBufferAnswer> buffers;
    irr::core::aabbox3df box;
};

// What a mesh load made.
struct SMeshAnswer {
    std::int32_t meshType = irr::scene::EAMT_UNKNOWN;  // IAnimatedMesh::getMeshType
    std::uint32_t frameCount = 1;
    float animationSpeed = 0;
    irr::core::aabbox3df box;       // the animated mesh's (IAnimatedMesh::getBoundingBox)
    irr::core::aabbox3df frameBox;  // frame 0's mesh's (IMesh::getBoundingBox)
    std::vector<SPictureAnswer> pictures;
    std::vector<SMaterialAnswer> materials;
    // Frame 0's buffers; a skinned mesh's own buffers; an MD2 mesh's buffer (its
    // texture coordinates and indices); an MD3 mesh's buffers as its loader leaves them.
    std::vector<SBufferAnswer> buffers;
    // The frames past 0 of another animated mesh.
    std::vector<SFrameAnswer> frames;
    SMd2Answer md2;    // meshType EAMT_MD2
    SMd3Answer md3;    // meshType EAMT_MD3
    SSkinAnswer skin;  // meshType EAMT_SKINNED
};

// The number of vertices a buffer holds, of its own vertex type.
inline std::size_t VertexCount(const SBufferAnswer& buffer) {
    switch (buffer.vertexType) {
    case irr::video::EVT_2TCOORDS:
        return buffer.twoCoords.size();
    case irr::video::EVT_TANGENTS:
        return buffer.tangents.size();
    default:
        return buffer.standard.size();
    }
}

}  // namespace kove
