// The engine's Irrlicht mesh buffers of decoded buffer answers (MeshDecoding.h): one
// builder for each kind of buffer, which every place that builds that kind calls: static
// meshes, levels and other frame-animated meshes (BuildBuffer, any of the first four),
// MD2 models (BuildStandardBuffer), MD3 models (BuildLightMapBuffer), skinned meshes
// (BuildSkinBuffer).
//
// Contract: a builder takes a buffer as DecodeBuffer made it, of the kind it builds, and
// checks nothing again: DecodeBuffer guarantees its vertices are of its vertex type, its
// indices of its index width, whole triangles, below its vertex count, its material below
// the answer's count of materials, its mapping hints Irrlicht's. materials: the answer's
// materials built (BuildMaterial, MeshBuilding.h), one for each. A builder gives the
// Irrlicht buffer the answer's vertices, indices, material, box and mapping hints (a
// skinned buffer its transformation too), and takes the answer's vertices and 16-bit
// indices over (they are left empty): a buffer is built once. The caller drops what a
// builder returns.
#pragma once

#include <irrlicht.h>

#include <vector>

#include "kove/irrlicht/gate/format/MeshAnswer.h"

namespace kove {

// Standard, lightmap and tangent vertices with 16-bit indices.
irr::scene::SMeshBuffer* BuildStandardBuffer(SBufferAnswer& buffer,
                                             const std::vector<irr::video::SMaterial>& materials);
irr::scene::SMeshBufferLightMap* BuildLightMapBuffer(SBufferAnswer& buffer,
                                                     const std::vector<irr::video::SMaterial>& materials);
irr::scene::SMeshBufferTangents* BuildTangentsBuffer(SBufferAnswer& buffer,
                                                     const std::vector<irr::video::SMaterial>& materials);
// Any vertices with 32-bit indices: copied into the buffer's own arrays.
irr::scene::CDynamicMeshBuffer* BuildWideBuffer(SBufferAnswer& buffer,
                                                const std::vector<irr::video::SMaterial>& materials);
// The buffer of its vertex type and index width: one of the four above.
irr::scene::IMeshBuffer* BuildBuffer(SBufferAnswer& buffer,
                                     const std::vector<irr::video::SMaterial>& materials);

// A skinned mesh's buffer (any vertices, 16-bit indices), filled into the empty one the
// skinned mesh made for it (ISkinnedMesh::addMeshBuffer).
void BuildSkinBuffer(SBufferAnswer& buffer, const std::vector<irr::video::SMaterial>& materials,
                     irr::scene::SSkinMeshBuffer& to);

}  // namespace kove
