// What the mesh, mesh manager, instance and scene tests share: a temporary
// folder with PNG and .x fixtures written at run time, the renderer's managers on
// a graphics device (null or OpenGL) behind a small render device, and an
// importer whose records a test writes by hand.
#pragma once

#include "TempFolder.h"
#include "TestImages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "plat/gfx/GfxDevice.h"
#include "vrn/common/CFatalException.h"
#include "vrn/render/CResourceManager.h"
#include "vrn/render/IImportMesh.h"
#include "vrn/render/IRenderDevice.h"
#include "vrn/render/dx/CBufferManagerDX.h"
#include "vrn/render/dx/CMeshManagerDX.h"
#include "vrn/render/dx/CRenderManagerDX.h"
#include "vrn/render/dx/CTextureManagerDX.h"

namespace meshtest {

// A temporary folder for meshes and their images, removed with its files at the end.
class Folder : public TempFolder {
public:
    using TempFolder::Path;
    // A w x h RGB PNG whose pixel (x, y) is colour(x, y) as 0xRRGGBB.
    template <class Colour>
    void Png(const std::string& name, int w, int h, Colour colour) const {
        std::vector<std::uint8_t> rgb;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint32_t c = colour(x, y);
                rgb.push_back(static_cast<std::uint8_t>(c >> 16));
                rgb.push_back(static_cast<std::uint8_t>(c >> 8));
                rgb.push_back(static_cast<std::uint8_t>(c));
            }
        Write(name, testimages::EncodePng(w, h, 3, rgb));
    }
    void SolidPng(const std::string& name, int w, int h, std::uint32_t colour) const {
        Png(name, w, h, [colour](int, int) { return colour; });
    }
};

// Runs a scope in another working folder.
using InFolder = WorkingFolder;

// A render device that only hands out managers (all the mesh resource needs).
class ManagerDevice : public vrn::IRenderDevice {
public:
    bool IsDeviceStarted() const override { return true; }
    bool IsDeviceBusy() const override { return false; }
    bool IsDeviceLost() const override { return false; }
    bool IsWindowed() const override { return true; }
    int GetHardwareID(vrn::SHardwareID*) override { return 0; }
    unsigned GetNumDisplayModes() const override { return 0; }
    int GetDisplayModeProfile(unsigned, vrn::SDisplayModeProfile*) const override { return 7; }
    int GetDesktopProfile(int, vrn::SDisplayModeProfile*) override { return 0; }
    int InvalidateDisplayMode(unsigned) override { return 0; }
    int InvalidateDisplayModeCaps(unsigned, unsigned) override { return 0; }
    int Start(vrn::IOSWindow*, int, int, unsigned, unsigned) override { return 0; }
    int Reset(int, unsigned, unsigned) override { return 0; }
    void Stop() override {}
    unsigned GetBackBufferWidth() const override { return 64; }
    unsigned GetBackBufferHeight() const override { return 64; }
    float GetHeightWidthRatio() const override { return 1.0f; }
    int SetViewport(unsigned, unsigned, unsigned, unsigned, float, float) override { return 0; }
    int StartRender() override { return 0; }
    int FinishRender() override { return 0; }
    int FlipBackBuffer() override { return 0; }
    int ClearBackBuffer(bool, unsigned, bool, float) override { return 0; }
    vrn::IBufferManager* GetBufferManager() const override { return buffers; }
    vrn::ITextureManager* GetTextureManager() const override { return textures; }
    vrn::IRenderManager* GetRenderManager() const override { return renderer; }
    vrn::IMeshManager* GetMeshManager() const override { return meshes; }
    void AddResourceFolder(const std::string&) override {}
    bool RemoveResourceFolder(const std::string&) override { return false; }
    void RemoveAllResourceFolders() override {}

    vrn::IBufferManager* buffers = nullptr;
    vrn::ITextureManager* textures = nullptr;
    vrn::IRenderManager* renderer = nullptr;
    vrn::IMeshManager* meshes = nullptr;
};

// The buffer, texture, render and mesh managers over one graphics device, made
// and deleted in the render device's order; the fixtures folder is a common
// resource folder, and the working folder is the game's (for the shader files).
class Managers {
public:
    explicit Managers(plat::gfx::IDevice* device) : inGame_(KOVE_GAME_DIR), resources(&device_) {
        device->GetDeviceCaps(&caps_);
        buffers = std::make_unique<vrn::CBufferManagerDX>(device);
        textures = std::make_unique<vrn::CTextureManagerDX>(&resources, device, &caps_);
        renderer = std::make_unique<vrn::CRenderManagerDX>(device);
        meshes = std::make_unique<vrn::CMeshManagerDX>(&resources);
        device_.buffers = buffers.get();
        device_.textures = textures.get();
        device_.renderer = renderer.get();
        device_.meshes = meshes.get();
        resources.AddResourceFolder(folder.SystemPath(), "");
    }
    ~Managers() {
        meshes.reset();
        renderer.reset();
        textures.reset();
        buffers.reset();
    }

    vrn::IRenderDevice* Device() { return &device_; }

    Folder folder;

private:
    InFolder inGame_;
    ManagerDevice device_;
    plat::gfx::Caps caps_{};

public:
    vrn::CResourceManager resources;
    std::unique_ptr<vrn::CBufferManagerDX> buffers;
    std::unique_ptr<vrn::CTextureManagerDX> textures;
    std::unique_ptr<vrn::CRenderManagerDX> renderer;
    std::unique_ptr<vrn::CMeshManagerDX> meshes;
};

// --- hand-made importer records ------------------------------------------------------

inline const std::vector<vrn::SMeshDataType> kPos = {{vrn::kTypeFloat3, vrn::kUsagePosition}};
inline const std::vector<vrn::SMeshDataType> kPosUV = {{vrn::kTypeFloat3, vrn::kUsagePosition},
                                                       {vrn::kTypeFloat2, vrn::kUsageTexCoord}};

struct SubMeshRecord {
    unsigned node = 0;
    std::vector<vrn::SMeshDataType> layout = kPos;
    std::vector<float> floats;  // the vertices, interleaved as the layout says
    std::vector<vrn::SMeshFace> faces;
    int primitiveType = 1;
};

// A face of three corners using a material.
inline vrn::SMeshFace Face(uint32_t a, uint32_t b, uint32_t c, uint32_t material) {
    vrn::SMeshFace f;
    f.index[0] = a;
    f.index[1] = b;
    f.index[2] = c;
    f.material = material;
    return f;
}

// A lit material of one colour, textured when a file is given.
inline vrn::SMaterial Material(const std::string& name, float r, float g, float b,
                               const std::string& texture = "") {
    vrn::SMaterial m;
    m.name = name;
    std::memset(&m.state, 0, sizeof m.state);
    const float rgba[4] = {r, g, b, 1.0f};
    std::memcpy(m.diffuse, rgba, sizeof rgba);
    m.state.diffuseMode(r == 1.0f && g == 1.0f && b == 1.0f ? 0 : 1);
    m.state.lighting(1);
    m.state.lightingAux(1);
    if (!texture.empty()) {
        m.state.numStages(1);
        m.state.stages[0].stageOp(2);
        m.textures[0].textureFile = texture;
    }
    return m;
}

// An importer that hands out the records a test gives it.
class RecordImporter : public vrn::IImportMesh {
public:
    ~RecordImporter() override {
        if (deleted) *deleted = true;
    }
    bool IsImported() override { return imported; }
    int ImportFile(const std::string&) override { return imported ? 0 : 12; }
    int GetNumNodes() override { return static_cast<int>(nodes.size()); }
    void GetNode(unsigned index, vrn::SMeshNode& out) override { out = nodes.at(index); }
    int GetNumSubMeshes() override { return static_cast<int>(subMeshes.size()); }
    int GetSubMesh(unsigned index, vrn::SSubMesh& out) override {
        if (subMeshFailure != 0) return subMeshFailure;
        const SubMeshRecord& r = subMeshes.at(index);
        out.node = r.node;
        out.layout = r.layout;
        const size_t stride = static_cast<size_t>(vrn::MeshDataStructSize(r.layout));
        out.numVertices = static_cast<unsigned>(r.floats.size() * 4 / stride);
        out.vertexData.reset(new unsigned char[r.floats.size() * 4 + 1]);
        if (!r.floats.empty()) std::memcpy(out.vertexData.get(), r.floats.data(), r.floats.size() * 4);
        out.primitiveType = r.primitiveType;
        out.faces = r.faces;
        out.blocks.clear();
        return 0;
    }
    int GetNumMaterials() override { return static_cast<int>(materials.size()); }
    void GetMaterial(unsigned index, vrn::SMaterial& out) override {
        if (throwOnMaterial) VRN_RAISE("Importer failure");
        out = materials.at(index);
    }

    // One root node at the identity.
    void AddRoot() {
        vrn::SMeshNode root;
        root.name = "Root";
        root.localMatrix = vrn::kIdentityMatrix;
        root.auxMatrix = vrn::kIdentityMatrix;
        nodes.push_back(root);
    }

    bool imported = true;
    int subMeshFailure = 0;
    bool throwOnMaterial = false;
    bool* deleted = nullptr;
    std::vector<vrn::SMeshNode> nodes;
    std::vector<SubMeshRecord> subMeshes;
    std::vector<vrn::SMaterial> materials;
};

// --- .x fixtures ---------------------------------------------------------------------

// A text .x cube of edge 2 around the origin: 24 vertices (4 per face, each face
// wound clockwise as seen from outside), per-face texture coordinates (0, 0) at
// the top left of each face as seen from outside, one material and, when
// `colour` is given, vertex colours.
inline std::string CubeX(const std::string& material, const float* colour = nullptr) {
    struct Face {
        float n[3], up[3];
    };
    const Face faces[6] = {
        {{0, 0, -1}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}},
        {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}}, {{0, -1, 0}, {0, 0, -1}},
    };
    std::ostringstream v, uv, col, idx;
    const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};  // (right, up): TL, TR, BR, BL
    const float uvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    int index = 0;
    for (int f = 0; f < 6; ++f) {
        const float* n = faces[f].n;
        const float* up = faces[f].up;
        // right = up x forward, forward = -n (left-handed: x right, y up, z ahead)
        const float fw[3] = {-n[0], -n[1], -n[2]};
        const float right[3] = {up[1] * fw[2] - up[2] * fw[1], up[2] * fw[0] - up[0] * fw[2],
                                up[0] * fw[1] - up[1] * fw[0]};
        for (int c = 0; c < 4; ++c) {
            for (int a = 0; a < 3; ++a)
                v << n[a] + corners[c][0] * right[a] + corners[c][1] * up[a] << (a < 2 ? ";" : "");
            v << (f == 5 && c == 3 ? ";;\n" : ";,\n");
            uv << uvs[c][0] << ";" << uvs[c][1] << (f == 5 && c == 3 ? ";;\n" : ";,\n");
            if (colour)
                col << index << "; " << colour[0] << ";" << colour[1] << ";" << colour[2] << ";1.0;"
                    << (f == 5 && c == 3 ? ";;\n" : ";,\n");
            ++index;
        }
        idx << "4;" << f * 4 << "," << f * 4 + 1 << "," << f * 4 + 2 << "," << f * 4 + 3
            << (f == 5 ? ";;\n" : ";,\n");
    }
    std::string x = "xof 0303txt 0032\nFrame Box {\nMesh Cube {\n24;\n" + v.str() + "6;\n" + idx.str();
    x += "MeshTextureCoords { 24;\n" + uv.str() + "}\n";
    if (colour) x += "MeshVertexColors { 24;\n" + col.str() + "}\n";
    x += "MeshMaterialList { 1; 6; 0,0,0,0,0,0;; " + material + " }\n}\n}\n";
    return x;
}

}  // namespace meshtest
