// A loaded mesh of three nodes for the instance and scene tests, on the null
// graphics device: node 0 the root, node 1 one unit along x below it, node 2 two
// units along y below node 1; a textured sub-mesh on node 0 (material 0) and a
// plain one on node 2 (material 1).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "../render/BufferTestUtil.h"
#include "../render/MeshTestKit.h"
#include "vrn/common/CPositionMatrix.h"
#include "vrn/render/CMesh.h"

namespace scenetest {

inline vrn::CMatrix4x4 Translation(float x, float y, float z) {
    vrn::CPositionMatrix m = vrn::kIdentityMatrix;
    m.SetPosition(vrn::CVector3(x, y, z));
    return m;
}

inline void ExpectMatrixEq(const vrn::CMatrix4x4& a, const vrn::CMatrix4x4& b) {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.e[i], b.e[i], 1e-5f) << "element " << i;
}

class SceneTest : public ::testing::Test {
protected:
    SceneTest() : world(gpu.device) {
        world.folder.SolidPng("skin.png", 4, 4, 0xFF0000);
        world.folder.SolidPng("other.png", 4, 4, 0x0000FF);
        meshtest::RecordImporter importer;
        importer.AddRoot();
        importer.nodes[0].localMatrix = rootMatrix;
        for (int i = 1; i < 3; ++i) {
            importer.AddRoot();
            importer.nodes[i].name = "Node" + std::to_string(i);
            importer.nodes[i].parent = i - 1;
            importer.nodes[i].localMatrix = i == 1 ? Translation(1, 0, 0) : Translation(0, 2, 0);
        }
        meshtest::SubMeshRecord textured;
        textured.layout = meshtest::kPosUV;
        textured.floats = {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
        textured.faces = {{{0, 1, 2}, 0}};
        meshtest::SubMeshRecord plain;
        plain.node = 2;
        plain.floats = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        plain.faces = {{{0, 1, 2}, 1}};
        importer.subMeshes = {textured, plain};
        importer.materials = {meshtest::Material("Skin", 1, 1, 1, "skin.png"),
                              meshtest::Material("Red", 1, 0, 0)};
        mesh = std::make_unique<vrn::CMesh>(world.Device(), &spec);
        EXPECT_EQ(mesh->Import(&importer), 0);
        EXPECT_EQ(mesh->AllocateResources(), 0);
    }

    const vrn::CMatrix4x4 rootMatrix = Translation(0, 0, 3);
    NullGfxDevice gpu;
    meshtest::Managers world;
    vrn::SResourceSpec spec{"Mesh", "three.x", 0, 9};
    std::unique_ptr<vrn::CMesh> mesh;
};

}  // namespace scenetest
