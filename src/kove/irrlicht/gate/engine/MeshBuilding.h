// The engine's Irrlicht mesh of a decoded mesh answer (MeshDecoding.h), through
// Irrlicht's construction interfaces.
//
// Contract: a builder takes an answer as DecodeMesh made it and checks nothing again; it
// never fails (a picture the driver makes no texture of leaves its layers without one).
// BuildMesh builds every kind (static meshes and levels, other frame-animated meshes, and
// through AnimationBuilding.h MD2, MD3 and skinned meshes); its buffers
// (BufferBuilding.h) take the answer's vertices over: an answer is built once.
#pragma once

#include <irrlicht.h>

#include <vector>

#include "kove/irrlicht/gate/format/MeshAnswer.h"

namespace kove {

// The material with the pictures' textures (textures: one per answer picture, built, or
// null where the driver made none; a layer's picture is one of them: DecodeMaterial).
irr::video::SMaterial BuildMaterial(const SMaterialAnswer& material,
                                    const std::vector<irr::video::ITexture*>& textures);
// The Irrlicht mesh of a decoded answer (every kind); the caller drops it.
irr::scene::IAnimatedMesh* BuildMesh(irr::scene::ISceneManager* sceneManager, SMeshAnswer& answer);

}  // namespace kove
