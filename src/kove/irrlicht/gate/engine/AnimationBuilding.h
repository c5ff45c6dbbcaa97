// The engine's Irrlicht meshes of a decoded answer's animated parts
// (AnimationDecoding.h), called by BuildMesh (MeshBuilding.h): the engine's own MD2 and
// MD3 meshes (AnsweredMd2Mesh.h, AnsweredMd3Mesh.h) and Irrlicht's own skinned mesh
// (createSkinnedMesh) in the state the probe's was in after its loader's finalize().
//
// Contract: a builder takes an answer as DecodeMesh made it; the caller drops the mesh.
// materials: built from the answer's materials, one for each. Their buffers are built by
// BufferBuilding.h's builders and take the answer's vertices over.
#pragma once

#include <irrlicht.h>

#include <string>
#include <vector>

#include "kove/irrlicht/gate/format/MeshAnswer.h"

namespace kove {

irr::scene::IAnimatedMesh* BuildMd2(SMeshAnswer& answer, const std::vector<irr::video::SMaterial>& materials,
                                    std::string& reason);
irr::scene::IAnimatedMesh* BuildMd3(SMeshAnswer& answer, const std::vector<irr::video::SMaterial>& materials,
                                    std::string& reason);
irr::scene::IAnimatedMesh* BuildSkin(irr::scene::ISceneManager* sceneManager, SMeshAnswer& answer,
                                     const std::vector<irr::video::SMaterial>& materials,
                                     std::string& reason);

}  // namespace kove
