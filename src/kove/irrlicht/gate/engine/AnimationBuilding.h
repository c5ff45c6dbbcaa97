// The engine's Irrlicht meshes of a decoded answer's animated parts
// (AnimationDecoding.h), called by BuildMesh (MeshBuilding.h): the engine's own MD2 and
// MD3 meshes (AnsweredMd2Mesh.h, AnsweredMd3Mesh.h) and Irrlicht's own skinned mesh
// (createSkinnedMesh) in the state the probe's was in after its loader's finalize().
//
// Contract: a builder takes an answer as DecodeMesh made it and checks nothing again (it
// relies on what AnimationDecoding.h's decoders guarantee: an MD2 answer's one buffer of
// its key frames' vertices, an MD3 answer's buffers of lightmap vertices and 16-bit
// indices with every key frame's vertices and tags, a skin's buffers of 16-bit indices and
// joints that name what the answer holds and form trees). It never fails; the caller drops
// the mesh. materials: built from the answer's materials, one for each. The buffers are
// built by BufferBuilding.h's builders and take the answer's vertices over.
#pragma once

#include <irrlicht.h>

#include <vector>

#include "kove/irrlicht/gate/format/MeshAnswer.h"

namespace kove {

// An MD2 model: its one buffer, its key frames and animations (DecodeMd2).
irr::scene::IAnimatedMesh* BuildMd2(SMeshAnswer& answer, const std::vector<irr::video::SMaterial>& materials);
// A Quake 3 model: its buffers, key frames and tags (DecodeMd3).
irr::scene::IAnimatedMesh* BuildMd3(SMeshAnswer& answer, const std::vector<irr::video::SMaterial>& materials);
// A skinned mesh: its buffers, joints, keys and weights (DecodeSkin).
irr::scene::IAnimatedMesh* BuildSkin(irr::scene::ISceneManager* sceneManager, SMeshAnswer& answer,
                                     const std::vector<irr::video::SMaterial>& materials);

}  // namespace kove
