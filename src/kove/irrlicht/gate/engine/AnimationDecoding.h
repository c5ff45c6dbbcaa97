// The engine's check of a mesh answer's animated parts (AnimationAnswer.h), called by
// DecodeMesh (MeshDecoding.h) once the answer's buffers are decoded.
//
// Contract: each Decode* is false, the reader failed with the reason, when anything is
// out of place. What passes holds: an MD2 answer has one buffer of standard vertices and
// 16-bit indices, key frames of exactly its vertices, boxes and animations within its
// frames; an MD3 answer has buffers of lightmap vertices and 16-bit indices and no other
// frames, key frames of exactly each buffer's vertices, exactly keyFrames times its tags,
// tags at finite positions; a skin answer has buffers of 16-bit indices, joints whose
// children, meshes and weights name joints, buffers and vertices the answer holds, and
// that form trees; every count within AnimationAnswer.h's limits.
#pragma once

#include "kove/irrlicht/gate/format/AnswerStream.h"
#include "kove/irrlicht/gate/format/MeshAnswer.h"

namespace kove {

// answer: its buffers and frames decoded before.
bool DecodeMd2(CAnswerReader& reader, SMd2Answer& md2, const SMeshAnswer& answer);
bool DecodeMd3(CAnswerReader& reader, SMd3Answer& md3, const SMeshAnswer& answer);
bool DecodeSkin(CAnswerReader& reader, SSkinAnswer& skin, const SMeshAnswer& answer);

}  // namespace kove
