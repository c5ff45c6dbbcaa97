/*
 * Turns an Irrlicht animated mesh into an SMeshAnswer, then into bytes. ExtractMesh records the
 * mesh's type, frame count and speed. It passes MD2, MD3 and skinned meshes to their own
 * extractors and every other type to ExtractFrames, which walks each frame's buffers through
 * ExtractBuffer. A buffer's vertices and indices are copied as their types say. Its material goes
 * through AddMaterial, which pools equal materials and registers each layer's texture once through
 * AddPicture, so buffers point at materials and materials point at pictures by index into lists
 * that grow as extraction proceeds. EncodeMesh then writes pictures, materials, buffers, frames
 * and the type's own part, in that order.
 */
#include "kove/irrlicht/gate/probe/MeshExtraction.h"

#include <cstring>

#include "kove/irrlicht/gate/probe/AnimationExtraction.h"
#include "kove/irrlicht/gate/probe/PictureExtraction.h"

namespace kove {

namespace {

// Equal only when every recorded field matches; the matrix is compared as raw bytes, so a layer
// whose matrix holds -0.0 differs from one holding 0.0.
bool SameLayer(const SLayerAnswer& a, const SLayerAnswer& b) {
    return a.picture == b.picture && a.wrapU == b.wrapU && a.wrapV == b.wrapV && a.bilinear == b.bilinear &&
           a.trilinear == b.trilinear && a.anisotropic == b.anisotropic && a.lodBias == b.lodBias &&
           std::memcmp(a.matrix.data(), b.matrix.data(), sizeof a.matrix) == 0;
}

// Integer, colour and flag fields are compared first, and the first difference ends the
// comparison.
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
    // Unlike ==, memcmp lets two materials whose shininess is the same NaN be pooled as one, while
    // 0.0 and -0.0 stay apart.
    if (std::memcmp(floatsA, floatsB, sizeof floatsA) != 0) return false;
    // Each layer's picture index was resolved before this comparison, so equal layers also refer
    // to the same picture entry.
    for (std::size_t i = 0; i < a.layers.size(); ++i)
        if (!SameLayer(a.layers[i], b.layers[i])) return false;
    return true;
}

// The index of the texture's picture in the answer, added when new (pictures are told
// apart by their names, as the driver tells its textures apart); -1 for no texture.
bool AddPicture(irr::video::ITexture* texture, SMeshAnswer& answer, std::int32_t& index,
                std::string& reason) {
    // Set first, so that a missing texture answers -1.
    index = -1;
    if (!texture) return true;
    // Textures that share a path share one picture entry; the search is linear and bounded by
    // kMaxAnswerPictures.
    const std::string name = texture->getName().getPath().c_str();
    for (std::size_t i = 0; i < answer.pictures.size(); ++i) {
        if (answer.pictures[i].name == name) {
            index = static_cast<std::int32_t>(i);
            return true;
        }
    }
    // Checked before ExtractPicture, so a refused mesh does not first pay for reading another
    // picture.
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

// Reads the buffer's vertex memory as the Vertex type its caller chose from getVertexType; a count
// of 0 yields an empty array even when data is null.
template <class Vertex>
void CopyVertices(const void* data, irr::u32 count, CMeshArray<Vertex>& out) {
    const auto* first = static_cast<const Vertex*>(data);
    out.assign(first, first + count);
}

// A frame's buffers; bufferTotal: the buffers of the frames before it, then with its own.
bool ExtractFrame(irr::scene::IMesh* mesh, SMeshAnswer& answer, std::vector<SBufferAnswer>& buffers,
                  std::uint64_t& bufferTotal, std::string& reason) {
    // The count is added before the check, so the limit covers all frames together: three frames
    // of 10 buffers are checked at 10, 20 and 30.
    const irr::u32 count = mesh->getMeshBufferCount();
    bufferTotal += count;
    if (bufferTotal > kMaxAnswerBuffers) {
        reason = "the mesh has more buffers than an answer may hold (" + std::to_string(kMaxAnswerBuffers) +
                 " in all its frames)";
        return false;
    }
    // Sized first and then filled in place; after a failure, the partly filled buffers are left
    // for the caller to discard.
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
    // Frame 0 goes in answer.buffers and only later frames go in answer.frames. A mesh of
    // kMaxAnswerFrames + 1 frames passes and fills kMaxAnswerFrames entries.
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
    answer.frameBox = first->getBoundingBox();
    std::uint64_t bufferTotal = 0;
    if (!ExtractFrame(first, answer, answer.buffers, bufferTotal, reason)) return false;
    // With a frame count of 0 or 1, no further frames are read, but frame 0 has been read
    // regardless.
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
    // Six floats in a fixed order: the minimum corner, then the maximum corner.
    const float values[] = {box.MinEdge.X, box.MinEdge.Y, box.MinEdge.Z,
                            box.MaxEdge.X, box.MaxEdge.Y, box.MaxEdge.Z};
    writer.Put(values);
}

// Irrlicht's vertices are plain floats and a colour, but not trivially copyable in C++'s
// sense (their vectors have copy constructors): they travel as their bytes.
static_assert(sizeof(irr::video::S3DVertex) == 36 && sizeof(irr::video::S3DVertex2TCoords) == 44 &&
              sizeof(irr::video::S3DVertexTangents) == 60);

template <class Vertex>
void PutVertices(const CMeshArray<Vertex>& vertices, CAnswerWriter& writer) {
    // The count comes first, then the raw bytes; for example, 100 standard vertices give 100 then
    // 3600 bytes.
    writer.Put(static_cast<std::uint64_t>(vertices.size()));
    writer.PutBytes(vertices.data(), vertices.size() * sizeof(Vertex));
}

void EncodeBuffers(const std::vector<SBufferAnswer>& buffers, CAnswerWriter& writer) {
    // The buffer count prefixes the buffers, so the reader knows how many EncodeBuffer records
    // follow.
    writer.Put(static_cast<std::uint64_t>(buffers.size()));
    for (const SBufferAnswer& buffer : buffers)
        EncodeBuffer(buffer, writer);
}

}  // namespace

void PutMatrix(const irr::core::matrix4& matrix, CAnswerWriter& writer) {
    // Sixteen floats in the order of matrix4's own storage.
    writer.PutFloats(matrix.pointer(), 16);
}

// Returns the index of a pooled material equal to this one, or -1 with the reason set. Each
// layer's picture is registered before the search, because SameLayer compares picture indices.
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
    // Every layer is recorded, including empty ones, which keep picture -1.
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
        // The texture matrix is copied as raw bytes to match the bytewise comparison in SameLayer.
        std::memcpy(to.matrix.data(), layer.getTextureMatrix().pointer(), sizeof to.matrix);
    }
    // Walks from the last pooled material down to the first; an empty list runs no iterations.
    // Duplicates are never added, so at most one entry can match.
    for (std::size_t i = answer.materials.size(); i-- > 0;)
        if (SameMaterial(answer.materials[i], out)) return static_cast<std::int32_t>(i);
    // Only a new material can hit the limit; a material equal to one already held is always
    // answered with that entry's index.
    if (answer.materials.size() >= kMaxAnswerMaterials) {
        reason = "the mesh has more materials than an answer may hold";
        return -1;
    }
    answer.materials.push_back(out);
    return static_cast<std::int32_t>(answer.materials.size() - 1);
}

bool ExtractBuffer(irr::scene::IMeshBuffer* meshBuffer, SMeshAnswer& answer, SBufferAnswer& buffer,
                   std::string& reason) {
    const irr::u32 vertexCount = meshBuffer->getVertexCount();
    const void* vertices = meshBuffer->getVertices();
    // Size limits are checked before anything is copied.
    if (vertexCount > kMaxBufferVertices || meshBuffer->getIndexCount() > kMaxBufferIndices) {
        reason = "a mesh buffer is larger than an answer may hold";
        return false;
    }
    // A null vertex pointer is refused only when vertices are claimed; an empty buffer with no
    // data passes.
    if (vertexCount != 0 && !vertices) {
        reason = "a mesh buffer holds no vertices";
        return false;
    }
    // The byte stored here decides which of the three arrays EncodeBuffer writes.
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
    // Unknown types are refused here, so EncodeBuffer's default branch only ever receives standard
    // vertices from this extraction.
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
    // The index memory is read with the width the index type names; only 16 and 32 bits are
    // accepted.
    if (meshBuffer->getIndexType() == irr::video::EIT_16BIT) {
        const auto* first = static_cast<const irr::u16*>(indices);
        buffer.indices16.assign(first, first + indexCount);
    } else if (meshBuffer->getIndexType() == irr::video::EIT_32BIT) {
        const auto* first = static_cast<const irr::u32*>(indices);
        buffer.indices32.assign(first, first + indexCount);
    } else {
        reason = "a mesh buffer has indices of an unknown type";
        return false;
    }
    // AddMaterial has already set the reason whenever it answers -1.
    buffer.material = AddMaterial(meshBuffer->getMaterial(), answer, reason);
    if (buffer.material < 0) return false;
    buffer.box = meshBuffer->getBoundingBox();
    buffer.hintVertex = static_cast<std::uint8_t>(meshBuffer->getHardwareMappingHint_Vertex());
    buffer.hintIndex = static_cast<std::uint8_t>(meshBuffer->getHardwareMappingHint_Index());
    return true;
}

// The type, frame count and speed are filled for every mesh type before the dispatch.
bool ExtractMesh(irr::scene::IAnimatedMesh* mesh, SMeshAnswer& answer, std::string& reason) {
    answer.meshType = mesh->getMeshType();
    answer.frameCount = mesh->getFrameCount();
    answer.animationSpeed = mesh->getAnimationSpeed();
    // Each cast relies on getMeshType naming the interface the mesh implements.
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

// Fields are written in a fixed order, followed by every layer of the material.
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

// Only the array that the vertex type selects is written.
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
    // Any index type other than 16-bit writes indices32; extraction only lets 16-bit and 32-bit
    // types through.
    if (buffer.indexType == irr::video::EIT_16BIT)
        writer.PutArray(buffer.indices16);
    else
        writer.PutArray(buffer.indices32);
    writer.Put(buffer.material);
    PutBox(buffer.box, writer);
    writer.Put(buffer.hintVertex);
    writer.Put(buffer.hintIndex);
    PutMatrix(buffer.transformation, writer);
}

namespace {

// The type comes first, because the mesh-type part written at the end depends on it.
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
    // At most one of these parts is written, matching the extractor ExtractMesh chose.
    if (answer.meshType == irr::scene::EAMT_MD2) EncodeMd2(answer.md2, writer);
    if (answer.meshType == irr::scene::EAMT_MD3) EncodeMd3(answer.md3, writer);
    if (answer.meshType == irr::scene::EAMT_SKINNED) EncodeSkin(answer.skin, writer);
}

}  // namespace

void EncodeMesh(const SMeshAnswer& answer, CAnswerWriter& writer) {
    // Measured first, then written into one allocation: a big answer's bytes are not
    // copied again and again as a growing string doubles.
    CAnswerWriter counter(CAnswerWriter::kCountOnly);
    // The count-only writer runs the same PutMesh to learn the size; the reserve adds that size to
    // whatever the writer already holds.
    PutMesh(answer, counter);
    writer.Reserve(writer.Size() + counter.Size());
    PutMesh(answer, writer);
}

}  // namespace kove
