// The probe's side of a mesh answer (MeshAnswer.h): what a loaded mesh holds, extracted
// through Irrlicht's public interfaces, and encoded.
//
// Contract: ExtractMesh fills the answer from a mesh of any kind (static meshes and
// levels, other frame-animated meshes frame by frame, MD2, MD3 and skinned meshes through
// AnimationExtraction.h), or says why it cannot: a mesh past MeshAnswer.h's limits is
// refused, never cut short. EncodeMesh writes what DecodeMesh (engine/MeshDecoding.h)
// reads.
#pragma once

#include <irrlicht.h>

#include <cstdint>
#include <string>

#include "kove/irrlicht/gate/format/AnswerStream.h"
#include "kove/irrlicht/gate/format/MeshAnswer.h"

namespace kove {

// Fills the answer from a loaded mesh; false with the reason when it cannot be said.
bool ExtractMesh(irr::scene::IAnimatedMesh* mesh, SMeshAnswer& answer, std::string& reason);

// The index of the material among the answer's materials, added (with its textures'
// pictures, each picture once) when it is new; -1 with the reason when it cannot be said.
std::int32_t AddMaterial(const irr::video::SMaterial& material, SMeshAnswer& answer, std::string& reason);
// A mesh buffer as it is now: vertices, indices, box, hints, its material (AddMaterial).
bool ExtractBuffer(irr::scene::IMeshBuffer* meshBuffer, SMeshAnswer& answer, SBufferAnswer& buffer,
                   std::string& reason);

void EncodeMesh(const SMeshAnswer& answer, CAnswerWriter& writer);
void EncodeMaterial(const SMaterialAnswer& material, CAnswerWriter& writer);
void EncodeBuffer(const SBufferAnswer& buffer, CAnswerWriter& writer);
// A matrix as 16 floats.
void PutMatrix(const irr::core::matrix4& matrix, CAnswerWriter& writer);

}  // namespace kove
