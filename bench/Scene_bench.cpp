// Frame cost of a scene of textured cubes, through the public engine interface only:
// one .x file, a grid of its models, one camera, a 256 x 256 window, vsync off. Engine
// type 0 (Vantro) and type 2 (Irrlicht, which keeps meshes without animation in static
// hardware buffers however few their vertices) draw the same scene in the same run.
//
// Reports ms per frame at 100, 1,000 and 5,000 cubes, the empty-frame floor (clear
// and present only) and the largest number of cubes drawn within 16.7 ms, per type.
// Last line: "scene: type0-cubes-per-16.7ms=<n> type2-cubes-per-16.7ms=<m> floor-ms=<x>",
// the floor being type 0's.
//
// Type 2 is measured first and its engine stays until type 0 has been measured, so the
// X server never loses its last client in between: Xvfb resets then, and a display
// opened during the reset fails (Irrlicht would quietly fall back to its software
// driver). The order cannot be turned round: the Vantro engine's window system keeps
// its own note of the current GL context, which Irrlicht's start would make stale.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kove/Kove.h"

namespace {

constexpr int kWindowSize = 256;
constexpr double kBudgetMs = 16.7;
constexpr int kWarmFrames = 5;
constexpr int kTimedFrames = 30;

// A cube from -1 to 1, two triangles a face wound clockwise from outside, textured.
std::string CubeX(const std::string& texture) {
    struct Face {
        float n[3], up[3];
    };
    const Face faces[6] = {
        {{0, 0, -1}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}},
        {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}}, {{0, -1, 0}, {0, 0, -1}},
    };
    const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    const float uvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::ostringstream v, uv, idx;
    for (int f = 0; f < 6; ++f) {
        const float* n = faces[f].n;
        const float* up = faces[f].up;
        const float in[3] = {-n[0], -n[1], -n[2]};
        const float right[3] = {up[1] * in[2] - up[2] * in[1], up[2] * in[0] - up[0] * in[2],
                                up[0] * in[1] - up[1] * in[0]};
        for (int c = 0; c < 4; ++c) {
            for (int a = 0; a < 3; ++a)
                v << n[a] + corners[c][0] * right[a] + corners[c][1] * up[a] << (a < 2 ? ";" : "");
            const bool last = f == 5 && c == 3;
            v << (last ? ";;\n" : ";,\n");
            uv << uvs[c][0] << ";" << uvs[c][1] << (last ? ";;\n" : ";,\n");
        }
        const int b = f * 4;
        idx << "3;" << b << "," << b + 1 << "," << b + 2 << ";,\n";
        idx << "3;" << b << "," << b + 2 << "," << b + 3 << (f == 5 ? ";;\n" : ";,\n");
    }
    std::string x = "xof 0303txt 0032\nFrame Box {\nMesh Cube {\n24;\n" + v.str() + "12;\n" + idx.str();
    x += "MeshTextureCoords { 24;\n" + uv.str() + "}\n";
    x += "MeshMaterialList { 1; 12; 0,0,0,0,0,0,0,0,0,0,0,0;; Material { 1.0;1.0;1.0;1.0;; 0.0; 0;0;0;; "
         "0;0;0;; ";
    x += "TextureFilename { \"" + texture + "\"; } } }\n}\n}\n";
    return x;
}

// A 4 x 4 checker as a 24-bit BMP, rows bottom-up.
std::string CheckerBmp() {
    const int w = 4, h = 4, row = w * 3, size = 54 + row * h;
    std::string b(static_cast<std::size_t>(size), '\0');
    auto put32 = [&](int at, int value) {
        for (int i = 0; i < 4; ++i)
            b[static_cast<std::size_t>(at + i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    b[26] = 1;
    b[28] = 24;
    put32(34, row * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool light = (x + y) % 2 == 0;
            const std::size_t at = static_cast<std::size_t>(54 + y * row + x * 3);
            b[at] = static_cast<char>(light ? 0xFF : 0x40);
            b[at + 1] = static_cast<char>(light ? 0xC0 : 0x40);
            b[at + 2] = static_cast<char>(light ? 0x80 : 0x40);
        }
    return b;
}

class Scene {
public:
    Scene(kove::I3DEngine* engine, kove::IMesh* mesh, kove::ICamera* camera)
        : engine_(engine), mesh_(mesh), camera_(camera) {}

    // Adds or removes models until there are n, on a square grid in front of the camera.
    void Resize(int n) {
        while (static_cast<int>(models_.size()) > n) {
            mesh_->RemoveModel(models_.back());
            models_.pop_back();
        }
        while (static_cast<int>(models_.size()) < n) {
            const int i = static_cast<int>(models_.size());
            const int side = 100;
            models_.push_back(mesh_->CreateModel(float(i % side) * 3.0f - 150.0f,
                                                 float((i / side) % side) * 3.0f - 150.0f,
                                                 400.0f + float(i / 10000)));
        }
    }
    // Mean ms per frame over the timed frames.
    double FrameMs() {
        for (int i = 0; i < kWarmFrames; ++i)
            Frame();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kTimedFrames; ++i)
            Frame();
        const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
        return spent.count() / kTimedFrames;
    }

private:
    void Frame() {
        engine_->IsRunning();
        engine_->DrawScene(camera_);
    }

    kove::I3DEngine* engine_;
    kove::IMesh* mesh_;
    kove::ICamera* camera_;
    std::vector<kove::IModel*> models_;
};

const int kCounts[] = {100, 1000, 5000};
constexpr int kCountCount = sizeof(kCounts) / sizeof(kCounts[0]);

struct SResult {
    double floorMs = 0.0;
    double countMs[kCountCount] = {};
    int cubesInBudget = 0;
};

// Doubling, then bisection, for the largest count within the budget.
int CubesInBudget(Scene& scene) {
    int low = 0, high = 100;
    for (;;) {
        scene.Resize(high);
        if (scene.FrameMs() > kBudgetMs || high >= 1 << 20) break;
        low = high;
        high *= 2;
    }
    while (high - low > std::max(1, low / 100)) {
        const int mid = low + (high - low) / 2;
        scene.Resize(mid);
        if (scene.FrameMs() <= kBudgetMs)
            low = mid;
        else
            high = mid;
    }
    return low;
}

// An engine of the type, started with the benchmark's window; deleted with this object.
class StartedEngine {
public:
    explicit StartedEngine(int engineType) : engine_(kove::New3DEngine(engineType)) {
        try {
            engine_->StartWindowed(kWindowSize, kWindowSize);
        } catch (...) {
            engine_->Delete();
            throw;
        }
    }
    ~StartedEngine() { engine_->Delete(); }
    StartedEngine(const StartedEngine&) = delete;
    StartedEngine& operator=(const StartedEngine&) = delete;
    kove::I3DEngine* operator->() const { return engine_; }
    kove::I3DEngine* Get() const { return engine_; }

private:
    kove::I3DEngine* engine_;
};

// The whole measurement on a started engine.
SResult Measure(kove::I3DEngine* engine, const std::string& folder) {
    SResult result;
    engine->AddMediaFolder(folder);
    kove::IMesh* mesh = engine->LoadMesh("cube.x");
    kove::ICamera* camera = engine->CreateCamera(kove::kManual, 0, 0, 0);
    if (mesh == nullptr || camera == nullptr)
        throw kove::CKovException("Cannot set the scene up", __FILE__, -1);
    Scene scene(engine, mesh, camera);
    result.floorMs = scene.FrameMs();
    for (int i = 0; i < kCountCount; ++i) {
        scene.Resize(kCounts[i]);
        result.countMs[i] = scene.FrameMs();
    }
    result.cubesInBudget = CubesInBudget(scene);
    engine->RemoveMesh(mesh);
    return result;
}

}  // namespace

int main() {
    std::string folder = (std::filesystem::temp_directory_path() / "kove_bench_scene_XXXXXX").string();
    if (!mkdtemp(folder.data())) return 1;
    std::ofstream(std::filesystem::path(folder) / "cube.x", std::ios::binary) << CubeX("checker.bmp");
    std::ofstream(std::filesystem::path(folder) / "checker.bmp", std::ios::binary) << CheckerBmp();
    std::filesystem::current_path(KOVE_GAME_DIR);  // the shader files are opened by plain name

    int status = 0;
    try {
        SResult vantro, irrlicht;
        {
            StartedEngine irrlichtEngine(kove::kIrrlicht);
            irrlicht = Measure(irrlichtEngine.Get(), folder);
            StartedEngine vantroEngine(kove::kVRN);
            vantro = Measure(vantroEngine.Get(), folder);
        }
        std::printf("%-28s %12s %12s\n", "scene (ms/frame)", "type 0", "type 2");
        std::printf("%-28s %12.3f %12.3f\n", "empty frame (floor)", vantro.floorMs, irrlicht.floorMs);
        for (int i = 0; i < kCountCount; ++i)
            std::printf("%-28s %12.3f %12.3f\n", (std::to_string(kCounts[i]) + " cubes").c_str(),
                        vantro.countMs[i], irrlicht.countMs[i]);
        std::printf("%-28s %12d %12d\n", "cubes within 16.7 ms", vantro.cubesInBudget,
                    irrlicht.cubesInBudget);
        std::printf("scene: type0-cubes-per-16.7ms=%d type2-cubes-per-16.7ms=%d floor-ms=%.3f\n",
                    vantro.cubesInBudget, irrlicht.cubesInBudget, vantro.floorMs);
    } catch (const kove::CKovException& e) {
        std::fprintf(stderr, "%s\n", e.BoxText().c_str());
        status = 1;
    }
    std::filesystem::remove_all(folder);
    return status;
}
