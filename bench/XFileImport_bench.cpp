// Parse-and-import throughput of the project's .x importer, side by side with
// Irrlicht's .x loader (null driver) on the same files. The files are written
// at start into a temporary folder: a grid mesh of 500,000 triangles with
// normals, texture coordinates and a material list, in text and binary form.
//
// Run: build/default/bench/bench_xfile_import

#include "vrn/render/dx/CImportXFile.h"

#include <benchmark/benchmark.h>
#include "IrrlichtXLoader.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kQuads = 500;  // 500 x 500 quads, two triangles each

struct SFiles {
    std::filesystem::path dir;
    std::string text, binary;
    size_t textSize = 0, binarySize = 0;

    SFiles() {
        dir = std::filesystem::temp_directory_path() / ("kove_xfile_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        text = (dir / "grid_text.x").string();
        binary = (dir / "grid_binary.x").string();
        textSize = WriteText(text);
        binarySize = WriteBinary(binary);
    }
    ~SFiles() { std::filesystem::remove_all(dir); }

    static constexpr int kSide = kQuads + 1;

    static float X(int i) { return static_cast<float>(i % kSide) * 0.01f; }
    static float Y(int i) { return static_cast<float>(i / kSide) * 0.01f; }
    static float H(int i) { return static_cast<float>((i * 7919) % 1000) * 0.001f; }

    template <class F>
    static void ForTriangles(F&& f) {
        for (int r = 0; r < kQuads; ++r)
            for (int c = 0; c < kQuads; ++c) {
                const int a = r * kSide + c, b = a + 1, d = a + kSide, e = d + 1;
                f(a, b, e);
                f(a, e, d);
            }
    }

    static size_t WriteText(const std::string& path) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        const int nv = kSide * kSide, nf = kQuads * kQuads * 2;
        std::fprintf(f,
                     "xof 0303txt 0032\n\nFrame Grid {\n FrameTransformMatrix {\n  "
                     "1.000000,0.000000,0.000000,0.000000,"
                     "0.000000,1.000000,0.000000,0.000000,0.000000,0.000000,1.000000,0.000000,"
                     "0.000000,0.000000,0.000000,1.000000;;\n }\n Mesh GridMesh {\n  %d;\n",
                     nv);
        for (int i = 0; i < nv; ++i)
            std::fprintf(f, "  %f;%f;%f;%c\n", X(i), Y(i), H(i), i + 1 < nv ? ',' : ';');
        std::fprintf(f, "  %d;\n", nf);
        int k = 0;
        ForTriangles([&](int a, int b, int c) {
            std::fprintf(f, "  3;%d,%d,%d;%c\n", a, b, c, ++k < nf ? ',' : ';');
        });
        std::fprintf(f, "  MeshNormals {\n   %d;\n", nv);
        for (int i = 0; i < nv; ++i)
            std::fprintf(f, "   %f;%f;%f;%c\n", 0.0f, 0.0f, 1.0f, i + 1 < nv ? ',' : ';');
        std::fprintf(f, "   %d;\n", nf);
        k = 0;
        ForTriangles([&](int a, int b, int c) {
            std::fprintf(f, "   3;%d,%d,%d;%c\n", a, b, c, ++k < nf ? ',' : ';');
        });
        std::fprintf(f, "  }\n  MeshTextureCoords {\n   %d;\n", nv);
        for (int i = 0; i < nv; ++i)
            std::fprintf(f, "   %f;%f;%c\n", X(i), Y(i), i + 1 < nv ? ',' : ';');
        std::fprintf(f, "  }\n  MeshMaterialList {\n   1;\n   %d;\n", nf);
        for (int i = 0; i < nf; ++i)
            std::fprintf(f, "   0%c\n", i + 1 < nf ? ',' : ';');
        std::fprintf(
            f,
            "   Material Grey {\n    0.800000;0.800000;0.800000;1.000000;;\n    20.000000;\n"
            "    0.000000;0.000000;0.000000;;\n    0.000000;0.000000;0.000000;;\n   }\n  }\n }\n}\n");
        const long size = std::ftell(f);
        std::fclose(f);
        return static_cast<size_t>(size);
    }

    // Binary token stream: names, braces, integer and float lists.
    struct SBin {
        std::vector<char> out;
        void Raw(const void* p, size_t n) {
            out.insert(out.end(), static_cast<const char*>(p), static_cast<const char*>(p) + n);
        }
        void Code(uint16_t c) { Raw(&c, 2); }
        void U32(uint32_t v) { Raw(&v, 4); }
        void Name(const char* s) {
            Code(1);
            U32(static_cast<uint32_t>(std::strlen(s)));
            Raw(s, std::strlen(s));
        }
        void Open() { Code(10); }
        void Close() { Code(11); }
        void Ints(const std::vector<uint32_t>& v) {
            Code(6);
            U32(static_cast<uint32_t>(v.size()));
            Raw(v.data(), v.size() * 4);
        }
        void Floats(const std::vector<float>& v) {
            Code(7);
            U32(static_cast<uint32_t>(v.size()));
            Raw(v.data(), v.size() * 4);
        }
    };

    static size_t WriteBinary(const std::string& path) {
        const int nv = kSide * kSide, nf = kQuads * kQuads * 2;
        SBin b;
        b.Raw("xof 0303bin 0032", 16);
        b.Name("Frame");
        b.Name("Grid");
        b.Open();
        b.Name("FrameTransformMatrix");
        b.Open();
        b.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        b.Close();
        b.Name("Mesh");
        b.Name("GridMesh");
        b.Open();
        std::vector<float> fl;
        std::vector<uint32_t> il;
        b.Ints({static_cast<uint32_t>(nv)});
        for (int i = 0; i < nv; ++i)
            fl.insert(fl.end(), {X(i), Y(i), H(i)});
        b.Floats(fl);
        il = {static_cast<uint32_t>(nf)};
        ForTriangles([&](int x, int y, int z) {
            il.insert(il.end(),
                      {3u, static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z)});
        });
        b.Ints(il);
        b.Name("MeshNormals");
        b.Open();
        b.Ints({static_cast<uint32_t>(nv)});
        fl.clear();
        for (int i = 0; i < nv; ++i)
            fl.insert(fl.end(), {0.0f, 0.0f, 1.0f});
        b.Floats(fl);
        b.Ints(il);
        b.Close();
        b.Name("MeshTextureCoords");
        b.Open();
        b.Ints({static_cast<uint32_t>(nv)});
        fl.clear();
        for (int i = 0; i < nv; ++i)
            fl.insert(fl.end(), {X(i), Y(i)});
        b.Floats(fl);
        b.Close();
        b.Name("MeshMaterialList");
        b.Open();
        il.assign(static_cast<size_t>(nf) + 2, 0);
        il[0] = 1;
        il[1] = static_cast<uint32_t>(nf);
        b.Ints(il);
        b.Name("Material");
        b.Name("Grey");
        b.Open();
        b.Floats({0.8f, 0.8f, 0.8f, 1.0f, 20.0f, 0, 0, 0, 0, 0, 0});
        b.Close();
        b.Close();
        b.Close();
        b.Close();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(b.out.data(), 1, b.out.size(), f);
        std::fclose(f);
        return b.out.size();
    }
};

SFiles& Files() {
    static SFiles files;
    return files;
}

void ImportKove(benchmark::State& state, const std::string& path, size_t size) {
    for (auto _ : state) {
        vrn::CImportXFile importer(nullptr);
        if (importer.ImportFile(path) != 0) {
            state.SkipWithError("import failed");
            return;
        }
        size_t triangles = 0;
        for (int i = 0; i < importer.GetNumSubMeshes(); ++i) {
            vrn::SSubMesh s;
            importer.GetSubMesh(static_cast<unsigned>(i), s);
            triangles += s.faces.size();
        }
        for (int i = 0; i < importer.GetNumMaterials(); ++i) {
            vrn::SMaterial m;
            importer.GetMaterial(static_cast<unsigned>(i), m);
        }
        benchmark::DoNotOptimize(triangles);
        state.counters["triangles"] = static_cast<double>(triangles);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void ImportIrrlicht(benchmark::State& state, const std::string& path, size_t size) {
    bench::CIrrlichtXLoader loader;
    if (!loader.Ok()) {
        state.SkipWithError("no Irrlicht null device");
        return;
    }
    for (auto _ : state) {
        const size_t triangles = loader.Load(path.c_str());
        if (triangles == 0) {
            state.SkipWithError("Irrlicht could not load the file");
            break;
        }
        benchmark::DoNotOptimize(triangles);
        state.counters["triangles"] = static_cast<double>(triangles);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_Kove_Text(benchmark::State& s) {
    ImportKove(s, Files().text, Files().textSize);
}
void BM_Irrlicht_Text(benchmark::State& s) {
    ImportIrrlicht(s, Files().text, Files().textSize);
}
void BM_Kove_Binary(benchmark::State& s) {
    ImportKove(s, Files().binary, Files().binarySize);
}
void BM_Irrlicht_Binary(benchmark::State& s) {
    ImportIrrlicht(s, Files().binary, Files().binarySize);
}

BENCHMARK(BM_Kove_Text)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Irrlicht_Text)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Kove_Binary)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Irrlicht_Binary)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
