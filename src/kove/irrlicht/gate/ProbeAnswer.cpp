// Pictures, materials, mesh buffers, static meshes and levels in a probe's answer, and
// the whole mesh answer's encoding and check. Every Decode* checks what it reads before
// anything is built of it: an answer that passes builds without a single further check.
#include "kove/irrlicht/gate/ProbeAnswer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kove {

namespace {

// What the engine accepts of an answer at most, besides ProbeAnswer.h's limits.
constexpr std::uint64_t kMaxBufferVertices = std::uint64_t{1} << 26;
// Indices per buffer at most: 2^28 = 268,435,456, or 1 GiB as 32-bit indices. Together with the
// vertex cap above, this is what GetCount refuses on the engine side and ExtractBuffer refuses on
// the probe side, so the probe never answers a buffer the engine would turn down for its size.
constexpr std::uint64_t kMaxBufferIndices = std::uint64_t{1} << 28;

// What each part of a mesh answer costs the engine once decoded and built, charged to
// the reader's budget (AnswerStream.h) besides the bytes of its arrays. Measured with
// Irrlicht 1.8 on x86-64: an empty buffer decoded and built takes 914 bytes (16-bit
// indices; 1,074 with 32-bit ones, a skinned mesh's a little less), a material 368
// decoded and 176 in the build, an empty frame 48 decoded and about 150 built.
constexpr std::uint64_t kBufferBuildBytes = 1200;
// Covers the measured 368 bytes decoded plus 176 in the build, 544 in all, with some room to
// spare.
constexpr std::uint64_t kMaterialBuildBytes = 600;
// Covers the measured 48 bytes decoded plus about 150 built, about 198, with some room to spare.
constexpr std::uint64_t kFrameBuildBytes = 256;
// A vertex's and an index's bytes are charged twice: decoded, and the copy a build may
// make (32-bit buffers, MD2 and MD3 buffers). A picture's pixels three times: decoded,
// the image the driver is given and the texture it makes.
constexpr std::uint64_t kBufferArrayCopies = 2;
// DecodePicture charges the decoded copy through GetArray and the other two itself. For the
// largest picture, 16384 x 16384 pixels at 4 bytes, that is 1 GiB per copy and 3 GiB charged in
// all.
constexpr std::uint64_t kPixelCopies = 3;

// The fewest bytes an encoded picture, material, buffer and frame take, to check their
// counts against the bytes left before any is allocated.
constexpr std::size_t kMinPictureBytes = 8 + 4 + 4 + 8;
// 112 bytes, in EncodeBuffer's order: the vertex type byte, the vertex count, the index type byte,
// the index count, the material index, the box's six floats, the two hint bytes and the 64-byte
// transformation, with both arrays empty.
constexpr std::size_t kMinBufferBytes = 1 + 8 + 1 + 8 + 4 + 24 + 2 + 64;
// A frame with no buffers: its 8-byte buffer count and its 24-byte box, 32 bytes.
constexpr std::size_t kMinFrameBytes = 8 + 24;
// One layer as EncodeMaterial writes it: a 4-byte picture index, six one-byte fields (the wraps,
// the filters, anisotropic and the LOD bias), and a 16-float matrix.
constexpr std::size_t kLayerBytes = 4 + 6 + 64;
// A material has no variable part, so this is its exact size, not just a lower bound. It is the
// per-item size DecodeMesh passes to GetCount, so changing a material field in EncodeMaterial
// means changing this sum too.
constexpr std::size_t kMaterialBytes =
    4 + 4 * 4 + 4 * 4 + 1 + 1 + 1 + 1 + 4 + 1 + 4 + 10 + irr::video::MATERIAL_MAX_TEXTURES * kLayerBytes;

// --- Probe side ---

bool SameLayer(const SLayerAnswer& a, const SLayerAnswer& b) {
    // The matrix is compared by its bytes: 0.0 and -0.0 tell two layers apart, while two NaNs of
    // the same bits match.
    return a.picture == b.picture && a.wrapU == b.wrapU && a.wrapV == b.wrapV && a.bilinear == b.bilinear &&
           a.trilinear == b.trilinear && a.anisotropic == b.anisotropic && a.lodBias == b.lodBias &&
           std::memcmp(a.matrix.data(), b.matrix.data(), sizeof a.matrix) == 0;
}

// AddMaterial uses this to hand an earlier material's index to a buffer whose material equals it
// field for field, so equal materials are answered once.
bool SameMaterial(const SMaterialAnswer& a, const SMaterialAnswer& b) {
    if (a.materialType != b.materialType || a.ambient != b.ambient || a.diffuse != b.diffuse ||
        a.emissive != b.emissive || a.specular != b.specular || a.zBuffer != b.zBuffer ||
        a.antiAliasing != b.antiAliasing || a.colorMask != b.colorMask ||
        a.colorMaterial != b.colorMaterial || a.blendOperation != b.blendOperation ||
        a.polygonOffsetFactor != b.polygonOffsetFactor ||
        a.polygonOffsetDirection != b.polygonOffsetDirection || a.flags != b.flags)
        return false;
    // Bit for bit, as the material was.
    const float floatsA[] = {a.shininess, a.param1, a.param2, a.thickness};
    const float floatsB[] = {b.shininess, b.param1, b.param2, b.thickness};
    if (std::memcmp(floatsA, floatsB, sizeof floatsA) != 0) return false;
    // Both materials have the same fixed number of layers, so indexing b by a's size stays in
    // range.
    for (std::size_t i = 0; i < a.layers.size(); ++i)
        if (!SameLayer(a.layers[i], b.layers[i])) return false;
    return true;
}

// The index of the texture's picture in the answer, added when new (pictures are told
// apart by their names, as the driver tells its textures apart); -1 for no texture.
bool AddPicture(irr::video::ITexture* texture, SMeshAnswer& answer, std::int32_t& index,
                std::string& reason) {
    // Set before any return, so that a null texture, and any failure, leaves the layer without a
    // picture.
    index = -1;
    if (!texture) return true;
    const std::string name = texture->getName().getPath().c_str();
    // A linear search by name. Each layer of each material pays for it, bounded by
    // kMaxAnswerPictures.
    for (std::size_t i = 0; i < answer.pictures.size(); ++i) {
        if (answer.pictures[i].name == name) {
            index = static_cast<std::int32_t>(i);
            return true;
        }
    }
    // The limit is checked before ExtractPicture, so no pixels are copied for a picture the answer
    // could not hold.
    if (answer.pictures.size() >= kMaxAnswerPictures) {
        reason = "the mesh has more textures than an answer may hold";
        return false;
    }
    SPictureAnswer picture;
    if (!ExtractPicture(texture, picture, reason)) return false;
    answer.pictures.push_back(std::move(picture));
    index = static_cast<std::int32_t>(answer.pictures.size() - 1);
    return true;
}

// Reads count vertices of the type the caller chose from getVertexType straight out of the
// buffer's memory.
template <class Vertex>
void CopyVertices(const void* data, irr::u32 count, CMeshArray<Vertex>& out) {
    const auto* first = static_cast<const Vertex*>(data);
    out.assign(first, first + count);
}

// A frame's buffers; bufferTotal: the buffers of the frames before it, then with its own.
bool ExtractFrame(irr::scene::IMesh* mesh, SMeshAnswer& answer, std::vector<SBufferAnswer>& buffers,
                  std::uint64_t& bufferTotal, std::string& reason) {
    const irr::u32 count = mesh->getMeshBufferCount();
    // The running total across all frames is checked before this frame's vector is sized. A mesh
    // over the limit is refused before any of the frame's buffers is copied.
    bufferTotal += count;
    if (bufferTotal > kMaxAnswerBuffers) {
        reason = "the mesh has more buffers than an answer may hold (" + std::to_string(kMaxAnswerBuffers) +
                 " in all its frames)";
        return false;
    }
    // The vector is sized before it is filled. If one buffer fails, those before it stay filled,
    // and the reason tells the caller why.
    buffers.resize(count);
    for (irr::u32 i = 0; i < count; ++i) {
        irr::scene::IMeshBuffer* meshBuffer = mesh->getMeshBuffer(i);
        if (!meshBuffer) {
            reason = "the mesh lacks one of its buffers";
            return false;
        }
        if (!ExtractBuffer(meshBuffer, answer, buffers[i], reason)) return false;
    }
    return true;
}

// Frame 0's buffers, then every further frame of an animated mesh; a mesh of more frames
// than an answer holds is refused rather than cut short.
bool ExtractFrames(irr::scene::IAnimatedMesh* mesh, SMeshAnswer& answer, std::string& reason) {
    // frameCount includes frame 0. So the limit is kMaxAnswerFrames further frames plus one, which
    // matches the cap DecodeMesh puts on the frames vector.
    if (answer.frameCount > kMaxAnswerFrames + 1) {
        reason = "the mesh has " + std::to_string(answer.frameCount) +
                 " frames, more than an answer may hold (" + std::to_string(kMaxAnswerFrames + 1) + ")";
        return false;
    }
    irr::scene::IMesh* first = mesh->getMesh(0);
    if (!first) {
        reason = "the mesh has no frame 0";
        return false;
    }
    // An animated mesh's box can follow the frame it was last asked for (an MD3 model's
    // does): the box answered is the one at frame 0.
    answer.box = mesh->getBoundingBox();
    // Frame 0's own box. BuildMesh gives it to frame 0's SMesh, while answer.box goes to the
    // animated mesh.
    answer.frameBox = first->getBoundingBox();
    std::uint64_t bufferTotal = 0;
    if (!ExtractFrame(first, answer, answer.buffers, bufferTotal, reason)) return false;
    // Frame numbers stay below kMaxAnswerFrames + 1 because of the check above, so the cast to s32
    // holds them.
    for (std::uint64_t f = 1; f < answer.frameCount; ++f) {
        irr::scene::IMesh* frameMesh = mesh->getMesh(static_cast<irr::s32>(f));
        if (!frameMesh) {
            reason = "the mesh lacks one of its frames";
            return false;
        }
        SFrameAnswer frame;
        frame.box = frameMesh->getBoundingBox();
        if (!ExtractFrame(frameMesh, answer, frame.buffers, bufferTotal, reason)) return false;
        answer.frames.push_back(std::move(frame));
    }
    return true;
}

// --- Encoding ---

void PutBox(const irr::core::aabbox3df& box, CAnswerWriter& writer) {
    // The minimum edge's x, y, z, then the maximum's, in the order GetBox reads them back.
    const float values[] = {box.MinEdge.X, box.MinEdge.Y, box.MinEdge.Z,
                            box.MaxEdge.X, box.MaxEdge.Y, box.MaxEdge.Z};
    writer.Put(values);
}

// Irrlicht's vertices are plain floats and a colour, but not trivially copyable in C++'s
// sense (their vectors have copy constructors): they travel as their bytes.
static_assert(sizeof(irr::video::S3DVertex) == 36 && sizeof(irr::video::S3DVertex2TCoords) == 44 &&
              sizeof(irr::video::S3DVertexTangents) == 60);

// The count, then the vertices' raw bytes. GetVertices reads count * sizeof(Vertex) bytes back, so
// the sizes asserted above fix this layout.
template <class Vertex>
void PutVertices(const CMeshArray<Vertex>& vertices, CAnswerWriter& writer) {
    writer.Put(static_cast<std::uint64_t>(vertices.size()));
    writer.PutBytes(vertices.data(), vertices.size() * sizeof(Vertex));
}

// The count first, as DecodeBuffers checks it against the bytes left before it sizes its vector.
void EncodeBuffers(const std::vector<SBufferAnswer>& buffers, CAnswerWriter& writer) {
    writer.Put(static_cast<std::uint64_t>(buffers.size()));
    for (const SBufferAnswer& buffer : buffers)
        EncodeBuffer(buffer, writer);
}

// --- Decoding ---

bool GetBox(CAnswerReader& reader, irr::core::aabbox3df& box) {
    // GetFinites refuses any non-finite value, so every decoded box has finite edges.
    float v[6];
    if (!GetFinites(reader, v, 6)) return false;
    box.MinEdge.set(v[0], v[1], v[2]);
    box.MaxEdge.set(v[3], v[4], v[5]);
    return true;
}

// A small field that must stay below a bound (a bit field's width, an enumeration's end).
template <class T>
bool GetBelow(CAnswerReader& reader, T& value, std::int64_t end, const char* what) {
    // Read as T, then compared as a 64-bit value: a negative signed value and any value at or
    // above end are both refused. For example, with end 2 only 0 and 1 pass.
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
    // Uses & rather than &&, so nothing short-circuits and the loop body has no branch.
    for (const Vertex& v : vertices)
        finite &= std::isfinite(v.Pos.X) & std::isfinite(v.Pos.Y) & std::isfinite(v.Pos.Z);
    return finite;
}

// The count checked against the bytes left, then the vertices copied straight from the
// answer's bytes into the memory the built buffer takes over.
template <class Vertex>
bool GetVertices(CAnswerReader& reader, CMeshArray<Vertex>& vertices) {
    // GetCount bounds the count both by the cap and by the bytes left. The budget is charged for
    // both copies before any memory is taken.
    std::uint64_t count = 0;
    if (!reader.GetCount(count, kMaxBufferVertices, sizeof(Vertex)) ||
        !reader.Charge(kBufferArrayCopies * count * sizeof(Vertex)))
        return false;
    // The count is at most 2^26 and a vertex at most 60 bytes, so the product fits a size_t.
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(Vertex);
    const char* from = reader.GetSpan(bytes);
    if (!from) return false;
    // The array is left uninitialized and then overwritten whole by the copy. The copy is skipped
    // for an empty array.
    Vertex* to = vertices.Uninitialized(static_cast<std::size_t>(count));
    if (bytes != 0) std::memcpy(static_cast<void*>(to), from, bytes);
    // Checked after the copy, on the vertices as they will be built. One vertex that is not finite
    // refuses the whole answer.
    if (!PositionsFinite(vertices))
        return reader.Fail("the answer holds a vertex position that is not finite");
    return true;
}

// count elements to be filled: a vector's set to zero, a mesh array's left as they are.
template <class T>
T* Sized(std::vector<T>& elements, std::size_t count) {
    // Resizing a vector sets its new elements to zero before the copy overwrites them.
    elements.resize(count);
    return elements.data();
}
template <class T>
T* Sized(CMeshArray<T>& elements, std::size_t count) {
    return elements.Uninitialized(count);
}

// Count indices of the answer's width (2 or 4 bytes) into indices of that width, those
// of whole triangles copied (see DecodeMesh); the largest of them kept.
template <class Index, class Indices>
bool GetIndices(CAnswerReader& reader, Indices& indices, std::uint32_t& largest) {
    // All count indices are consumed from the stream, but only whole triangles are kept. For
    // example, 7 16-bit indices consume 14 bytes and keep 6, and the seventh is dropped.
    std::uint64_t count = 0;
    if (!reader.GetCount(count, kMaxBufferIndices, sizeof(Index)) ||
        !reader.Charge(kBufferArrayCopies * count * sizeof(Index)))
        return false;
    const char* from = reader.GetSpan(static_cast<std::size_t>(count) * sizeof(Index));
    if (!from) return false;
    // Three indices make a triangle, so count % 3 is the number of trailing indices that make
    // none.
    const std::uint64_t whole = count - count % 3;
    const std::size_t bytes = static_cast<std::size_t>(whole) * sizeof(Index);
    Index* to = Sized(indices, static_cast<std::size_t>(whole));
    if (bytes != 0) std::memcpy(to, from, bytes);
    // Starts at 0, so an empty array reports 0. DecodeBuffer skips its check when no index is
    // kept.
    Index most = 0;
    for (const Index index : indices)
        most = std::max(most, index);
    largest = most;
    return true;
}

// bufferTotal: the buffers decoded before (of earlier frames), then with these.
bool DecodeBuffers(CAnswerReader& reader, std::vector<SBufferAnswer>& buffers, std::size_t materialCount,
                   std::uint64_t& bufferTotal) {
    // The cap is what is left of kMaxAnswerBuffers after the earlier frames. bufferTotal never
    // exceeds that limit, because each count added to it passed this cap, so the subtraction
    // cannot wrap.
    std::uint64_t count = 0;
    if (!reader.GetCount(count, kMaxAnswerBuffers - bufferTotal, kMinBufferBytes,
                         "the answer holds more mesh buffers than it may in all its frames") ||
        !reader.Charge(count * kBufferBuildBytes))
        return false;
    // Added only after the count passed, so the next frame's call sees the buffers used up so far.
    bufferTotal += count;
    buffers.resize(static_cast<std::size_t>(count));
    for (SBufferAnswer& buffer : buffers)
        if (!DecodeBuffer(reader, buffer, materialCount)) return false;
    return true;
}

// --- Building ---

// The buffer takes the answer's vertices and indices over.
template <class Buffer, class Vertex>
Buffer* MakeBuffer(CMeshArray<Vertex>& vertices, SBufferAnswer& answer) {
    // Returned with the one reference new gives it; the caller drops it. The vertex and index
    // memory is moved into the buffer rather than copied.
    auto* buffer = new Buffer;
    vertices.TakeInto(buffer->Vertices);
    TakeNarrowIndices(answer, buffer->Indices);
    return buffer;
}

template <class Vertex>
irr::scene::IMeshBuffer* MakeWideBuffer(irr::video::E_VERTEX_TYPE type, const CMeshArray<Vertex>& vertices,
                                        const std::vector<std::uint32_t>& indices) {
    // Unlike MakeBuffer, this copies the vertices and indices: this is the second copy that
    // kBufferArrayCopies charges for.
    auto* buffer = new irr::scene::CDynamicMeshBuffer(type, irr::video::EIT_32BIT);
    irr::scene::IVertexBuffer& vertexBuffer = buffer->getVertexBuffer();
    // set_used sizes the buffers before the raw copies write into their memory.
    vertexBuffer.set_used(static_cast<irr::u32>(vertices.size()));
    if (!vertices.empty())
        std::memcpy(static_cast<void*>(vertexBuffer.pointer()), vertices.data(),
                    vertices.size() * sizeof(Vertex));
    irr::scene::IIndexBuffer& indexBuffer = buffer->getIndexBuffer();
    indexBuffer.set_used(static_cast<irr::u32>(indices.size()));
    if (!indices.empty())
        std::memcpy(indexBuffer.pointer(), indices.data(), indices.size() * sizeof(std::uint32_t));
    return buffer;
}

// An SMesh of buffers; the caller drops it.
irr::scene::SMesh* BuildFrame(std::vector<SBufferAnswer>& buffers,
                              const std::vector<irr::video::SMaterial>& materials,
                              const irr::core::aabbox3df& box, std::string& reason) {
    // Each buffer is added and then dropped, so the mesh is its only owner. On a failure, dropping
    // the mesh releases the buffers already added.
    auto* mesh = new irr::scene::SMesh;
    for (SBufferAnswer& buffer : buffers) {
        irr::scene::IMeshBuffer* meshBuffer = BuildBuffer(buffer, materials);
        if (!meshBuffer) {
            reason = "a mesh buffer of the answer could not be built";
            mesh->drop();
            return nullptr;
        }
        mesh->addMeshBuffer(meshBuffer);
        meshBuffer->drop();
    }
    // The answer's box is set as the probe read it, not computed from the buffers.
    mesh->setBoundingBox(box);
    return mesh;
}

}  // namespace

// Sixteen floats in the order of matrix4::pointer, which is the order GetMatrix hands to setM.
void PutMatrix(const irr::core::matrix4& matrix, CAnswerWriter& writer) {
    PutFloats(matrix.pointer(), 16, writer);
}

// Every element must be finite, as with boxes.
bool GetMatrix(CAnswerReader& reader, irr::core::matrix4& matrix) {
    float v[16];
    if (!GetFinites(reader, v, 16)) return false;
    matrix.setM(v);
    return true;
}

// The default case stands for EVT_STANDARD: DecodeBuffer admits only the three known vertex types.
std::size_t VertexCount(const SBufferAnswer& buffer) {
    switch (buffer.vertexType) {
    case irr::video::EVT_2TCOORDS:
        return buffer.twoCoords.size();
    case irr::video::EVT_TANGENTS:
        return buffer.tangents.size();
    default:
        return buffer.standard.size();
    }
}

// ===================================================================== probe side

void CopyNarrowIndices(const SBufferAnswer& buffer, irr::core::array<irr::u16>& to) {
    // When narrow holds indices, or neither array does, the 16-bit array is copied as it is.
    // Otherwise the 32-bit indices are narrowed below.
    if (!buffer.narrow.empty() || buffer.indices.empty()) {
        to.set_used(static_cast<irr::u32>(buffer.narrow.size()));
        if (!buffer.narrow.empty())
            std::memcpy(to.pointer(), buffer.narrow.data(), buffer.narrow.size() * sizeof(irr::u16));
        return;
    }
    // Narrowed in one pass through the array's memory (each index checked below the count).
    to.set_used(static_cast<irr::u32>(buffer.indices.size()));
    // Writes through the raw pointer after set_used, without growing the array per element.
    irr::u16* out = to.pointer();
    for (std::size_t i = 0; i < buffer.indices.size(); ++i)
        out[i] = static_cast<irr::u16>(buffer.indices[i]);
}

// With no 32-bit indices, the 16-bit array's memory is handed over without a copy, and narrow is
// left to TakeInto. Otherwise the indices are narrowed by copying.
void TakeNarrowIndices(SBufferAnswer& buffer, irr::core::array<irr::u16>& to) {
    if (buffer.indices.empty())
        buffer.narrow.TakeInto(to);
    else
        CopyNarrowIndices(buffer, to);
}

// Checks run from cheap to costly: the name's length, the colour format, then the size. The sides
// are held to kMaxPictureSide, the same limit DecodePicture enforces, so an extracted picture
// always decodes.
bool ExtractPicture(irr::video::ITexture* texture, SPictureAnswer& picture, std::string& reason) {
    picture.name = texture->getName().getPath().c_str();
    if (picture.name.size() > kMaxAnswerNameBytes) {
        reason = "a texture's name is longer than an answer may hold";
        return false;
    }
    if (texture->getColorFormat() != irr::video::ECF_A8R8G8B8) {
        reason = "the texture " + picture.name + " does not hold 32-bit pixels";
        return false;
    }
    const irr::core::dimension2d<irr::u32> size = texture->getSize();
    if (size.Width > kMaxPictureSide || size.Height > kMaxPictureSide) {
        reason = "the texture " + picture.name + " is larger than an answer may hold";
        return false;
    }
    picture.width = size.Width;
    picture.height = size.Height;
    picture.pixels.resize(static_cast<std::size_t>(size.Width) * size.Height);
    // A picture with no area keeps no pixels and is never locked.
    if (picture.pixels.empty()) return true;
    const irr::u32 pitch = texture->getPitch();
    const auto* rows = static_cast<const char*>(texture->lock(irr::video::ETLM_READ_ONLY));
    // A pitch shorter than a row of 4-byte pixels would make rows overlap, so such a texture is
    // refused. The texture is unlocked if it was locked.
    if (!rows || pitch < size.Width * 4) {
        if (rows) texture->unlock();
        reason = "the texture " + picture.name + " keeps no pixels";
        return false;
    }
    // Copied row by row, because the pitch can exceed a row. For example, with width 3 and pitch
    // 16, 12 bytes are copied and 4 skipped per row.
    for (irr::u32 y = 0; y < size.Height; ++y)
        std::memcpy(&picture.pixels[static_cast<std::size_t>(y) * size.Width],
                    rows + static_cast<std::size_t>(y) * pitch, size.Width * 4u);
    texture->unlock();
    return true;
}

// Returns the material's index, or -1 with reason set. Pictures are added before the search for an
// equal material, so even a repeated material's textures are looked up by name.
std::int32_t AddMaterial(const irr::video::SMaterial& material, SMeshAnswer& answer, std::string& reason) {
    SMaterialAnswer out;
    out.materialType = material.MaterialType;
    out.ambient = material.AmbientColor.color;
    out.diffuse = material.DiffuseColor.color;
    out.emissive = material.EmissiveColor.color;
    out.specular = material.SpecularColor.color;
    out.shininess = material.Shininess;
    out.param1 = material.MaterialTypeParam;
    out.param2 = material.MaterialTypeParam2;
    out.thickness = material.Thickness;
    out.zBuffer = material.ZBuffer;
    out.antiAliasing = material.AntiAliasing;
    out.colorMask = material.ColorMask;
    out.colorMaterial = material.ColorMaterial;
    out.blendOperation = material.BlendOperation;
    out.polygonOffsetFactor = material.PolygonOffsetFactor;
    out.polygonOffsetDirection = material.PolygonOffsetDirection;
    out.flags = {material.Wireframe,        material.PointCloud,   material.GouraudShading,
                 material.Lighting,         material.ZWriteEnable, material.BackfaceCulling,
                 material.FrontfaceCulling, material.FogEnable,    material.NormalizeNormals,
                 material.UseMipMaps};
    for (irr::u32 i = 0; i < irr::video::MATERIAL_MAX_TEXTURES; ++i) {
        const irr::video::SMaterialLayer& layer = material.TextureLayer[i];
        SLayerAnswer& to = out.layers[i];
        if (!AddPicture(layer.Texture, answer, to.picture, reason)) return -1;
        to.wrapU = layer.TextureWrapU;
        to.wrapV = layer.TextureWrapV;
        to.bilinear = layer.BilinearFilter;
        to.trilinear = layer.TrilinearFilter;
        to.anisotropic = layer.AnisotropicFilter;
        to.lodBias = layer.LODBias;
        std::memcpy(to.matrix.data(), layer.getTextureMatrix().pointer(), sizeof to.matrix);
    }
    // Searches from the newest material back. The i-- > 0 form stops after index 0 without
    // wrapping the unsigned counter.
    for (std::size_t i = answer.materials.size(); i-- > 0;)
        if (SameMaterial(answer.materials[i], out)) return static_cast<std::int32_t>(i);
    // The limit applies only to a material not already held.
    if (answer.materials.size() >= kMaxAnswerMaterials) {
        reason = "the mesh has more materials than an answer may hold";
        return -1;
    }
    answer.materials.push_back(out);
    return static_cast<std::int32_t>(answer.materials.size() - 1);
}

bool ExtractBuffer(irr::scene::IMeshBuffer* meshBuffer, SMeshAnswer& answer, SBufferAnswer& buffer,
                   std::string& reason) {
    // Both counts are checked against the answer's caps before anything is copied.
    const irr::u32 vertexCount = meshBuffer->getVertexCount();
    const void* vertices = meshBuffer->getVertices();
    if (vertexCount > kMaxBufferVertices || meshBuffer->getIndexCount() > kMaxBufferIndices) {
        reason = "a mesh buffer is larger than an answer may hold";
        return false;
    }
    if (vertexCount != 0 && !vertices) {
        reason = "a mesh buffer holds no vertices";
        return false;
    }
    buffer.vertexType = static_cast<std::uint8_t>(meshBuffer->getVertexType());
    switch (meshBuffer->getVertexType()) {
    case irr::video::EVT_STANDARD:
        CopyVertices(vertices, vertexCount, buffer.standard);
        break;
    case irr::video::EVT_2TCOORDS:
        CopyVertices(vertices, vertexCount, buffer.twoCoords);
        break;
    case irr::video::EVT_TANGENTS:
        CopyVertices(vertices, vertexCount, buffer.tangents);
        break;
    default:
        reason = "a mesh buffer has vertices of an unknown type";
        return false;
    }
    const irr::u32 indexCount = meshBuffer->getIndexCount();
    const void* indices = meshBuffer->getIndices();
    if (indexCount != 0 && !indices) {
        reason = "a mesh buffer holds no indices";
        return false;
    }
    buffer.indexType = static_cast<std::uint8_t>(meshBuffer->getIndexType());
    // 16-bit indices are widened into the 32-bit vector here, and EncodeBuffer narrows them back
    // with PutNarrowed.
    if (meshBuffer->getIndexType() == irr::video::EIT_16BIT) {
        const auto* first = static_cast<const irr::u16*>(indices);
        buffer.indices.assign(first, first + indexCount);
    } else if (meshBuffer->getIndexType() == irr::video::EIT_32BIT) {
        const auto* first = static_cast<const irr::u32*>(indices);
        buffer.indices.assign(first, first + indexCount);
    } else {
        reason = "a mesh buffer has indices of an unknown type";
        return false;
    }
    // -1 marks a failure and leaves AddMaterial's reason in place.
    buffer.material = AddMaterial(meshBuffer->getMaterial(), answer, reason);
    if (buffer.material < 0) return false;
    buffer.box = meshBuffer->getBoundingBox();
    buffer.hintVertex = static_cast<std::uint8_t>(meshBuffer->getHardwareMappingHint_Vertex());
    buffer.hintIndex = static_cast<std::uint8_t>(meshBuffer->getHardwareMappingHint_Index());
    return true;
}

// Type, frame count and speed are set for every mesh type before the type-specific extraction
// runs.
bool ExtractMesh(irr::scene::IAnimatedMesh* mesh, SMeshAnswer& answer, std::string& reason) {
    answer.meshType = mesh->getMeshType();
    answer.frameCount = mesh->getFrameCount();
    answer.animationSpeed = mesh->getAnimationSpeed();
    switch (mesh->getMeshType()) {
    case irr::scene::EAMT_MD2:
        return ExtractMd2(static_cast<irr::scene::IAnimatedMeshMD2*>(mesh), answer, reason);
    case irr::scene::EAMT_MD3:
        return ExtractMd3(static_cast<irr::scene::IAnimatedMeshMD3*>(mesh), answer, reason);
    case irr::scene::EAMT_SKINNED:
        return ExtractSkin(static_cast<irr::scene::ISkinnedMesh*>(mesh), answer, reason);
    default:
        // Levels (EAMT_BSP) too: their frame 0 is the geometry, lightmapped.
        return ExtractFrames(mesh, answer, reason);
    }
}

// Name, width, height, then the pixel array: the order DecodePicture reads.
void EncodePicture(const SPictureAnswer& picture, CAnswerWriter& writer) {
    writer.PutString(picture.name);
    writer.Put(picture.width);
    writer.Put(picture.height);
    writer.PutArray(picture.pixels);
}

// Field for field in DecodeMaterial's order. A field added here must be read there in the same
// place and counted in kMaterialBytes.
void EncodeMaterial(const SMaterialAnswer& material, CAnswerWriter& writer) {
    writer.Put(material.materialType);
    writer.Put(material.ambient);
    writer.Put(material.diffuse);
    writer.Put(material.emissive);
    writer.Put(material.specular);
    writer.Put(material.shininess);
    writer.Put(material.param1);
    writer.Put(material.param2);
    writer.Put(material.thickness);
    writer.Put(material.zBuffer);
    writer.Put(material.antiAliasing);
    writer.Put(material.colorMask);
    writer.Put(material.colorMaterial);
    writer.Put(material.blendOperation);
    writer.Put(material.polygonOffsetFactor);
    writer.Put(material.polygonOffsetDirection);
    writer.Put(material.flags);
    for (const SLayerAnswer& layer : material.layers) {
        writer.Put(layer.picture);
        writer.Put(layer.wrapU);
        writer.Put(layer.wrapV);
        writer.Put(layer.bilinear);
        writer.Put(layer.trilinear);
        writer.Put(layer.anisotropic);
        writer.Put(layer.lodBias);
        writer.Put(layer.matrix);
    }
}

// The vertex type decides which array is written, and the index type decides whether the indices
// go out narrowed. The transformation comes last, where DecodeBuffer ends.
void EncodeBuffer(const SBufferAnswer& buffer, CAnswerWriter& writer) {
    writer.Put(buffer.vertexType);
    switch (buffer.vertexType) {
    case irr::video::EVT_2TCOORDS:
        PutVertices(buffer.twoCoords, writer);
        break;
    case irr::video::EVT_TANGENTS:
        PutVertices(buffer.tangents, writer);
        break;
    default:
        PutVertices(buffer.standard, writer);
        break;
    }
    writer.Put(buffer.indexType);
    if (buffer.indexType == irr::video::EIT_16BIT)
        writer.PutNarrowed<std::uint16_t>(buffer.indices);
    else
        writer.PutArray(buffer.indices);
    writer.Put(buffer.material);
    PutBox(buffer.box, writer);
    writer.Put(buffer.hintVertex);
    writer.Put(buffer.hintIndex);
    PutMatrix(buffer.transformation, writer);
}

namespace {

// Pictures come before materials, and materials before buffers. This lets the decoder check each
// picture and material index against counts it has already read.
void PutMesh(const SMeshAnswer& answer, CAnswerWriter& writer) {
    writer.Put(answer.meshType);
    writer.Put(answer.frameCount);
    writer.Put(answer.animationSpeed);
    PutBox(answer.box, writer);
    PutBox(answer.frameBox, writer);
    writer.Put(static_cast<std::uint64_t>(answer.pictures.size()));
    for (const SPictureAnswer& picture : answer.pictures)
        EncodePicture(picture, writer);
    writer.Put(static_cast<std::uint64_t>(answer.materials.size()));
    for (const SMaterialAnswer& material : answer.materials)
        EncodeMaterial(material, writer);
    EncodeBuffers(answer.buffers, writer);
    writer.Put(static_cast<std::uint64_t>(answer.frames.size()));
    for (const SFrameAnswer& frame : answer.frames) {
        EncodeBuffers(frame.buffers, writer);
        PutBox(frame.box, writer);
    }
    if (answer.meshType == irr::scene::EAMT_MD2) EncodeMd2(answer.md2, writer);
    if (answer.meshType == irr::scene::EAMT_MD3) EncodeMd3(answer.md3, writer);
    if (answer.meshType == irr::scene::EAMT_SKINNED) EncodeSkin(answer.skin, writer);
}

}  // namespace

// PutMesh runs twice, so it must write the same bytes both times.
void EncodeMesh(const SMeshAnswer& answer, CAnswerWriter& writer) {
    // Measured first, then written into one allocation: a big answer's bytes are not
    // copied again and again as a growing string doubles.
    CAnswerWriter counter(CAnswerWriter::kCountOnly);
    PutMesh(answer, counter);
    // Leaves room for what the writer already holds plus the whole mesh.
    writer.Reserve(writer.Size() + counter.Size());
    PutMesh(answer, writer);
}

// ===================================================================== engine side

bool DecodePicture(CAnswerReader& reader, SPictureAnswer& picture) {
    // The name is bounded first, then the sides. The sides are checked before the pixel count
    // derived from them is used.
    if (!reader.GetString(picture.name, kMaxAnswerNameBytes)) return false;
    if (!reader.Get(picture.width) || !reader.Get(picture.height)) return false;
    if (picture.width > kMaxPictureSide || picture.height > kMaxPictureSide)
        return reader.Fail("the answer holds a picture larger than " + std::to_string(kMaxPictureSide) +
                           " pixels a side");
    // At most 16384 * 16384 = 268,435,456, held in 64 bits.
    const std::uint64_t pixelCount = std::uint64_t{picture.width} * picture.height;
    // The array's read charges the decoded pixels: the image and the texture besides.
    if (!reader.GetArray(picture.pixels, pixelCount) ||
        !reader.Charge((kPixelCopies - 1) * picture.pixels.size() * sizeof(std::uint32_t)))
        return false;
    // A pixel array shorter than its sides is refused, for example 15 pixels for a 4 x 4 picture,
    // because BuildTexture hands the driver width * height pixels.
    if (picture.pixels.size() != pixelCount)
        return reader.Fail("the answer holds a picture whose pixels do not fill its size");
    return true;
}

// The bounds below fit the fields' bit widths. For example, a colour mask of 0 to 15 fits in 4
// bits, and a polygon offset direction of 0 or 1 fits in 1.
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
    // Each flag becomes a bool in BuildMaterial, so only 0 and 1 are accepted.
    for (std::uint8_t flag : material.flags)
        if (flag > 1) return reader.Fail("the answer holds a material flag out of range");
    for (SLayerAnswer& layer : material.layers) {
        if (!reader.Get(layer.picture)) return false;
        // -1 means no texture. Any other index must name a picture already decoded, since pictures
        // precede materials.
        if (layer.picture < -1 || layer.picture >= static_cast<std::int64_t>(pictureCount))
            return reader.Fail("the answer names a picture it does not hold");
        if (!GetBelow(reader, layer.wrapU, 16, "a texture wrap") ||
            !GetBelow(reader, layer.wrapV, 16, "a texture wrap") ||
            !GetBelow(reader, layer.bilinear, 2, "a texture filter") ||
            !GetBelow(reader, layer.trilinear, 2, "a texture filter"))
            return false;
        // Any byte value is accepted for the anisotropic filter and the LOD bias.
        if (!reader.Get(layer.anisotropic) || !reader.Get(layer.lodBias)) return false;
        if (!GetFinites(reader, layer.matrix.data(), layer.matrix.size())) return false;
    }
    return true;
}

// Vertices come before indices, so VertexCount is known when the largest index is checked. For
// example, with 3 vertices a largest index of 3 is refused and 2 passes.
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
        // The unused array is emptied, so TakeNarrowIndices and CopyNarrowIndices find only the
        // 16-bit indices.
        buffer.indices.clear();
        if (!GetIndices<std::uint16_t>(reader, buffer.narrow, largest)) return false;
        indexCount = buffer.narrow.size();
    } else if (buffer.indexType == irr::video::EIT_32BIT) {
        buffer.narrow.resize(0);
        if (!GetIndices<std::uint32_t>(reader, buffer.indices, largest)) return false;
        indexCount = buffer.indices.size();
    } else {
        return reader.Fail("the answer holds indices of an unknown type");
    }
    if (indexCount != 0 && largest >= VertexCount(buffer))
        return reader.Fail("the answer holds an index past its buffer's vertices");
    if (!reader.Get(buffer.material)) return false;
    // Must name one of the materials already decoded: materials precede every buffer.
    if (buffer.material < 0 || static_cast<std::uint64_t>(buffer.material) >= materialCount)
        return reader.Fail("the answer names a material it does not hold");
    if (!GetBox(reader, buffer.box)) return false;
    if (!GetBelow(reader, buffer.hintVertex, irr::scene::EHM_STREAM + 1, "a mapping hint") ||
        !GetBelow(reader, buffer.hintIndex, irr::scene::EHM_STREAM + 1, "a mapping hint"))
        return false;
    return GetMatrix(reader, buffer.transformation);
}

// Reads in PutMesh's order. Every count is bounded and charged before its vector is sized.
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
    // The frames after frame 0, capped at kMaxAnswerFrames, with each frame's build cost charged
    // up front.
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

irr::video::ITexture* BuildTexture(irr::video::IVideoDriver* driver, const SPictureAnswer& picture) {
    const irr::io::path name = picture.name.c_str();
    // A texture the driver already has under this name is reused, and the answer's pixels for it
    // go unused.
    if (irr::video::ITexture* known = driver->findTexture(name)) return known;
    // The driver copies the pixels (it does not keep ours).
    irr::video::IImage* image =
        driver->createImageFromData(irr::video::ECF_A8R8G8B8, {picture.width, picture.height},
                                    const_cast<std::uint32_t*>(picture.pixels.data()), false, false);
    // Without an image no texture is made. BuildMaterial then puts a null texture in the layers
    // that name it.
    if (!image) return nullptr;
    // The texture's reference belongs to the driver. The image is only needed until addTexture
    // returns.
    irr::video::ITexture* texture = driver->addTexture(name, image);
    image->drop();
    return texture;
}

// Textures are indexed by the layer's picture. The range is checked again here, and an entry may
// be null when BuildTexture failed.
irr::video::SMaterial BuildMaterial(const SMaterialAnswer& material,
                                    const std::vector<irr::video::ITexture*>& textures) {
    irr::video::SMaterial out;
    out.MaterialType = static_cast<irr::video::E_MATERIAL_TYPE>(material.materialType);
    out.AmbientColor.color = material.ambient;
    out.DiffuseColor.color = material.diffuse;
    out.EmissiveColor.color = material.emissive;
    out.SpecularColor.color = material.specular;
    out.Shininess = material.shininess;
    out.MaterialTypeParam = material.param1;
    out.MaterialTypeParam2 = material.param2;
    out.Thickness = material.thickness;
    out.ZBuffer = material.zBuffer;
    out.AntiAliasing = material.antiAliasing;
    out.ColorMask = material.colorMask;
    out.ColorMaterial = material.colorMaterial;
    out.BlendOperation = static_cast<irr::video::E_BLEND_OPERATION>(material.blendOperation);
    out.PolygonOffsetFactor = material.polygonOffsetFactor;
    out.PolygonOffsetDirection = static_cast<irr::video::E_POLYGON_OFFSET>(material.polygonOffsetDirection);
    out.Wireframe = material.flags[0];
    out.PointCloud = material.flags[1];
    out.GouraudShading = material.flags[2];
    out.Lighting = material.flags[3];
    out.ZWriteEnable = material.flags[4];
    out.BackfaceCulling = material.flags[5];
    out.FrontfaceCulling = material.flags[6];
    out.FogEnable = material.flags[7];
    out.NormalizeNormals = material.flags[8];
    out.UseMipMaps = material.flags[9];
    for (irr::u32 i = 0; i < irr::video::MATERIAL_MAX_TEXTURES; ++i) {
        const SLayerAnswer& layer = material.layers[i];
        irr::video::SMaterialLayer& to = out.TextureLayer[i];
        const bool named = layer.picture >= 0 && static_cast<std::size_t>(layer.picture) < textures.size();
        to.Texture = named ? textures[static_cast<std::size_t>(layer.picture)] : nullptr;
        to.TextureWrapU = layer.wrapU;
        to.TextureWrapV = layer.wrapV;
        to.BilinearFilter = layer.bilinear;
        to.TrilinearFilter = layer.trilinear;
        to.AnisotropicFilter = layer.anisotropic;
        to.LODBias = layer.lodBias;
        // An identity matrix is what a layer without one answers: none is kept.
        if (std::memcmp(layer.matrix.data(), irr::core::IdentityMatrix.pointer(), sizeof layer.matrix) != 0) {
            irr::core::matrix4 matrix;
            matrix.setM(layer.matrix.data());
            to.setTextureMatrix(matrix);
        }
    }
    return out;
}

irr::scene::IMeshBuffer* BuildBuffer(SBufferAnswer& buffer,
                                     const std::vector<irr::video::SMaterial>& materials) {
    // A material index out of range yields no buffer, and BuildFrame reports that.
    if (buffer.material < 0 || static_cast<std::size_t>(buffer.material) >= materials.size()) return nullptr;
    irr::scene::IMeshBuffer* out = nullptr;
    // 16-bit buffers become Irrlicht's typed buffers, which take the answer's arrays over. 32-bit
    // buffers become dynamic buffers with 32-bit indices, which copy them.
    const bool narrow = buffer.indexType == irr::video::EIT_16BIT;
    switch (buffer.vertexType) {
    case irr::video::EVT_STANDARD:
        out = narrow ? MakeBuffer<irr::scene::SMeshBuffer>(buffer.standard, buffer)
                     : MakeWideBuffer(irr::video::EVT_STANDARD, buffer.standard, buffer.indices);
        break;
    case irr::video::EVT_2TCOORDS:
        out = narrow ? MakeBuffer<irr::scene::SMeshBufferLightMap>(buffer.twoCoords, buffer)
                     : MakeWideBuffer(irr::video::EVT_2TCOORDS, buffer.twoCoords, buffer.indices);
        break;
    case irr::video::EVT_TANGENTS:
        out = narrow ? MakeBuffer<irr::scene::SMeshBufferTangents>(buffer.tangents, buffer)
                     : MakeWideBuffer(irr::video::EVT_TANGENTS, buffer.tangents, buffer.indices);
        break;
    default:
        return nullptr;
    }
    // The material is copied by value into the buffer.
    out->getMaterial() = materials[static_cast<std::size_t>(buffer.material)];
    out->setBoundingBox(buffer.box);
    out->setHardwareMappingHint(static_cast<irr::scene::E_HARDWARE_MAPPING>(buffer.hintVertex),
                                irr::scene::EBT_VERTEX);
    out->setHardwareMappingHint(static_cast<irr::scene::E_HARDWARE_MAPPING>(buffer.hintIndex),
                                irr::scene::EBT_INDEX);
    return out;
}

// Textures first, then materials that point at them, then the mesh. The MD2, MD3 and skinned
// builders take over from the common path.
irr::scene::IAnimatedMesh* BuildMesh(irr::scene::ISceneManager* sceneManager, SMeshAnswer& answer,
                                     std::string& reason) {
    irr::video::IVideoDriver* driver = sceneManager->getVideoDriver();
    std::vector<irr::video::ITexture*> textures;
    textures.reserve(answer.pictures.size());
    for (const SPictureAnswer& picture : answer.pictures)
        textures.push_back(BuildTexture(driver, picture));
    std::vector<irr::video::SMaterial> materials;
    materials.reserve(answer.materials.size());
    for (const SMaterialAnswer& material : answer.materials)
        materials.push_back(BuildMaterial(material, textures));

    if (answer.meshType == irr::scene::EAMT_MD2) return BuildMd2(answer, materials, reason);
    if (answer.meshType == irr::scene::EAMT_MD3) return BuildMd3(answer, materials, reason);
    if (answer.meshType == irr::scene::EAMT_SKINNED)
        return BuildSkin(sceneManager, answer, materials, reason);

    // Every other mesh type, levels included, becomes an animated mesh of static frames: frame 0
    // from answer.buffers, then each further frame in order.
    auto* mesh = new irr::scene::SAnimatedMesh(
        nullptr, static_cast<irr::scene::E_ANIMATED_MESH_TYPE>(answer.meshType));
    irr::scene::SMesh* first = BuildFrame(answer.buffers, materials, answer.frameBox, reason);
    if (!first) {
        mesh->drop();
        return nullptr;
    }
    // The animated mesh keeps the frame, so the local reference is dropped straight after.
    mesh->addMesh(first);
    first->drop();
    for (SFrameAnswer& frame : answer.frames) {
        irr::scene::SMesh* frameMesh = BuildFrame(frame.buffers, materials, frame.box, reason);
        if (!frameMesh) {
            mesh->drop();
            return nullptr;
        }
        mesh->addMesh(frameMesh);
        frameMesh->drop();
    }
    // The answer's box is set last, as the probe read it at frame 0.
    mesh->setBoundingBox(answer.box);
    mesh->setAnimationSpeed(answer.animationSpeed);
    return mesh;
}

}  // namespace kove
