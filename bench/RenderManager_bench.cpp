// Per-draw cost of the render manager on the OpenGL device, side by side with the
// same cubes drawn straight through the device. 4,000 cubes share one vertex and
// one index buffer and one material; each has its own world matrix. The device
// way binds the pipeline once per frame and sets the world matrix and draws per
// cube; the manager way queues the cubes into their one bucket and calls Render.
// Both are timed from the first bind to the last draw call (CPU side), over many
// frames; the median frame is divided by the cube count.
//
// Run under a display or Xvfb:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/default/bench/bench_render_manager

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "plat/gfx/GfxDevice.h"
#include "plat/os/PlatWindow.h"
#include "vrn/common/CFatalException.h"
#include "vrn/render/CRenderBucket.h"
#include "vrn/render/dx/CBufferManagerDX.h"
#include "vrn/render/dx/CRenderManagerDX.h"
#include "vrn/render/dx/MeshDataDX.h"

namespace {

namespace gfx = plat::gfx;

constexpr unsigned kCubes = 4000;
constexpr int kFrames = 200;
constexpr int kWarmUp = 20;
constexpr std::uint32_t kSize = 256;

struct Vertex {
    float x, y, z;
    std::uint32_t colour;
};
const std::vector<vrn::SMeshDataType> kLayout = {{vrn::kTypeFloat3, vrn::kUsagePosition},
                                                 {vrn::kTypeColour, vrn::kUsageDiffuse}};
const std::vector<vrn::SMeshDataType> kIndices = {{vrn::kTypeUShort1, vrn::kUsageIndex}};

// The median of the timed frames, in microseconds per cube.
double MedianPerCube(std::vector<double> frames) {
    std::sort(frames.begin(), frames.end());
    return frames[frames.size() / 2] / kCubes;
}

class Bench {
public:
    Bench() {
        window_ = std::make_unique<plat::os::Window>("render manager bench", int(kSize), int(kSize), true);
        adapter_ = gfx::CreateGLAdapter();
        if (!adapter_) throw std::runtime_error("no OpenGL 3.3 core");
        gfx::PresentParams p;
        p.backBufferWidth = kSize;
        p.backBufferHeight = kSize;
        p.backBufferFormat = gfx::kFmtX8R8G8B8;
        p.windowed = true;
        p.enableAutoDepthStencil = true;
        p.autoDepthStencilFormat = gfx::kFmtD24S8;
        p.presentationInterval = gfx::kPresentIntervalImmediate;
        p.deviceWindow = window_->NativeHandle();
        if (adapter_->CreateDevice(gfx::kDeviceHal, window_->NativeHandle(),
                                   gfx::kCreateHardwareVertexProcessing, &p, &device_) != gfx::kOk)
            throw std::runtime_error("no device");
        buffers_ = std::make_unique<vrn::CBufferManagerDX>(device_);
        MakeCube();
        PlaceCubes();
    }
    ~Bench() {
        buffers_.reset();
        if (device_) device_->Release();
        if (adapter_) adapter_->Release();
    }

    // The device way: one bind, then a world matrix and a draw per cube.
    double DeviceLevel() {
        gfx::VertexElement decl[vrn::kMaxVertexDeclSlots] = {};
        vrn::VertexDeclFromDataStruct(kLayout, decl);
        gfx::IVertexDeclaration* declaration = nullptr;
        gfx::IVertexShader* vs = nullptr;
        gfx::IPixelShader* ps = nullptr;
        gfx::IConstantTable* constants = nullptr;
        gfx::IBlob* code = nullptr;
        device_->CreateVertexDeclaration(decl, &declaration);
        device_->CompileShaderFromFile("Diffuse.vsh", "main", "vs_2_0", &code, nullptr, &constants);
        device_->CreateVertexShader(code, &vs);
        code->Release();
        device_->CompileShaderFromFile("Col.psh", "main", "ps_2_0", &code, nullptr, nullptr);
        device_->CreatePixelShader(code, &ps);
        code->Release();

        const vrn::CMatrix4x4 viewProj = projection_ * camera_.InverseRotTrans();
        const double us = Time([&] {
            vertices_->UseAsDataSource(0, vrn::kEltSizeStride, 0);
            indices_->UseAsDataSource(1, vrn::kEltSizeStride, 0);
            device_->SetRenderState(gfx::kRsCullMode, gfx::kCullCcw);
            device_->SetRenderState(gfx::kRsZEnable, 1);
            device_->SetRenderState(gfx::kRsZWriteEnable, 1);
            device_->SetRenderState(gfx::kRsAlphaBlendEnable, 0);
            device_->SetVertexDeclaration(declaration);
            device_->SetVertexShader(vs);
            device_->SetPixelShader(ps);
            constants->SetMatrix(device_, "ViewProjMatrix", viewProj.e);
            for (unsigned i = 0; i < kCubes; ++i) {
                constants->SetMatrix(device_, "WorldMatrix", worlds_[i].e);
                device_->DrawIndexedPrimitive(gfx::kPtTriangleList, call_.baseVertex, 0, 8, call_.startIndex,
                                              12);
            }
        });
        for (gfx::IRefCounted* o : std::initializer_list<gfx::IRefCounted*>{declaration, vs, ps, constants})
            o->Release();
        return us;
    }

    // The manager way: every cube queued into the one bucket, then Render.
    double Manager() {
        vrn::CRenderManagerDX manager(device_);
        vrn::SRenderState state{};
        vrn::SRenderData data{};
        data.numStreams = 2;
        data.streams[0] = vertices_;
        data.streams[1] = indices_;
        vrn::CRenderBucket* bucket = nullptr;
        if (manager.GetRenderBucket(state, data, &bucket) != 0) throw std::runtime_error("no bucket");
        return Time([&] {
            for (unsigned i = 0; i < kCubes; ++i)
                bucket->AddPrimitive(&nodes_[i], &call_);
            manager.Render(camera_, projection_);
        });
    }

private:
    void MakeCube() {
        if (buffers_->CreateBuffer(vrn::kWriteOnly, kLayout, 8, 1, &vertices_) != 0 ||
            buffers_->CreateBuffer(vrn::kWriteOnly, kIndices, 36, 1, &indices_) != 0 ||
            buffers_->AllocateGroupResources(1) != 0)
            throw std::runtime_error("no buffers");
        Vertex corners[8];
        for (int i = 0; i < 8; ++i)
            corners[i] = {i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f,
                          0xFF000000u | (i * 0x1F3A5Bu & 0xFFFFFFu)};
        std::memcpy(vertices_->Lock(0, 8), corners, sizeof corners);
        vertices_->Unlock();
        const std::uint16_t faces[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 6, 5, 7, 0, 1, 4, 4, 1, 5,
                                         2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 5, 3, 7};
        std::memcpy(indices_->Lock(0, 36), faces, sizeof faces);
        indices_->Unlock();
        call_ = vrn::SDrawCall{};
        call_.type = 1;
        call_.baseVertex = static_cast<int>(vertices_->GetRootOffset());
        call_.numVertices = 8;
        call_.startIndex = indices_->GetRootOffset();
        call_.numIndices = 36;
        call_.reserved = 1;
    }

    // A 80 x 50 grid of small cubes in front of the camera.
    void PlaceCubes() {
        worlds_.resize(kCubes);
        nodes_.resize(kCubes);
        for (unsigned i = 0; i < kCubes; ++i) {
            const float x = float(i % 80) - 40.0f, y = float(i / 80) - 25.0f;
            worlds_[i] = vrn::TranslationMatrix(vrn::CVector3(x * 0.02f, y * 0.03f, 2.0f)) *
                         vrn::ScalingMatrix(0.01f) * vrn::YRotationMatrix(float(i) * 0.01f);
            nodes_[i] = &worlds_[i];
        }
        camera_ = vrn::kIdentityMatrix;
        projection_ = vrn::kIdentityMatrix;
    }

    // Median microseconds of a frame's drawing, per cube.
    double Time(const std::function<void()>& draw) {
        std::vector<double> frames;
        for (int f = 0; f < kWarmUp + kFrames; ++f) {
            device_->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF000000u, 1.0f, 0);
            device_->BeginScene();
            const auto start = std::chrono::steady_clock::now();
            draw();
            const auto end = std::chrono::steady_clock::now();
            device_->EndScene();
            device_->Present();
            if (f >= kWarmUp)
                frames.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        }
        return MedianPerCube(frames);
    }

    std::unique_ptr<plat::os::Window> window_;
    gfx::IAdapter* adapter_ = nullptr;
    gfx::IDevice* device_ = nullptr;
    std::unique_ptr<vrn::CBufferManagerDX> buffers_;
    vrn::IBuffer* vertices_ = nullptr;
    vrn::IBuffer* indices_ = nullptr;
    vrn::SDrawCall call_{};
    std::vector<vrn::CMatrix4x4> worlds_;
    std::vector<const vrn::CMatrix4x4*> nodes_;
    vrn::CMatrix4x4 camera_;
    vrn::CMatrix4x4 projection_;
};

}  // namespace

int main() {
    try {
        std::filesystem::current_path(KOVE_GAME_DIR);  // the shader files are opened by plain name
        Bench bench;
        // Each way runs twice, alternating, and keeps its better median: the first
        // frames of a process warm caches and the driver for whatever runs next.
        double device = bench.DeviceLevel();
        double manager = bench.Manager();
        device = std::min(device, bench.DeviceLevel());
        manager = std::min(manager, bench.Manager());
        std::printf("%-28s %10s\n", "way", "us/draw");
        std::printf("%-28s %10.3f\n", "device, one bind per frame", device);
        std::printf("%-28s %10.3f\n", "render manager, one bucket", manager);
        std::printf("render_manager: cubes=%u device_us=%.3f manager_us=%.3f ratio=%.3f\n", kCubes, device,
                    manager, manager / device);
        return 0;
    } catch (const vrn::CFatalException& e) {
        std::fprintf(stderr, "%s\n", e.BoxText().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 1;
}
