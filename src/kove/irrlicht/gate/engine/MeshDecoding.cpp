#include "kove/irrlicht/gate/engine/MeshDecoding.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kove/irrlicht/gate/engine/AnimationDecoding.h"
#include "kove/irrlicht/gate/engine/PictureDecoding.h"

namespace kove {

namespace {

// What each part of a mesh answer costs the engine once decoded and built, charged to
// the reader's budget (AnswerStream.h) besides the bytes of its arrays. Measured with
// Irrlicht 1.8 on x86-64: an empty buffer decoded and built takes 914 bytes (16-bit
// indices; 1,074 with 32-bit ones, a skinned mesh's a little less), a material 368
// decoded and 176 in the build, an empty frame 48 decoded and about 150 built.
constexpr std::uint64_t kBufferBuildBytes = 1200;
constexpr std::uint64_t kMaterialBuildBytes = 600;
constexpr std::uint64_t kFrameBuildBytes = 256;
// A vertex's and an index's bytes are charged twice: decoded, and the copy a build may
// make (a buffer of 32-bit indices copies them into Irrlicht's own arrays; the others
// take them over).
constexpr std::uint64_t kBufferArrayCopies = 2;

// The fewest bytes an encoded picture, material, buffer and frame take, to check their
// counts against the bytes left before any is allocated.
constexpr std::size_t kMinPictureBytes = 8 + 4 + 4 + 8;
constexpr std::size_t kMinBufferBytes = 1 + 8 + 1 + 8 + 4 + 24 + 2 + 64;
constexpr std::size_t kMinFrameBytes = 8 + 24;
constexpr std::size_t kLayerBytes = 4 + 6 + 64;
constexpr std::size_t kMaterialBytes =
    4 + 4 * 4 + 4 * 4 + 1 + 1 + 1 + 1 + 4 + 1 + 4 + 10 + irr::video::MATERIAL_MAX_TEXTURES * kLayerBytes;

// --- Reading the pieces ---

bool GetBox(CAnswerReader& reader, irr::core::aabbox3df& box) {
    float v[6];
    if (!reader.GetFinites(v, 6)) return false;
    box.MinEdge.set(v[0], v[1], v[2]);
    box.MaxEdge.set(v[3], v[4], v[5]);
    return true;
}

// A small field that must stay below a bound (a bit field's width, an enumeration's end).
template <class T>
bool GetBelow(CAnswerReader& reader, T& value, std::int64_t end, const char* what) {
    if (!reader.Get(value)) return false;
    if (static_cast<std::int64_t>(value) < 0 || static_cast<std::int64_t>(value) >= end)
        return reader.Fail(std::string("the answer holds ") + what + " out of range");
    return true;
}

// Positions must be finite: they bound boxes, octrees and collisions. The other floats of
// a vertex (normals, texture coordinates, tangents) are taken as they are: plain
// Irrlicht's LightWave reader leaves the texture coordinates of a surface without a UV map
// not finite, and nothing sizes, indexes or bounds anything by them.
template <class Vertex>
bool PositionsFinite(const CMeshArray<Vertex>& vertices) {
    // Without a branch per vertex: one look at the end.
    bool finite = true;
    for (const Vertex& v : vertices)
        finite &= std::isfinite(v.Pos.X) & std::isfinite(v.Pos.Y) & std::isfinite(v.Pos.Z);
    return finite;
}

// The count checked against the bytes left, then the vertices copied straight from the
// answer's bytes into the memory the built buffer takes over.
template <class Vertex>
bool GetVertices(CAnswerReader& reader, CMeshArray<Vertex>& vertices) {
    std::uint64_t count = 0;
    if (!reader.GetCount(count, kMaxBufferVertices, sizeof(Vertex)) ||
        !reader.Charge(kBufferArrayCopies * count * sizeof(Vertex)))
        return false;
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(Vertex);
    const char* from = reader.GetSpan(bytes);
    if (!from) return false;
    Vertex* to = vertices.Uninitialized(static_cast<std::size_t>(count));
    if (bytes != 0) std::memcpy(static_cast<void*>(to), from, bytes);
    if (!PositionsFinite(vertices))
        return reader.Fail("the answer holds a vertex position that is not finite");
    return true;
}

// count elements to be filled: a vector's set to zero, a mesh array's left as they are.
template <class T>
T* Sized(std::vector<T>& elements, std::size_t count) {
    elements.resize(count);
    return elements.data();
}
template <class T>
T* Sized(CMeshArray<T>& elements, std::size_t count) {
    return elements.Uninitialized(count);
}

// Count indices of the answer's width (2 or 4 bytes) into indices of that width, those
// of whole triangles copied (MeshDecoding.h); the largest of them kept.
template <class Index, class Indices>
bool GetIndices(CAnswerReader& reader, Indices& indices, std::uint32_t& largest) {
    std::uint64_t count = 0;
    if (!reader.GetCount(count, kMaxBufferIndices, sizeof(Index)) ||
        !reader.Charge(kBufferArrayCopies * count * sizeof(Index)))
        return false;
    const char* from = reader.GetSpan(static_cast<std::size_t>(count) * sizeof(Index));
    if (!from) return false;
    const std::uint64_t whole = count - count % 3;
    const std::size_t bytes = static_cast<std::size_t>(whole) * sizeof(Index);
    Index* to = Sized(indices, static_cast<std::size_t>(whole));
    if (bytes != 0) std::memcpy(to, from, bytes);
    Index most = 0;
    for (const Index index : indices)
        most = std::max(most, index);
    largest = most;
    return true;
}

// bufferTotal: the buffers decoded before (of earlier frames), then with these.
bool DecodeBuffers(CAnswerReader& reader, std::vector<SBufferAnswer>& buffers, std::size_t materialCount,
                   std::uint64_t& bufferTotal) {
    std::uint64_t count = 0;
    if (!reader.GetCount(count, kMaxAnswerBuffers - bufferTotal, kMinBufferBytes,
                         "the answer holds more mesh buffers than it may in all its frames") ||
        !reader.Charge(count * kBufferBuildBytes))
        return false;
    bufferTotal += count;
    buffers.resize(static_cast<std::size_t>(count));
    for (SBufferAnswer& buffer : buffers)
        if (!DecodeBuffer(reader, buffer, materialCount)) return false;
    return true;
}

}  // namespace

bool GetMatrix(CAnswerReader& reader, irr::core::matrix4& matrix) {
    float v[16];
    if (!reader.GetFinites(v, 16)) return false;
    matrix.setM(v);
    return true;
}

bool DecodeMaterial(CAnswerReader& reader, SMaterialAnswer& material, std::size_t pictureCount) {
    // Bit fields are checked against their widths in irr::video::SMaterial: what a loader
    // can have put there, and nothing a build would cut short.
    if (!GetBelow(reader, material.materialType, irr::video::EMT_ONETEXTURE_BLEND + 1, "a material type"))
        return false;
    if (!reader.Get(material.ambient) || !reader.Get(material.diffuse) || !reader.Get(material.emissive) ||
        !reader.Get(material.specular))
        return false;
    if (!reader.GetFinite(material.shininess) || !reader.GetFinite(material.param1) ||
        !reader.GetFinite(material.param2) || !reader.GetFinite(material.thickness))
        return false;
    if (!reader.Get(material.zBuffer) || !reader.Get(material.antiAliasing)) return false;
    if (!GetBelow(reader, material.colorMask, 16, "a colour mask") ||
        !GetBelow(reader, material.colorMaterial, 8, "a colour material") ||
        !GetBelow(reader, material.blendOperation, 16, "a blend operation") ||
        !GetBelow(reader, material.polygonOffsetFactor, 8, "a polygon offset") ||
        !GetBelow(reader, material.polygonOffsetDirection, 2, "a polygon offset direction"))
        return false;
    if (!reader.Get(material.flags)) return false;
    for (std::uint8_t flag : material.flags)
        if (flag > 1) return reader.Fail("the answer holds a material flag out of range");
    for (SLayerAnswer& layer : material.layers) {
        if (!reader.Get(layer.picture)) return false;
        if (layer.picture < -1 || layer.picture >= static_cast<std::int64_t>(pictureCount))
            return reader.Fail("the answer names a picture it does not hold");
        if (!GetBelow(reader, layer.wrapU, 16, "a texture wrap") ||
            !GetBelow(reader, layer.wrapV, 16, "a texture wrap") ||
            !GetBelow(reader, layer.bilinear, 2, "a texture filter") ||
            !GetBelow(reader, layer.trilinear, 2, "a texture filter"))
            return false;
        if (!reader.Get(layer.anisotropic) || !reader.Get(layer.lodBias)) return false;
        if (!reader.GetFinites(layer.matrix.data(), layer.matrix.size())) return false;
    }
    return true;
}

bool DecodeBuffer(CAnswerReader& reader, SBufferAnswer& buffer, std::size_t materialCount) {
    if (!reader.Get(buffer.vertexType)) return false;
    switch (buffer.vertexType) {
    case irr::video::EVT_STANDARD:
        if (!GetVertices(reader, buffer.standard)) return false;
        break;
    case irr::video::EVT_2TCOORDS:
        if (!GetVertices(reader, buffer.twoCoords)) return false;
        break;
    case irr::video::EVT_TANGENTS:
        if (!GetVertices(reader, buffer.tangents)) return false;
        break;
    default:
        return reader.Fail("the answer holds vertices of an unknown type");
    }
    if (!reader.Get(buffer.indexType)) return false;
    std::uint32_t largest = 0;
    std::size_t indexCount = 0;
    if (buffer.indexType == irr::video::EIT_16BIT) {
        buffer.indices32.clear();
        if (!GetIndices<std::uint16_t>(reader, buffer.indices16, largest)) return false;
        indexCount = buffer.indices16.size();
    } else if (buffer.indexType == irr::video::EIT_32BIT) {
        buffer.indices16.resize(0);
        if (!GetIndices<std::uint32_t>(reader, buffer.indices32, largest)) return false;
        indexCount = buffer.indices32.size();
    } else {
        return reader.Fail("the answer holds indices of an unknown type");
    }
    if (indexCount != 0 && largest >= VertexCount(buffer))
        return reader.Fail("the answer holds an index past its buffer's vertices");
    if (!reader.Get(buffer.material)) return false;
    if (buffer.material < 0 || static_cast<std::uint64_t>(buffer.material) >= materialCount)
        return reader.Fail("the answer names a material it does not hold");
    if (!GetBox(reader, buffer.box)) return false;
    if (!GetBelow(reader, buffer.hintVertex, irr::scene::EHM_STREAM + 1, "a mapping hint") ||
        !GetBelow(reader, buffer.hintIndex, irr::scene::EHM_STREAM + 1, "a mapping hint"))
        return false;
    return GetMatrix(reader, buffer.transformation);
}

bool DecodeMesh(CAnswerReader& reader, SMeshAnswer& answer) {
    if (!GetBelow(reader, answer.meshType, irr::scene::EAMT_SKINNED + 1, "a mesh type")) return false;
    if (!reader.Get(answer.frameCount) || !reader.GetFinite(answer.animationSpeed)) return false;
    if (!GetBox(reader, answer.box) || !GetBox(reader, answer.frameBox)) return false;
    std::uint64_t count = 0;
    if (!reader.GetCount(count, kMaxAnswerPictures, kMinPictureBytes)) return false;
    answer.pictures.resize(static_cast<std::size_t>(count));
    for (SPictureAnswer& picture : answer.pictures)
        if (!DecodePicture(reader, picture)) return false;
    if (!reader.GetCount(count, kMaxAnswerMaterials, kMaterialBytes) ||
        !reader.Charge(count * kMaterialBuildBytes))
        return false;
    answer.materials.resize(static_cast<std::size_t>(count));
    for (SMaterialAnswer& material : answer.materials)
        if (!DecodeMaterial(reader, material, answer.pictures.size())) return false;
    std::uint64_t bufferTotal = 0;
    if (!DecodeBuffers(reader, answer.buffers, answer.materials.size(), bufferTotal)) return false;
    if (!reader.GetCount(count, kMaxAnswerFrames, kMinFrameBytes) || !reader.Charge(count * kFrameBuildBytes))
        return false;
    answer.frames.resize(static_cast<std::size_t>(count));
    for (SFrameAnswer& frame : answer.frames)
        if (!DecodeBuffers(reader, frame.buffers, answer.materials.size(), bufferTotal) ||
            !GetBox(reader, frame.box))
            return false;
    if (answer.meshType == irr::scene::EAMT_MD2) return DecodeMd2(reader, answer.md2, answer);
    if (answer.meshType == irr::scene::EAMT_MD3) return DecodeMd3(reader, answer.md3, answer);
    if (answer.meshType == irr::scene::EAMT_SKINNED) return DecodeSkin(reader, answer.skin, answer);
    return true;
}

}  // namespace kove
