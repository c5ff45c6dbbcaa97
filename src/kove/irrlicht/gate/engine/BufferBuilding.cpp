/*
 * Turns decoded buffer answers into Irrlicht mesh buffers. BuildBuffer picks the kind from the
 * index type first and then the vertex type. 32-bit indices give a CDynamicMeshBuffer whose
 * vertices and indices are copied byte for byte. 16-bit indices give a typed buffer that takes the
 * answer's arrays over through TakeInto. BuildSkinBuffer fills a skin buffer the caller already
 * has, the same way. Every kind takes its material, box and mapping hints from the answer through
 * SetMaterialBoxAndHints.
 */
#include "kove/irrlicht/gate/engine/BufferBuilding.h"

#include <cstring>

namespace kove {

namespace {

// What every kind of buffer takes of the answer besides its vertices and indices.
void SetMaterialBoxAndHints(irr::scene::IMeshBuffer& to, const SBufferAnswer& from,
                            const std::vector<irr::video::SMaterial>& materials) {
    // from.material is used as an index into materials with no bounds check, so it must already be
    // in range.
    to.getMaterial() = materials[static_cast<std::size_t>(from.material)];
    to.setBoundingBox(from.box);
    // The vertex and index hints are stored as numbers and set separately, each to its own buffer
    // type.
    to.setHardwareMappingHint(static_cast<irr::scene::E_HARDWARE_MAPPING>(from.hintVertex),
                              irr::scene::EBT_VERTEX);
    to.setHardwareMappingHint(static_cast<irr::scene::E_HARDWARE_MAPPING>(from.hintIndex),
                              irr::scene::EBT_INDEX);
}

// A buffer of 16-bit indices that takes the answer's vertices and indices over.
template <class Buffer, class Vertex>
Buffer* BuildNarrow(CMeshArray<Vertex>& vertices, SBufferAnswer& from,
                    const std::vector<irr::video::SMaterial>& materials) {
    // The new buffer is returned to the caller, who holds its only reference.
    auto* buffer = new Buffer;
    // TakeInto moves the answer's arrays into the buffer, which is why from is not const.
    vertices.TakeInto(buffer->Vertices);
    from.indices16.TakeInto(buffer->Indices);
    SetMaterialBoxAndHints(*buffer, from, materials);
    return buffer;
}

// Copies rather than takes, since the dynamic buffer's arrays are reached only through its vertex
// and index buffer interfaces.
template <class Vertex>
irr::scene::CDynamicMeshBuffer* BuildWide(irr::video::E_VERTEX_TYPE type, const CMeshArray<Vertex>& vertices,
                                          const SBufferAnswer& from,
                                          const std::vector<irr::video::SMaterial>& materials) {
    auto* buffer = new irr::scene::CDynamicMeshBuffer(type, irr::video::EIT_32BIT);
    irr::scene::IVertexBuffer& vertexBuffer = buffer->getVertexBuffer();
    // Sized first, then filled with raw bytes. This needs Vertex to match the layout of the given
    // vertex type.
    vertexBuffer.set_used(static_cast<irr::u32>(vertices.size()));
    // Empty arrays skip memcpy, whose source pointer may be null when there is no data.
    if (!vertices.empty())
        std::memcpy(static_cast<void*>(vertexBuffer.pointer()), vertices.data(),
                    vertices.size() * sizeof(Vertex));
    const std::vector<std::uint32_t>& indices = from.indices32;
    irr::scene::IIndexBuffer& indexBuffer = buffer->getIndexBuffer();
    indexBuffer.set_used(static_cast<irr::u32>(indices.size()));
    if (!indices.empty())
        std::memcpy(indexBuffer.pointer(), indices.data(), indices.size() * sizeof(std::uint32_t));
    SetMaterialBoxAndHints(*buffer, from, materials);
    return buffer;
}

}  // namespace

irr::scene::SMeshBuffer* BuildStandardBuffer(SBufferAnswer& buffer,
                                             const std::vector<irr::video::SMaterial>& materials) {
    return BuildNarrow<irr::scene::SMeshBuffer>(buffer.standard, buffer, materials);
}

irr::scene::SMeshBufferLightMap* BuildLightMapBuffer(SBufferAnswer& buffer,
                                                     const std::vector<irr::video::SMaterial>& materials) {
    return BuildNarrow<irr::scene::SMeshBufferLightMap>(buffer.twoCoords, buffer, materials);
}

irr::scene::SMeshBufferTangents* BuildTangentsBuffer(SBufferAnswer& buffer,
                                                     const std::vector<irr::video::SMaterial>& materials) {
    return BuildNarrow<irr::scene::SMeshBufferTangents>(buffer.tangents, buffer, materials);
}

irr::scene::CDynamicMeshBuffer* BuildWideBuffer(SBufferAnswer& buffer,
                                                const std::vector<irr::video::SMaterial>& materials) {
    // The vertex type chooses which of the answer's three vertex arrays is copied.
    switch (buffer.vertexType) {
    case irr::video::EVT_2TCOORDS:
        return BuildWide(irr::video::EVT_2TCOORDS, buffer.twoCoords, buffer, materials);
    case irr::video::EVT_TANGENTS:
        return BuildWide(irr::video::EVT_TANGENTS, buffer.tangents, buffer, materials);
    default:  // EVT_STANDARD: DecodeBuffer admits no other
        return BuildWide(irr::video::EVT_STANDARD, buffer.standard, buffer, materials);
    }
}

irr::scene::IMeshBuffer* BuildBuffer(SBufferAnswer& buffer,
                                     const std::vector<irr::video::SMaterial>& materials) {
    // 32-bit indices take the dynamic buffer whatever the vertex type, since the typed buffers
    // hold only 16-bit indices.
    if (buffer.indexType == irr::video::EIT_32BIT) return BuildWideBuffer(buffer, materials);
    switch (buffer.vertexType) {
    case irr::video::EVT_2TCOORDS:
        return BuildLightMapBuffer(buffer, materials);
    case irr::video::EVT_TANGENTS:
        return BuildTangentsBuffer(buffer, materials);
    default:  // EVT_STANDARD
        return BuildStandardBuffer(buffer, materials);
    }
}

void BuildSkinBuffer(SBufferAnswer& buffer, const std::vector<irr::video::SMaterial>& materials,
                     irr::scene::SSkinMeshBuffer& to) {
    // The vertex type is set first, so that the skin buffer reads the array that the switch below
    // fills.
    to.VertexType = static_cast<irr::video::E_VERTEX_TYPE>(buffer.vertexType);
    switch (to.VertexType) {
    case irr::video::EVT_2TCOORDS:
        buffer.twoCoords.TakeInto(to.Vertices_2TCoords);
        break;
    case irr::video::EVT_TANGENTS:
        buffer.tangents.TakeInto(to.Vertices_Tangents);
        break;
    default:  // EVT_STANDARD
        buffer.standard.TakeInto(to.Vertices_Standard);
        break;
    }
    // Skin buffers take only the 16-bit indices.
    buffer.indices16.TakeInto(to.Indices);
    // The buffer's own transformation is carried over with its vertices.
    to.Transformation = buffer.transformation;
    SetMaterialBoxAndHints(to, buffer, materials);
}

}  // namespace kove
