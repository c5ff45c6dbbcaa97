// The engine's check of a mesh answer (MeshAnswer.h): the one place its bytes are
// checked. Every Decode* checks what it reads before anything is built of it: an answer
// that passes builds without a further check (MeshBuilding.h).
//
// Contract: each Decode* is false, the reader failed with the reason, when anything is
// out of place, or when building it would pass the answer's budget (AnswerStream.h) or
// MeshAnswer.h's limits. What passes holds: every count within its limit and its bytes;
// vertices of the buffer's vertex type, their positions finite; indices of the buffer's
// index width, below its vertex count, whole triangles only (Irrlicht draws a buffer's
// index count / 3 triangles, but its triangle selectors and mesh manipulators read
// indices in threes up to the count, past its end when the count is no multiple of 3;
// Irrlicht's .irrmesh and Quake 3 level readers take the count from the file: the
// indices of a last, partial triangle, never drawn, are left out rather than the file
// refused); materials naming pictures the answer holds, buffers materials it holds;
// every enumeration and bit field within its range; boxes and matrices finite; the
// animated parts as AnimationDecoding.h says.
#pragma once

#include <irrlicht.h>

#include <cstddef>

#include "kove/irrlicht/gate/format/AnswerStream.h"
#include "kove/irrlicht/gate/format/MeshAnswer.h"

namespace kove {

bool DecodeMesh(CAnswerReader& reader, SMeshAnswer& answer);
// pictureCount/materialCount: what the material's and the buffer's indices must stay below.
bool DecodeMaterial(CAnswerReader& reader, SMaterialAnswer& material, std::size_t pictureCount);
bool DecodeBuffer(CAnswerReader& reader, SBufferAnswer& buffer, std::size_t materialCount);
// A matrix of 16 finite floats.
bool GetMatrix(CAnswerReader& reader, irr::core::matrix4& matrix);

}  // namespace kove
