#pragma once
// A hidden SDL window with a GL device on it, the game's shader pairs and helpers to
// draw coloured or textured triangles and read pixels back.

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
static_assert(sizeof(Vertex) == 24);

using Matrix = std::array<float, 16>;  // column after column

inline Matrix Identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}
inline Matrix Translation(float x, float y, float z) {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}
inline Matrix Scale(float x, float y, float z) {
    return {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1};
}

struct Pixel {
    int r, g, b, a;
};

class GLFixture : public ::testing::Test {
public:
    static constexpr std::uint32_t kSize = 64;

    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("gfx test", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        adapter = CreateGLAdapter();
        ASSERT_NE(adapter, nullptr);
        PresentParams p;
        p.backBufferWidth = kSize;
        p.backBufferHeight = kSize;
        p.backBufferFormat = kFmtX8R8G8B8;
        p.windowed = true;
        p.enableAutoDepthStencil = true;
        p.autoDepthStencilFormat = depthFormat;
        p.presentationInterval = kPresentIntervalImmediate;
        p.deviceWindow = window;
        ASSERT_EQ(adapter->CreateDevice(kDeviceHal, window, kCreateHardwareVertexProcessing, &p, &device),
                  kOk);
        const VertexElement decl[] = {{0, 0, kDeclFloat3, 0, kDeclUsagePosition, 0},
                                      {0, 12, kDeclColor, 0, kDeclUsageColor, 0},
                                      {0, 16, kDeclFloat2, 0, kDeclUsageTexCoord, 0},
                                      kDeclEnd};
        ASSERT_EQ(device->CreateVertexDeclaration(decl, &declaration), kOk);
        MakePair("Diffuse.vsh", "Col.psh", &plainVs, &plainPs, &plainConstants);
        MakePair("DiffuseTex.vsh", "ColTex.psh", &texVs, &texPs, &texConstants);
        ASSERT_EQ(device->CreateVertexBuffer(sizeof(Vertex) * 64, kUsageDynamic | kUsageWriteOnly, 0,
                                             kPoolDefault, &vertices),
                  kOk);
    }

    void TearDown() override {
        for (IRefCounted* o : std::initializer_list<IRefCounted*>{vertices, declaration, plainVs, plainPs,
                                                                  plainConstants, texVs, texPs, texConstants})
            if (o) o->Release();
        if (device) {
            EXPECT_EQ(device->Release(), 0u) << "a resource was not released";
        }
        if (adapter) adapter->Release();
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    static std::string GameFile(const char* name) { return std::string(KOVE_GAME_DIR) + "/" + name; }

    void MakePair(const char* vsFile, const char* psFile, IVertexShader** vs, IPixelShader** ps,
                  IConstantTable** constants) {
        IBlob* code = nullptr;
        IBlob* errors = nullptr;
        ASSERT_EQ(device->CompileShaderFromFile(GameFile(vsFile).c_str(), "main", "vs_2_0", &code, &errors,
                                                constants),
                  kOk)
            << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        ASSERT_EQ(device->CreateVertexShader(code, vs), kOk);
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
        ASSERT_EQ(c->SetMatrix(device, "ViewProjMatrix", viewProj.data()), kOk);
        ASSERT_EQ(c->SetMatrix(device, "WorldMatrix", world.data()), kOk);
        device->SetStreamSource(0, vertices, 0, sizeof(Vertex));
    }

    // Writes vertices at the start of the shared buffer.
    void Fill(const std::vector<Vertex>& v) {
        void* p = nullptr;
        ASSERT_EQ(vertices->Lock(0, static_cast<std::uint32_t>(v.size() * sizeof(Vertex)), &p, kLockDiscard),
                  kOk);
        std::memcpy(p, v.data(), v.size() * sizeof(Vertex));
        ASSERT_EQ(vertices->Unlock(), kOk);
    }

    // A quad of two triangles (strip order) from (x0, y0) to (x1, y1) in clip space.
    static std::vector<Vertex> Quad(float x0, float y0, float x1, float y1, float z, std::uint32_t colour) {
        return {{x0, y1, z, colour, 0, 0},
                {x1, y1, z, colour, 1, 0},
                {x0, y0, z, colour, 0, 1},
                {x1, y0, z, colour, 1, 1}};
    }

    void DrawStrip(const std::vector<Vertex>& v) {
        Fill(v);
        ASSERT_EQ(device->DrawPrimitive(kPtTriangleStrip, 0, static_cast<std::uint32_t>(v.size() - 2)), kOk);
    }

    void DrawList(const std::vector<Vertex>& v) {
        Fill(v);
        ASSERT_EQ(device->DrawPrimitive(kPtTriangleList, 0, static_cast<std::uint32_t>(v.size() / 3)), kOk);
    }

    void Read() {
        std::uint32_t w = 0, h = 0;
        ASSERT_EQ(device->ReadBackBuffer(&pixels, &w, &h), kOk);
        ASSERT_EQ(w, kSize);
        ASSERT_EQ(h, kSize);
    }

    // Pixel (x, y) from the top-left of the last read-back.
    Pixel At(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * kSize + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }

    static ::testing::AssertionResult Near(const Pixel& p, int r, int g, int b, int tolerance = 2) {
        if (std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance &&
            std::abs(p.b - b) <= tolerance)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "pixel (" << p.r << ", " << p.g << ", " << p.b << ") is not ("
                                             << r << ", " << g << ", " << b << ")";
    }

    Format depthFormat = kFmtD24S8;  // of the back buffer's depth
    SDL_Window* window = nullptr;
    IAdapter* adapter = nullptr;
    IDevice* device = nullptr;
    IVertexDeclaration* declaration = nullptr;
    IVertexShader* plainVs = nullptr;
    IPixelShader* plainPs = nullptr;
    IConstantTable* plainConstants = nullptr;
    IVertexShader* texVs = nullptr;
    IPixelShader* texPs = nullptr;
    IConstantTable* texConstants = nullptr;
    IVertexBuffer* vertices = nullptr;
    std::vector<std::uint8_t> pixels;
};

}  // namespace gfxtest
