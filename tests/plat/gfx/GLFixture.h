/*
 * Opens one shared GL window with a depth buffer and sets up a 24-byte vertex layout of position,
 * packed colour and uv. It also compiles the game's untextured and textured shader pairs from the
 * game directory and makes one dynamic 64-vertex buffer. Tests call UsePair to bind a pair, its
 * matrices and the buffer, then DrawStrip or DrawList, which overwrite the start of that buffer
 * and issue the draw. TearDown releases whatever SetUp managed to create, then the device.
 */
#pragma once
// The shared GL window with the game's shader pairs and helpers to draw coloured or
// textured triangles.

#include "GLWindowTest.h"
#include "plat/gfx/GfxDevice.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace gfxtest {

using namespace plat::gfx;

struct Vertex {
    float x, y, z;
    std::uint32_t colour;  // 0xAARRGGBB
    float u, v;
};
// Three floats (12 bytes), one packed colour (4) and two floats (8) make 24; the declaration's
// offsets 0, 12 and 16 and the stream stride rely on this.
static_assert(sizeof(Vertex) == 24);

using Matrix = std::array<float, 16>;  // column after column

inline Matrix Identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}
inline Matrix Translation(float x, float y, float z) {
    // Because the matrix is stored column after column, the offset sits in elements 12 to 14, the
    // fourth column.
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}
inline Matrix Scale(float x, float y, float z) {
    return {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1};
}

using Pixel = testsupport::Rgba;

// The shared GL window with a position-colour-uv declaration, both game shader pairs
// and a dynamic vertex buffer of 64 vertices.
class GLFixture : public testsupport::GLWindowTest {
public:
    static constexpr std::uint32_t kSize = 64;

    void SetUp() override {
        // depthFormat is read here, so any change to it must be made before SetUp runs.
        ASSERT_NO_FATAL_FAILURE(CreateDevice(kSize, kSize, "gfx test", depthFormat));
        const VertexElement decl[] = {{0, 0, kDeclFloat3, 0, kDeclUsagePosition, 0},
                                      {0, 12, kDeclColor, 0, kDeclUsageColor, 0},
                                      {0, 16, kDeclFloat2, 0, kDeclUsageTexCoord, 0},
                                      kDeclEnd};
        ASSERT_EQ(device->CreateVertexDeclaration(decl, &declaration), kOk);
        MakePair("Diffuse.vsh", "Col.psh", &plainVs, &plainPs, &plainConstants);
        MakePair("DiffuseTex.vsh", "ColTex.psh", &texVs, &texPs, &texConstants);
        // Room for exactly 64 vertices; every list passed to Fill has to fit in those slots.
        ASSERT_EQ(device->CreateVertexBuffer(sizeof(Vertex) * 64, kUsageDynamic | kUsageWriteOnly, 0,
                                             kPoolDefault, &vertices),
                  kOk);
    }

    void TearDown() override {
        // The null checks let TearDown run after an assertion stopped SetUp partway, releasing
        // only the objects that were made.
        for (IRefCounted* o : std::initializer_list<IRefCounted*>{vertices, declaration, plainVs, plainPs,
                                                                  plainConstants, texVs, texPs, texConstants})
            if (o) o->Release();
        ReleaseDevice();
    }

    static std::string GameFile(const char* name) { return std::string(KOVE_GAME_DIR) + "/" + name; }

    void MakePair(const char* vsFile, const char* psFile, IVertexShader** vs, IPixelShader** ps,
                  IConstantTable** constants) {
        IBlob* code = nullptr;
        IBlob* errors = nullptr;
        // On failure the compiler's error blob, if any, is streamed into the assertion message as
        // a C string.
        ASSERT_EQ(device->CompileShaderFromFile(GameFile(vsFile).c_str(), "main", "vs_2_0", &code, &errors,
                                                constants),
                  kOk)
            << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        ASSERT_EQ(device->CreateVertexShader(code, vs), kOk);
        // The same code pointer is reused for the pixel shader, so the vertex shader's blob is
        // released first.
        code->Release();
        ASSERT_EQ(device->CompileShaderFromFile(GameFile(psFile).c_str(), "main", "ps_2_0", &code, &errors,
                                                nullptr),
                  kOk)
            << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        ASSERT_EQ(device->CreatePixelShader(code, ps), kOk);
        code->Release();
    }

    // Binds the untextured or textured pair with the given matrices.
    void UsePair(bool textured, const Matrix& world = Identity(), const Matrix& viewProj = Identity()) {
        device->SetVertexDeclaration(declaration);
        device->SetVertexShader(textured ? texVs : plainVs);
        device->SetPixelShader(textured ? texPs : plainPs);
        IConstantTable* c = textured ? texConstants : plainConstants;
        // Both matrices go in as 16 floats in column order, matching Identity, Translation and
        // Scale.
        ASSERT_EQ(c->SetMatrix(device, "ViewProjMatrix", viewProj.data()), kOk);
        ASSERT_EQ(c->SetMatrix(device, "WorldMatrix", world.data()), kOk);
        device->SetStreamSource(0, vertices, 0, sizeof(Vertex));
    }

    // Writes vertices at the start of the shared buffer.
    void Fill(const std::vector<Vertex>& v) {
        void* p = nullptr;
        // Only the first v.size() times 24 bytes are locked; discard means earlier contents are
        // not kept, so each draw sees only the vertices just written.
        ASSERT_EQ(vertices->Lock(0, static_cast<std::uint32_t>(v.size() * sizeof(Vertex)), &p, kLockDiscard),
                  kOk);
        std::memcpy(p, v.data(), v.size() * sizeof(Vertex));
        ASSERT_EQ(vertices->Unlock(), kOk);
    }

    // A quad of two triangles (strip order) from (x0, y0) to (x1, y1) in clip space.
    static std::vector<Vertex> Quad(float x0, float y0, float x1, float y1, float z, std::uint32_t colour) {
        // Order is top-left, top-right, bottom-left, bottom-right when y1 is above y0, giving v 0
        // at y1 and v 1 at y0.
        return {{x0, y1, z, colour, 0, 0},
                {x1, y1, z, colour, 1, 0},
                {x0, y0, z, colour, 0, 1},
                {x1, y0, z, colour, 1, 1}};
    }

    void DrawStrip(const std::vector<Vertex>& v) {
        Fill(v);
        // A strip of n vertices makes n minus 2 triangles, so a Quad's 4 vertices draw 2.
        ASSERT_EQ(device->DrawPrimitive(kPtTriangleStrip, 0, static_cast<std::uint32_t>(v.size() - 2)), kOk);
    }

    void DrawList(const std::vector<Vertex>& v) {
        Fill(v);
        // Every 3 vertices make one triangle: 6 give 2, and any leftover 1 or 2 are dropped by the
        // integer division.
        ASSERT_EQ(device->DrawPrimitive(kPtTriangleList, 0, static_cast<std::uint32_t>(v.size() / 3)), kOk);
    }

    Format depthFormat = kFmtD24S8;  // of the back buffer's depth
    IVertexDeclaration* declaration = nullptr;
    IVertexShader* plainVs = nullptr;
    IPixelShader* plainPs = nullptr;
    IConstantTable* plainConstants = nullptr;
    IVertexShader* texVs = nullptr;
    IPixelShader* texPs = nullptr;
    IConstantTable* texConstants = nullptr;
    IVertexBuffer* vertices = nullptr;
};

}  // namespace gfxtest
