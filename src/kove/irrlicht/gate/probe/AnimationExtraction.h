// The probe's side of a mesh answer's animated parts (AnimationAnswer.h): MD2 and MD3
// key frames, skinned meshes' joints, extracted and encoded.
//
// Contract: each Extract* fills the answer's md2, md3 or skin and what of the rest they
// need (mesh type, frame count, animation speed, box, the buffers), or says why it
// cannot. ExtractMd2 leaves the MD2 mesh at frame 0 as its loader does. ExtractMd3
// answers the MD3 mesh's buffers as its loader leaves them until the first getMesh
// (every vertex at the origin), also after getMesh calls since, and its key frames and
// tags from the mesh's original data. ExtractSkin puts the skinned buffers back in their
// static pose (only the joints' poses kept for frames past the last key are then those of
// the last animated frame rather than the loader's). Each Encode* writes what the
// engine's Decode* (engine/AnimationDecoding.h) reads.
#pragma once

#include <irrlicht.h>

#include <string>

#include "kove/irrlicht/gate/format/AnswerStream.h"
#include "kove/irrlicht/gate/format/MeshAnswer.h"

namespace kove {

bool ExtractMd2(irr::scene::IAnimatedMeshMD2* mesh, SMeshAnswer& answer, std::string& reason);
bool ExtractMd3(irr::scene::IAnimatedMeshMD3* mesh, SMeshAnswer& answer, std::string& reason);
bool ExtractSkin(irr::scene::ISkinnedMesh* mesh, SMeshAnswer& answer, std::string& reason);
void EncodeMd2(const SMd2Answer& md2, CAnswerWriter& writer);
void EncodeMd3(const SMd3Answer& md3, CAnswerWriter& writer);
void EncodeSkin(const SSkinAnswer& skin, CAnswerWriter& writer);

}  // namespace kove
