// The engine's Irrlicht mesh of a decoded mesh answer (MeshDecoding.h), through
// Irrlicht's construction interfaces.
//
// Contract: a builder takes an answer as DecodeMesh made it. BuildMesh builds every kind
// (static meshes and levels, other frame-animated meshes, and through AnimationBuilding.h
// MD2, MD3 and skinned meshes); its buffers (BufferBuilding.h) take the answer's vertices
// over: an answer is built once.
#pragma once

#include <irrlicht.h>

#include <string>
#include <vector>

#include "kove/irrlicht/gate/format/MeshAnswer.h"

namespace kove {

// The material with the pictures' textures (textures: one per answer picture, built).
irr::video::SMaterial BuildMaterial(const SMaterialAnswer& material,
                                    const std::vector<irr::video::ITexture*>& textures);
// The Irrlicht mesh of a checked answer (every kind); the caller drops it. Null with
// the reason when it cannot be built.
irr::scene::IAnimatedMesh* BuildMesh(irr::scene::ISceneManager* sceneManager, SMeshAnswer& answer,
                                     std::string& reason);

}  // namespace kove
