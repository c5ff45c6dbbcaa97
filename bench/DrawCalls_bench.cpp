// Cost of one draw call, four ways in one process on the same frames: through the
// project's graphics device as the renderer draws (declaration, the game's shader
// files, constants through the constant table, one DrawIndexedPrimitive per cube),
// through the renderer's render manager on that same device (the cubes queued into
// their render bucket, then CRenderManager::Render), through Irrlicht 1.8's OpenGL
// driver (one static mesh buffer, setTransform + drawMeshBuffer per cube), and plain
// GL (one VAO and program, glUniformMatrix4fv + glDrawElementsBaseVertex per cube:
// the floor).
//
// Textured cubes of 24 vertices and 36 indices, sub-allocated in one vertex and one
// index buffer, one world matrix each, in a 256 x 256 window so rasterisation does not
// dominate. Scene 1: one texture, opaque (one bucket). Scene 2: 8 textures and two
// blend modes in sorted runs, as render buckets draw them (16 buckets). The time of a
// frame runs from its first state change (for the manager: its first queued cube) to
// glFinish; the table gives the median microseconds per draw. The manager must stay
// within 1.15x of the device figure.
//
// Run under a display (Xvfb is fine): build/default/bench/bench_draw_calls [frames]

#include "IrrlichtDrawCalls.h"
#include "plat/gfx/GLInternal.h"
#include "plat/gfx/GfxDevice.h"
#include "vrn/common/CFatalException.h"
#include "vrn/common/CMatrix4x4.h"
#include "vrn/render/CRenderBucket.h"
#include "vrn/render/IBuffer.h"
#include "vrn/render/ITextureSurface.h"
#include "vrn/render/SDrawCall.h"
#include "vrn/render/SRenderData.h"
#include "vrn/render/SRenderState.h"
#include "vrn/render/dx/CBufferManagerDX.h"
#include "vrn/render/dx/CRenderManagerDX.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace gfx = plat::gfx;
using bench::SCubeVertex;
using Matrix = std::array<float, 16>;  // column after column, for column vectors

// Side of every window and back buffer, and the width CoveredPixels reads back, so all four ways
// draw into the same pixel area.
constexpr unsigned kSize = 256;
// Number of cube slots filled in every vertex and index buffer; a scene may use at most this many
// cubes, since draw i reads slot i, and the 4000-cube scenes fill all of them.
constexpr unsigned kMaxCubes = 4000;
constexpr unsigned kTextures = 8;
// Texel side of each test texture; the device copy writes only 64 x 4 bytes of each locked row.
constexpr unsigned kTextureSide = 64;

// Product a * b of column-major matrices: element (row r, column c) sits at c*4+r and sums a's row
// r times b's column c, so on a column vector b acts first.
Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                m[c * 4 + r] += a[k * 4 + r] * b[c * 4 + k];
    return m;
}

// Same column-major order: the list is read column after column, so values five to eight form the
// second column.
Matrix RotationX(float a) {
    return {1, 0, 0, 0, 0, std::cos(a), std::sin(a), 0, 0, -std::sin(a), std::cos(a), 0, 0, 0, 0, 1};
}
Matrix RotationY(float a) {
    return {std::cos(a), 0, -std::sin(a), 0, 0, 1, 0, 0, std::sin(a), 0, std::cos(a), 0, 0, 0, 0, 1};
}

// Six faces of four vertices, each triangle clockwise seen from outside (x right, y up,
// z away from the viewer), as "cull counter-clockwise" keeps them.
void MakeCube(std::vector<SCubeVertex>* vertices, std::vector<std::uint16_t>* indices) {
    // Outward normal of each face; the face's centre sits at that normal, so the cube spans -1..1
    // on every axis.
    const float n[6][3] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
    for (int f = 0; f < 6; ++f) {
        // Two axes across the face.
        float u[3] = {0, 0, 0}, v[3] = {0, 0, 0};
        // The non-zero component of the normal picks the face axis; u and v are the next two axes
        // in cyclic order, e.g. n = (-1,0,0) gives axis 0, u = y and v = z.
        const int axis = n[f][0] != 0 ? 0 : n[f][1] != 0 ? 1 : 2;
        u[(axis + 1) % 3] = 1;
        v[(axis + 2) % 3] = 1;
        // Index of this face's first vertex; the cube has 24 vertices in all, so 16 bits hold it.
        const auto base = static_cast<std::uint16_t>(vertices->size());
        // Corners go round the face in one direction; texture coordinates map -1..1 to 0..1, so
        // corner (-1,-1) gets (0,0) and (1,1) gets (1,1).
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners) {
            SCubeVertex p;
            p.x = n[f][0] + c[0] * u[0] + c[1] * v[0];
            p.y = n[f][1] + c[0] * u[1] + c[1] * v[1];
            p.z = n[f][2] + c[0] * u[2] + c[1] * v[2];
            p.colour = 0xFFFFFFFFu;
            p.u = (c[0] + 1) * 0.5f;
            p.v = (c[1] + 1) * 0.5f;
            vertices->push_back(p);
        }
        // (u x v) . n decides the order that is clockwise from outside.
        const float cross[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                u[0] * v[1] - u[1] * v[0]};
        // Traced for the two z faces: n = (0,0,-1) gives u x v = (0,0,1) and a dot of -1, so the
        // order 0,1,2 / 0,2,3 is used; n = (0,0,1) gives a dot of 1 and the reversed order 0,2,1 /
        // 0,3,2.
        const bool keep = cross[0] * n[f][0] + cross[1] * n[f][1] + cross[2] * n[f][2] < 0;
        const std::uint16_t order[2][6] = {{0, 1, 2, 0, 2, 3}, {0, 2, 1, 0, 3, 2}};
        // Indices are face-local plus base, so each cube's 36 indices stay within 0..23, and every
        // copy in a buffer needs a base vertex to reach its own cube.
        for (std::uint16_t i : order[keep ? 0 : 1])
            indices->push_back(static_cast<std::uint16_t>(base + i));
    }
}

// Cubes on a grid filling the view; view-projection maps z from -1..1 to depth 0..1.
std::vector<Matrix> WorldMatrices(unsigned count) {
    // Grid side is the rounded-up square root: 1000 cubes give 32 columns and 4000 give 64, so the
    // last row may be only partly filled.
    const auto side = static_cast<unsigned>(std::ceil(std::sqrt(static_cast<double>(count))));
    // Cells split the clip range -1..1; with side 32 the step is 0.0625 and each cube's half-size
    // is 0.01875.
    const float step = 2.0f / static_cast<float>(side);
    const float scale = step * 0.3f;
    // One shared tilt so several faces of each cube show; as the right factor below, it turns the
    // cube before it is scaled and moved.
    const Matrix spin = Multiply(RotationX(0.5f), RotationY(0.7f));
    std::vector<Matrix> worlds;
    for (unsigned i = 0; i < count; ++i) {
        // Cell centres: cube 0 sits at (-1 + step/2, -1 + step/2), and cubes fill left to right,
        // then rows upward.
        const float x = -1.0f + step * (static_cast<float>(i % side) + 0.5f);
        const float y = -1.0f + step * (static_cast<float>(i / side) + 0.5f);
        // Uniform scale on the diagonal, translation in the fourth column.
        const Matrix place = {scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, scale, 0, x, y, 0, 1};
        worlds.push_back(Multiply(place, spin));
    }
    return worlds;
}

// Column-major: x and y pass through and depth becomes 0.5 z + 0.5, so z = -1 lands at 0 and z = 1
// at 1.
const Matrix kViewProj = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 1};

std::vector<std::uint32_t> TexturePixels(unsigned k) {
    std::vector<std::uint32_t> p(kTextureSide * kTextureSide);
    // Multiplication binds before XOR, so the tint is a multiple of k + 1 XORed with a value
    // shifted by 0, 8 or 16 bits as k % 3 is 0, 1 or 2, giving each of the eight textures its own
    // pixels.
    const std::uint32_t tint = 0x00202020u * (k + 1) ^ (0x00400000u >> (k % 3 * 8));
    for (unsigned y = 0; y < kTextureSide; ++y)
        for (unsigned x = 0; x < kTextureSide; ++x)
            p[y * kTextureSide + x] = (((x / 8 + y / 8) & 1) ? 0xC0FFFFFFu : 0xFF404040u) ^ tint;
    return p;
}

// The draw order of a scene: runs of (texture, blend), each a range of cubes.
struct SRun {
    unsigned texture;
    bool blend;
    // First cube of the run, used both as index into the world matrices and as buffer slot, and
    // how many cubes follow.
    unsigned first, count;
};

std::vector<SRun> Runs(unsigned cubes, bool mixed) {
    // One texture and no blending: a single run of all cubes.
    if (!mixed) return {{0, false, 0, cubes}};
    std::vector<SRun> runs;
    const unsigned groups = kTextures * 2;
    for (unsigned g = 0; g < groups; ++g) {
        // Integer split into 16 near-equal runs: with 1000 cubes run 0 covers cubes 0..61 (62) and
        // run 1 covers 62..124 (63); the counts always sum to cubes.
        const unsigned first = cubes * g / groups;
        const unsigned last = cubes * (g + 1) / groups;
        // Runs 0-7 are opaque with textures 0-7, runs 8-15 blended with textures 0-7 again.
        runs.push_back({g % kTextures, g >= kTextures, first, last - first});  // blend mode ascending
    }
    return runs;
}

using Clock = std::chrono::steady_clock;

// Elapsed time from a to b in fractional microseconds.
double Micros(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
}

// RGBA pixels that are not black.
unsigned CountCovered(const std::vector<std::uint8_t>& rgba) {
    // Counts by the first three bytes of each pixel only, so alpha never makes a pixel count; the
    // buffer is taken as whole groups of four.
    unsigned n = 0;
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        n += (rgba[i] | rgba[i + 1] | rgba[i + 2]) != 0;
    return n;
}

unsigned CoveredPixels(unsigned height) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kSize) * height * 4);
    // Row packing of 1 so the buffer's kSize * height * 4 bytes match exactly what glReadPixels
    // writes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Reads the framebuffer of whichever GL context is current, so callers read straight after
    // drawing and before swapping.
    glReadPixels(0, 0, kSize, static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return CountCovered(rgba);
}

// Pixels of the device's back buffer that are not black.
unsigned CoveredPixels(gfx::IDevice* device) {
    std::vector<std::uint8_t> rgba;
    // The device fills and sizes the buffer itself.
    device->ReadBackBuffer(&rgba, nullptr, nullptr);
    return CountCovered(rgba);
}

// ---------------------------------------------------------------------------
// Through the project's graphics device, as the renderer's process draws a bucket.
class CVantroWay {
public:
    // Steps run in order and stop at the first failure, leaving later members null; the destructor
    // releases only the non-null ones, so a failed Init is still torn down.
    bool Init(const std::vector<SCubeVertex>& cube, const std::vector<std::uint16_t>& cubeIndices) {
        window_ = SDL_CreateWindow("vantro", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL);
        adapter_ = gfx::CreateGLAdapter();
        // Window and adapter are both made before either is checked, so a missing window still
        // leaves an adapter for the destructor to release.
        if (window_ == nullptr || adapter_ == nullptr) return false;
        gfx::PresentParams p;
        p.backBufferWidth = p.backBufferHeight = kSize;
        p.backBufferFormat = gfx::kFmtX8R8G8B8;
        p.windowed = true;
        p.enableAutoDepthStencil = true;
        p.autoDepthStencilFormat = gfx::kFmtD24S8;
        // Immediate presentation, so Present does not wait for the display.
        p.presentationInterval = gfx::kPresentIntervalImmediate;
        p.deviceWindow = window_;
        if (adapter_->CreateDevice(gfx::kDeviceHal, window_, gfx::kCreateHardwareVertexProcessing, &p,
                                   &device_) != gfx::kOk)
            return false;
        // Offsets 0, 12 and 16 within stream 0 must match SCubeVertex's position, colour and
        // texture coordinates, under the stride the draws use.
        const gfx::VertexElement decl[] = {{0, 0, gfx::kDeclFloat3, 0, gfx::kDeclUsagePosition, 0},
                                           {0, 12, gfx::kDeclColor, 0, gfx::kDeclUsageColor, 0},
                                           {0, 16, gfx::kDeclFloat2, 0, gfx::kDeclUsageTexCoord, 0},
                                           gfx::kDeclEnd};
        if (device_->CreateVertexDeclaration(decl, &declaration_) != gfx::kOk) return false;
        // Vertex shader first; its constant table is the one StartProcess and Frame set matrices
        // through.
        if (!Compile("DiffuseTex.vsh", "vs_2_0") || !Compile("ColTex.psh", "ps_2_0")) return false;
        return FillBuffers(cube, cubeIndices) && MakeTextures();
    }

    ~CVantroWay() {
        for (gfx::ITexture* t : textures_)
            t->Release();
        // Released in list order, the device and then the adapter after everything made from them.
        for (gfx::IRefCounted* o : std::initializer_list<gfx::IRefCounted*>{
                 vertices_, indices_, declaration_, vs_, ps_, constants_, psConstants_, device_, adapter_})
            if (o) o->Release();
        if (window_) SDL_DestroyWindow(window_);
    }

    gfx::IDevice* Device() const { return device_; }
    gfx::ITexture* Texture(unsigned k) const { return textures_[k]; }

    double Frame(const std::vector<Matrix>& worlds, const std::vector<SRun>& runs, unsigned* covered) {
        // Several GL contexts live in this process (plain GL and Irrlicht have their own), so the
        // device's context is made current before any call.
        gfx::gl::MakeCurrent(device_);
        device_->BeginScene();
        device_->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF000000u, 1.0f, 0);
        // Waits for the clear so its cost falls outside the timed span.
        glFinish();
        const auto start = Clock::now();
        for (const SRun& run : runs) {
            // Each run resends the full state block, as the renderer does at each bucket start;
            // scene 2's 16 runs pay it 16 times a frame.
            StartProcess(run.blend);
            device_->SetStreamSource(0, vertices_, 0, sizeof(SCubeVertex));
            device_->SetIndices(indices_);
            device_->SetTexture(0, textures_[run.texture]);
            // Looked up once per run, then used for every cube of that run.
            const int world = constants_->GetConstantHandle("WorldMatrix");
            for (unsigned i = run.first; i < run.first + run.count; ++i) {
                constants_->SetMatrixByHandle(device_, world, worlds[i].data());
                // Base vertex i*24 points at cube i's slot while the indices stay 0..23; the draw
                // reads 36 indices from i*36 as 12 triangles, e.g. cube 2 starts at vertex 48 and
                // index 72.
                device_->DrawIndexedPrimitive(gfx::kPtTriangleList, static_cast<std::int32_t>(i * 24), 0, 24,
                                              i * 36, 12);
            }
        }
        // Waits until the GPU has executed every draw, so the time covers their completion and not
        // just their submission.
        glFinish();
        const auto end = Clock::now();
        device_->EndScene();
        // Read back after EndScene but before Present, which hands the back buffer to the display.
        if (covered != nullptr) *covered = CoveredPixels(device_);
        device_->Present();
        return Micros(start, end);
    }

private:
    bool Compile(const char* file, const char* profile) {
        // Shader files are found under KOVE_GAME_DIR whatever the working directory.
        const std::string path = std::string(KOVE_GAME_DIR) + "/" + file;
        gfx::IBlob* code = nullptr;
        gfx::IBlob* errors = nullptr;
        // The profile's first letter decides: "vs_2_0" fills constants_ and vs_, any other profile
        // psConstants_ and ps_.
        const bool vertex = profile[0] == 'v';
        if (device_->CompileShaderFromFile(path.c_str(), "main", profile, &code, &errors,
                                           vertex ? &constants_ : &psConstants_) != gfx::kOk) {
            // Prints the compiler's messages when there are any, otherwise just the file path.
            std::fprintf(stderr, "%s\n",
                         errors ? static_cast<const char*>(errors->GetBufferPointer()) : path.c_str());
            if (errors) errors->Release();
            return false;
        }
        const gfx::Result r =
            vertex ? device_->CreateVertexShader(code, &vs_) : device_->CreatePixelShader(code, &ps_);
        // The compiled code is released whether or not shader creation worked.
        code->Release();
        return r == gfx::kOk;
    }

    bool FillBuffers(const std::vector<SCubeVertex>& cube, const std::vector<std::uint16_t>& cubeIndices) {
        // Room for kMaxCubes copies: 4000 cubes x 24 vertices x the vertex size.
        const auto vbytes = static_cast<std::uint32_t>(kMaxCubes * cube.size() * sizeof(SCubeVertex));
        // 4000 x 36 indices x 2 bytes = 288000 bytes of 16-bit indices.
        const auto ibytes = static_cast<std::uint32_t>(kMaxCubes * cubeIndices.size() * 2);
        if (device_->CreateVertexBuffer(vbytes, gfx::kUsageWriteOnly, 0, gfx::kPoolManaged, &vertices_) !=
                gfx::kOk ||
            device_->CreateIndexBuffer(ibytes, gfx::kUsageWriteOnly, gfx::kFmtIndex16, gfx::kPoolManaged,
                                       &indices_) != gfx::kOk)
            return false;
        void* p = nullptr;
        if (vertices_->Lock(0, 0, &p, 0) != gfx::kOk) return false;
        // Every slot holds the same cube in model space; a cube's place comes only from the world
        // matrix set before its draw.
        for (unsigned i = 0; i < kMaxCubes; ++i)
            std::memcpy(static_cast<SCubeVertex*>(p) + i * cube.size(), cube.data(),
                        cube.size() * sizeof(SCubeVertex));
        vertices_->Unlock();
        if (indices_->Lock(0, 0, &p, 0) != gfx::kOk) return false;
        // Indices are copied unchanged, not offset per slot, so each draw must pass its slot as
        // base vertex.
        for (unsigned i = 0; i < kMaxCubes; ++i)
            std::memcpy(static_cast<std::uint16_t*>(p) + i * cubeIndices.size(), cubeIndices.data(),
                        cubeIndices.size() * 2);
        indices_->Unlock();
        return true;
    }

    bool MakeTextures() {
        for (unsigned k = 0; k < kTextures; ++k) {
            gfx::ITexture* t = nullptr;
            if (device_->CreateTexture(kTextureSide, kTextureSide, 1, 0, gfx::kFmtA8R8G8B8, gfx::kPoolManaged,
                                       &t) != gfx::kOk)
                return false;
            // Kept before locking so the destructor releases it even if the lock fails.
            textures_.push_back(t);
            gfx::LockedRect locked;
            if (t->LockRect(0, &locked, nullptr, 0) != gfx::kOk) return false;
            const std::vector<std::uint32_t> pixels = TexturePixels(k);
            // Copied row by row because the locked pitch may be wider than the 256 bytes of a row.
            for (unsigned y = 0; y < kTextureSide; ++y)
                std::memcpy(static_cast<std::uint8_t*>(locked.bits) + y * locked.pitch,
                            &pixels[y * kTextureSide], kTextureSide * 4);
            t->UnlockRect(0);
        }
        return true;
    }

    // What the renderer's process sends when a bucket starts: all its states, every time.
    void StartProcess(bool blend) {
        device_->SetRenderState(gfx::kRsLighting, 0);
        device_->SetRenderState(gfx::kRsCullMode, gfx::kCullCcw);
        device_->SetRenderState(gfx::kRsFillMode, gfx::kFillSolid);
        device_->SetRenderState(gfx::kRsShadeMode, gfx::kShadeGouraud);
        device_->SetRenderState(gfx::kRsAlphaTestEnable, 0);
        device_->SetRenderState(gfx::kRsAlphaBlendEnable, blend ? 1 : 0);
        // Blend factors are sent only for blended runs; opaque runs leave the last ones set while
        // blending is off.
        if (blend) {
            device_->SetRenderState(gfx::kRsSrcBlend, gfx::kBlendSrcAlpha);
            device_->SetRenderState(gfx::kRsDestBlend, gfx::kBlendInvSrcAlpha);
        }
        // Depth test with less-or-equal against the cleared depth of 1.0, with depth writes on for
        // both blend modes.
        device_->SetRenderState(gfx::kRsZEnable, 1);
        device_->SetRenderState(gfx::kRsZWriteEnable, 1);
        device_->SetRenderState(gfx::kRsZFunc, gfx::kCmpLessEqual);
        device_->SetVertexDeclaration(declaration_);
        device_->SetVertexShader(vs_);
        device_->SetPixelShader(ps_);
        // View-projection is set by name on every run, while the world matrix goes through the
        // handle Frame looks up.
        constants_->SetMatrix(device_, "ViewProjMatrix", kViewProj.data());
    }

    SDL_Window* window_ = nullptr;
    gfx::IAdapter* adapter_ = nullptr;
    gfx::IDevice* device_ = nullptr;
    gfx::IVertexDeclaration* declaration_ = nullptr;
    gfx::IVertexShader* vs_ = nullptr;
    gfx::IPixelShader* ps_ = nullptr;
    gfx::IConstantTable* constants_ = nullptr;
    gfx::IConstantTable* psConstants_ = nullptr;
    gfx::IVertexBuffer* vertices_ = nullptr;
    gfx::IIndexBuffer* indices_ = nullptr;
    std::vector<gfx::ITexture*> textures_;
};

// ---------------------------------------------------------------------------
// Through the renderer's render manager on the same device: the cubes in the
// renderer's own buffers, one bucket per texture and blend mode, made and sorted once;
// each frame queues every cube into its bucket and renders the list.

// A texture surface over one of the device way's textures. Binding it is all a bucket
// asks of a surface, and it binds as a surface loaded from a file does.
class CBoundTexture final : public vrn::ITextureSurface {
public:
    // Holds plain pointers: the device way owns the device and the texture and must outlive every
    // surface.
    CBoundTexture(gfx::IDevice* device, gfx::ITexture* texture) : device_(device), texture_(texture) {}
    // The other members answer with fixed values: always allocated, 64 x 64, and loading or
    // releasing does nothing.
    unsigned GetCaps() const override { return 0; }
    unsigned GetWidth() const override { return kTextureSide; }
    unsigned GetHeight() const override { return kTextureSide; }
    vrn::EColourFormat GetFormat() const override { return vrn::EColourFormat{}; }
    bool IsAllocated() const override { return true; }
    int AllocateResources() override { return 0; }
    int ReleaseResources() override { return 0; }
    int LoadFileSource(const std::string&, unsigned, unsigned, unsigned, unsigned) override { return 0; }
    // The one member with an effect: binds the wrapped texture to the given stage on the device.
    void UseAsTextureSource(unsigned stage) override { device_->SetTexture(stage, texture_); }

private:
    gfx::IDevice* device_;
    gfx::ITexture* texture_;
};

class CManagerWay {
public:
    // Members are built in declaration order, device_ first, so buffers_ and manager_ receive a
    // device pointer that is already set.
    CManagerWay(const CVantroWay& vantro, const std::vector<SCubeVertex>& cube,
                const std::vector<std::uint16_t>& cubeIndices)
        : device_(vantro.Device()), buffers_(device_), manager_(device_) {
        gfx::gl::MakeCurrent(device_);  // its buffers and shaders are made on the device's context
        FillBuffers(cube, cubeIndices);
        for (unsigned k = 0; k < kTextures; ++k)
            surfaces_.push_back(std::make_unique<CBoundTexture>(device_, vantro.Texture(k)));
        // Sixteen buckets, blend 0 then 1, each over the eight surfaces; buckets_[blend][k] maps a
        // run's blend and texture straight to its bucket.
        for (unsigned blend = 0; blend < 2; ++blend) {
            for (unsigned k = 0; k < kTextures; ++k) {
                vrn::SRenderState state;
                // Zeroed so the fields not set here are alike in all sixteen states.
                std::memset(&state, 0, sizeof state);
                state.blendMode(blend);  // 0 off, 1 alpha
                state.numStages(1);
                vrn::SRenderData data;
                std::memset(&data, 0, sizeof data);
                // Two streams, vertices then indices, shared by every bucket; only the texture and
                // blend mode differ.
                data.numStreams = 2;
                data.streams[0] = vertices_;
                data.streams[1] = indices_;
                data.numTextures = 1;
                data.textures[0] = surfaces_[k].get();
                vrn::CRenderBucket* bucket = nullptr;
                // A non-zero result aborts construction with an exception, which main catches.
                if (manager_.GetRenderBucket(state, data, &bucket) != 0)
                    throw std::runtime_error("no bucket");
                buckets_[blend][k] = bucket;
            }
        }
        // Sorted once here; Frame only queues into the existing buckets.
        manager_.SortBuckets();
        // Identity camera and kViewProj as projection, the pair each Render is given.
        camera_ = vrn::CMatrix4x4(vrn::kIdentityMatrix);
        projection_ = vrn::CMatrix4x4(kViewProj.data(), true);
    }

    double Frame(const std::vector<Matrix>& worlds, const std::vector<SRun>& runs, unsigned* covered) {
        // Rebuilt only when the cube count changes; keying on count alone holds here because
        // WorldMatrices gives the same matrices for the same count.
        if (nodes_.size() != worlds.size()) Place(worlds);
        gfx::gl::MakeCurrent(device_);
        device_->BeginScene();
        device_->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF000000u, 1.0f, 0);
        glFinish();
        // Timing starts before queuing, so the cost of AddPrimitive for every cube is part of the
        // figure.
        const auto start = Clock::now();
        for (const SRun& run : runs) {
            // blend picks the row of the bucket table, texture the column.
            vrn::CRenderBucket* bucket = buckets_[run.blend ? 1 : 0][run.texture];
            for (unsigned i = run.first; i < run.first + run.count; ++i)
                bucket->AddPrimitive(&nodes_[i], &calls_[i]);
        }
        // Draws everything queued this frame, in the buckets' sorted order.
        manager_.Render(camera_, projection_);
        glFinish();
        const auto end = Clock::now();
        device_->EndScene();
        if (covered != nullptr) *covered = CoveredPixels(device_);
        device_->Present();
        return Micros(start, end);
    }

private:
    void FillBuffers(const std::vector<SCubeVertex>& cube, const std::vector<std::uint16_t>& cubeIndices) {
        // Same element order as the device way's declaration: position, colour, texture
        // coordinates.
        const std::vector<vrn::SMeshDataType> layout = {{vrn::kTypeFloat3, vrn::kUsagePosition},
                                                        {vrn::kTypeColour, vrn::kUsageDiffuse},
                                                        {vrn::kTypeFloat2, vrn::kUsageTexCoord}};
        const std::vector<vrn::SMeshDataType> indexLayout = {{vrn::kTypeUShort1, vrn::kUsageIndex}};
        // Counts are in elements, not bytes: 96000 vertices and 144000 indices.
        const auto vertexCount = static_cast<unsigned>(kMaxCubes * cube.size());
        const auto indexCount = static_cast<unsigned>(kMaxCubes * cubeIndices.size());
        // Both buffers are made in group 1, then that group's resources allocated; any non-zero
        // result throws.
        if (buffers_.CreateBuffer(vrn::kWriteOnly, layout, vertexCount, 1, &vertices_) != 0 ||
            buffers_.CreateBuffer(vrn::kWriteOnly, indexLayout, indexCount, 1, &indices_) != 0 ||
            buffers_.AllocateGroupResources(1) != 0)
            throw std::runtime_error("the renderer's buffers cannot be made");
        // Filled as in the device way: identical cubes in every slot, indices local to the cube.
        auto* v = static_cast<SCubeVertex*>(vertices_->Lock(0, vertexCount));
        for (unsigned i = 0; i < kMaxCubes; ++i)
            std::memcpy(v + i * cube.size(), cube.data(), cube.size() * sizeof(SCubeVertex));
        vertices_->Unlock();
        auto* x = static_cast<std::uint16_t*>(indices_->Lock(0, indexCount));
        for (unsigned i = 0; i < kMaxCubes; ++i)
            std::memcpy(x + i * cubeIndices.size(), cubeIndices.data(), cubeIndices.size() * 2);
        indices_->Unlock();
        // One prepared draw call per slot, built once and reused every frame.
        calls_.resize(kMaxCubes);
        for (unsigned i = 0; i < kMaxCubes; ++i) {
            vrn::SDrawCall& c = calls_[i];
            c = vrn::SDrawCall{};
            c.type = 1;  // triangle list
            // The buffer's root offset plus the slot, e.g. slot 3 starts 72 vertices past the
            // vertex root, and its indices 108 past the index root.
            c.baseVertex = static_cast<int>(vertices_->GetRootOffset() + i * cube.size());
            c.numVertices = static_cast<unsigned>(cube.size());
            c.startIndex = indices_->GetRootOffset() + i * static_cast<unsigned>(cubeIndices.size());
            c.numIndices = static_cast<unsigned>(cubeIndices.size());
            c.reserved = 1;
        }
    }

    // The cubes' world matrices, each the one node of its instance.
    void Place(const std::vector<Matrix>& worlds) {
        // worlds_ is filled completely before any address is taken; growing it afterwards could
        // move the matrices and leave nodes_ pointing at freed memory.
        worlds_.clear();
        for (const Matrix& m : worlds)
            worlds_.emplace_back(m.data(), true);
        nodes_.clear();
        for (const vrn::CMatrix4x4& m : worlds_)
            nodes_.push_back(&m);
    }

    gfx::IDevice* device_;
    vrn::CBufferManagerDX buffers_;
    vrn::CRenderManagerDX manager_;
    vrn::IBuffer* vertices_ = nullptr;
    vrn::IBuffer* indices_ = nullptr;
    std::vector<std::unique_ptr<CBoundTexture>> surfaces_;
    // Bucket pointers come from manager_; all sixteen are set by the constructor.
    vrn::CRenderBucket* buckets_[2][kTextures] = {};
    std::vector<vrn::SDrawCall> calls_;
    std::vector<vrn::CMatrix4x4> worlds_;
    std::vector<const vrn::CMatrix4x4*> nodes_;
    vrn::CMatrix4x4 camera_;
    vrn::CMatrix4x4 projection_;
};

// ---------------------------------------------------------------------------
// Plain GL on a core context of its own: the floor.
const char* const kPlainVertex = R"(#version 330 core
uniform mat4 WorldMatrix;
uniform mat4 ViewProjMatrix;
layout(location = 0) in vec3 inPosition;
layout(location = 4) in vec4 inColour;
layout(location = 8) in vec2 inTexCoord;
out vec4 vColour;
out vec2 vTexCoord;
void main() {
    gl_Position = ViewProjMatrix * (WorldMatrix * vec4(inPosition, 1.0));
    vColour = inColour;
    vTexCoord = inTexCoord;
}
)";
// Texel colour times vertex colour; alpha comes from the texel only, which is what blended runs
// blend with.
const char* const kPlainFragment = R"(#version 330 core
uniform sampler2D Texture0;
in vec4 vColour;
in vec2 vTexCoord;
out vec4 outColour;
void main() {
    vec4 texel = texture(Texture0, vTexCoord);
    outColour = vec4(texel.rgb * vColour.rgb, texel.a);
}
)";

class CPlainGLWay {
public:
    bool Init(const std::vector<SCubeVertex>& cube, const std::vector<std::uint16_t>& cubeIndices) {
        // Core 3.3 with a 24-bit depth buffer; SDL applies these attributes to windows and
        // contexts made afterwards, so they come before SDL_CreateWindow.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        window_ = SDL_CreateWindow("plain GL", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL);
        if (window_ == nullptr) return false;
        context_ = SDL_GL_CreateContext(window_);
        if (context_ == nullptr) return false;
        // Swap interval 0 so SDL_GL_SwapWindow does not wait for vertical sync.
        SDL_GL_SetSwapInterval(0);
        std::string log;
        program_ = plat::gfx::gl::BuildProgram(kPlainVertex, kPlainFragment, &log);
        if (program_ == 0) {
            std::fprintf(stderr, "plain GL program: %s\n", log.c_str());
            return false;
        }
        // The world uniform's location is kept for per-draw updates; the other two uniforms are
        // set once, as nothing here unbinds the program from this context.
        world_ = glGetUniformLocation(program_, "WorldMatrix");
        glUseProgram(program_);
        glUniformMatrix4fv(glGetUniformLocation(program_, "ViewProjMatrix"), 1, GL_FALSE, kViewProj.data());
        glUniform1i(glGetUniformLocation(program_, "Texture0"), 0);

        std::vector<SCubeVertex> vertices;
        std::vector<std::uint16_t> indices;
        // Built on the CPU as kMaxCubes copies, then uploaded once.
        for (unsigned i = 0; i < kMaxCubes; ++i) {
            vertices.insert(vertices.end(), cube.begin(), cube.end());
            indices.insert(indices.end(), cubeIndices.begin(), cubeIndices.end());
        }
        // The VAO is bound first so the element buffer binding and the attribute pointers below
        // are recorded in it.
        glGenVertexArrays(1, &vao_);
        glBindVertexArray(vao_);
        glGenBuffers(2, buffers_);
        glBindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(SCubeVertex)),
                     vertices.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers_[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 2), indices.data(),
                     GL_STATIC_DRAW);
        // Attribute indices 0, 4 and 8 match the shader's layout locations.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(SCubeVertex), nullptr);
        // Size GL_BGRA reads the four colour bytes normalised and in BGRA order, the byte order of
        // a packed 32-bit ARGB colour in little-endian memory.
        glVertexAttribPointer(4, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(SCubeVertex),
                              reinterpret_cast<const void*>(12));
        glVertexAttribPointer(8, 2, GL_FLOAT, GL_FALSE, sizeof(SCubeVertex),
                              reinterpret_cast<const void*>(16));
        for (GLuint a : {0u, 4u, 8u})
            glEnableVertexAttribArray(a);

        glGenTextures(kTextures, textures_);
        for (unsigned k = 0; k < kTextures; ++k) {
            glBindTexture(GL_TEXTURE_2D, textures_[k]);
            const std::vector<std::uint32_t> pixels = TexturePixels(k);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTextureSide, kTextureSide, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                         pixels.data());
            // Nearest filtering and a single level make each texture complete without mipmaps.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        }
        // Depth from kViewProj, already 0..1, then maps straight to window depth; without GL 4.5
        // or the extension the default -1..1 mapping stays.
        if (epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control"))
            glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_CULL_FACE);
        // Clockwise fronts with back faces culled keep the clockwise triangles, as the device's
        // counter-clockwise culling does.
        glFrontFace(GL_CW);
        glCullFace(GL_BACK);
        // Blend factors set once; each run only switches blending on or off.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glViewport(0, 0, kSize, kSize);
        return true;
    }

    ~CPlainGLWay() {
        if (context_ != nullptr) {
            // Another context may be current, so this one is made current before its objects are
            // deleted.
            SDL_GL_MakeCurrent(window_, context_);
            glDeleteTextures(kTextures, textures_);
            glDeleteBuffers(2, buffers_);
            glDeleteVertexArrays(1, &vao_);
            glDeleteProgram(program_);
            SDL_GL_DeleteContext(context_);
        }
        if (window_) SDL_DestroyWindow(window_);
    }

    double Frame(const std::vector<Matrix>& worlds, const std::vector<SRun>& runs, unsigned* covered) {
        // This way's context first, since the other ways draw on their own.
        SDL_GL_MakeCurrent(window_, context_);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glFinish();
        const auto start = Clock::now();
        for (const SRun& run : runs) {
            glBindTexture(GL_TEXTURE_2D, textures_[run.texture]);
            if (run.blend)
                glEnable(GL_BLEND);
            else
                glDisable(GL_BLEND);
            for (unsigned i = run.first; i < run.first + run.count; ++i) {
                glUniformMatrix4fv(world_, 1, GL_FALSE, worlds[i].data());
                // Byte offset i*72 is index i*36 at 2 bytes each, and base vertex i*24 reaches
                // cube i's slot, e.g. cube 10 reads from byte 720 with base 240.
                glDrawElementsBaseVertex(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT,
                                         reinterpret_cast<const void*>(static_cast<std::uintptr_t>(i) * 72),
                                         static_cast<GLint>(i * 24));
            }
        }
        glFinish();
        const auto end = Clock::now();
        // Reads all kSize rows of this context's framebuffer before the swap.
        if (covered != nullptr) *covered = CoveredPixels(kSize);
        SDL_GL_SwapWindow(window_);
        return Micros(start, end);
    }

private:
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    GLuint program_ = 0, vao_ = 0, buffers_[2] = {}, textures_[kTextures] = {};
    GLint world_ = -1;
};

// ---------------------------------------------------------------------------
// worlds: the cubes' world matrices already multiplied by kViewProj, as Irrlicht's view
// and projection are identity.
double IrrlichtFrame(bench::CIrrlichtDrawCalls& irr, const std::vector<Matrix>& worlds,
                     const std::vector<SRun>& runs, unsigned* covered) {
    // Irrlicht's frame begins outside the timed span.
    irr.BeginFrame();
    glFinish();
    const auto start = Clock::now();
    for (const SRun& run : runs) {
        // Material switched once per run, then one draw per cube.
        irr.SetMaterial(run.texture, run.blend);
        for (unsigned i = run.first; i < run.first + run.count; ++i)
            irr.DrawCube(worlds[i].data());
    }
    glFinish();
    const auto end = Clock::now();
    if (covered != nullptr) *covered = CoveredPixels(kSize);
    irr.EndFrame();
    return Micros(start, end);
}

// Sorts its own copy; with an even count it takes the upper middle, e.g. 40 frames give index 20,
// and an empty list gives 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // A frame count below 3 or unparsable text (atoi gives 0) is raised to 3; without an argument
    // it is 40.
    const int frames = argc > 1 ? std::max(3, std::atoi(argv[1])) : 40;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "no video: %s\n", SDL_GetError());
        return 1;
    }
    // The render manager's process opens the shader files by plain name.
    std::filesystem::current_path(KOVE_GAME_DIR);
    std::vector<SCubeVertex> cube;
    std::vector<std::uint16_t> cubeIndices;
    MakeCube(&cube, &cubeIndices);

    // Irrlicht is set up first, then the device way, then plain GL, each with its own window and
    // context.
    bench::CIrrlichtDrawCalls irr(kSize);
    if (!irr.Ok()) {
        std::fprintf(stderr, "Irrlicht's OpenGL driver is not available\n");
        return 1;
    }
    irr.SetCube(cube, cubeIndices);
    for (unsigned k = 0; k < kTextures; ++k)
        irr.AddTexture(TexturePixels(k), kTextureSide);
    CVantroWay vantro;
    if (!vantro.Init(cube, cubeIndices)) {
        std::fprintf(stderr, "the GL device cannot be made\n");
        return 1;
    }
    CPlainGLWay plain;
    if (!plain.Init(cube, cubeIndices)) {
        std::fprintf(stderr, "plain GL cannot be set up\n");
        return 1;
    }

    try {
        // Made inside try because its constructor throws; declared after vantro, it is destroyed
        // first, while the device its buffers live on still exists.
        CManagerWay manager(vantro, cube, cubeIndices);

        struct SCase {
            const char* scene;
            bool mixed;
            unsigned cubes;
        };
        // Each scene at 1000 and at 4000 cubes; 4000 uses every buffer slot.
        const SCase cases[] = {{"1 texture, opaque", false, 1000},
                               {"1 texture, opaque", false, 4000},
                               {"8 textures, 2 blends", true, 1000},
                               {"8 textures, 2 blends", true, 4000}};
        constexpr int kWays = 4;  // vantro, manager, irrlicht, plain GL
        std::printf("median microseconds per draw, %d frames each, %ux%u window\n\n", frames, kSize, kSize);
        std::printf("%-22s %6s %9s %9s %9s %9s %8s %10s %8s   %s\n", "scene", "cubes", "vantro", "manager",
                    "irrlicht", "plain GL", "m/v", "v/irrlicht", "v/GL", "pixels covered (v/m/i/gl)");
        double summary[kWays] = {0, 0, 0, 0};
        for (const SCase& c : cases) {
            const std::vector<Matrix> worlds = WorldMatrices(c.cubes);
            std::vector<Matrix> irrWorlds;
            for (const Matrix& w : worlds)
                irrWorlds.push_back(Multiply(kViewProj, w));
            const std::vector<SRun> runs = Runs(c.cubes, c.mixed);
            std::vector<double> times[kWays];
            unsigned covered[kWays] = {0, 0, 0, 0};
            // Frames -3..-1 run all four ways but are dropped; frame 0 is the first measured frame
            // and the only one whose pixels are counted.
            for (int f = -3; f < frames; ++f) {  // three warm-up frames
                const bool look = f == 0;
                // The four ways run back to back within each frame, so all of them see the same
                // conditions over the run.
                const double t[kWays] = {vantro.Frame(worlds, runs, look ? &covered[0] : nullptr),
                                         manager.Frame(worlds, runs, look ? &covered[1] : nullptr),
                                         IrrlichtFrame(irr, irrWorlds, runs, look ? &covered[2] : nullptr),
                                         plain.Frame(worlds, runs, look ? &covered[3] : nullptr)};
                if (f < 0) continue;
                for (int w = 0; w < kWays; ++w)
                    times[w].push_back(t[w] / c.cubes);
            }
            const double m[kWays] = {Median(times[0]), Median(times[1]), Median(times[2]), Median(times[3])};
            // Ratios: m/v is manager over device, the others device over Irrlicht and over plain
            // GL; above 1 means the numerator is slower.
            std::printf("%-22s %6u %9.3f %9.3f %9.3f %9.3f %8.2f %10.2f %8.2f   %u/%u/%u/%u\n", c.scene,
                        c.cubes, m[0], m[1], m[2], m[3], m[1] / m[0], m[0] / m[2], m[0] / m[3], covered[0],
                        covered[1], covered[2], covered[3]);
            // Only the opaque 4000-cube scene feeds the summary line.
            if (!c.mixed && c.cubes == 4000) std::copy(m, m + kWays, summary);
        }
        // The summary comes in the order device, Irrlicht, GL, manager, not the table's column
        // order.
        std::printf("\ndraw-calls: vantro=%.3f irrlicht=%.3f gl=%.3f manager=%.3f\n", summary[0], summary[2],
                    summary[3], summary[1]);
    } catch (const vrn::CFatalException& e) {
        // A fatal exception reports its BoxText.
        std::fprintf(stderr, "%s\n", e.BoxText().c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return 0;
}
