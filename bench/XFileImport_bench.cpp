// Parse-and-import throughput of the project's .x importer, side by side with
// Irrlicht's .x loader (null driver) on the same files. The files are written
// at start into a temporary folder, each in text and binary form:
// - grid: 500,000 triangles with normals, texture coordinates and a material list;
// - sphere: a textured globe of 3,200 quads (some 400 KB of text), the size of
//   a typical model, where the fixed cost of an import shows.
//
// Run: build/default/bench/bench_xfile_import
// Last line: "xfile_import: <File><Form>=<Irrlicht's time / ours> ...".

#include "vrn/render/dx/CImportXFile.h"

#include <benchmark/benchmark.h>
#include "IrrlichtXLoader.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// One mesh in a frame, with per-vertex normals and texture coordinates and one material.
struct SMeshData {
    std::vector<float> positions, normals, uvs;  // 3, 3 and 2 per vertex
    // Each polygon lists indices into the vertex arrays. The grid gives triangles and the sphere
    // gives quads, so both writers emit each polygon's own size rather than assuming three.
    std::vector<std::vector<uint32_t>> polygons;
    std::string texture;  // empty: none

    // The count comes from positions alone. Both writers also index normals and uvs by this count,
    // so the three arrays must describe the same number of vertices.
    size_t NumVertices() const { return positions.size() / 3; }
};

SMeshData Grid() {
    // There are 501 vertices per row, giving 501 × 501 = 251,001 vertices and 500 × 500 × 2 =
    // 500,000 triangles.
    constexpr int kQuads = 500, kSide = kQuads + 1;  // 500 x 500 quads, two triangles each
    SMeshData m;
    for (int i = 0; i < kSide * kSide; ++i) {
        const float x = static_cast<float>(i % kSide) * 0.01f, y = static_cast<float>(i / kSide) * 0.01f;
        // The height varies from vertex to vertex in the range 0 to 0.999. For example, i = 1
        // gives 7919 % 1000 = 919, so z is 0.919. The largest product, 251,000 × 7,919 ≈ 1.99e9,
        // stays below INT_MAX.
        m.positions.insert(m.positions.end(), {x, y, static_cast<float>((i * 7919) % 1000) * 0.001f});
        m.normals.insert(m.normals.end(), {0.0f, 0.0f, 1.0f});
        m.uvs.insert(m.uvs.end(), {x, y});
    }
    for (uint32_t r = 0; r < kQuads; ++r)
        for (uint32_t c = 0; c < kQuads; ++c) {
            // a is a cell's corner, b is the next column, d is the next row and e is diagonal. For
            // r = 0, c = 0 this gives 0, 1, 501 and 502, split into triangles (0, 1, 502) and (0,
            // 502, 501).
            const uint32_t a = r * kSide + c, b = a + 1, d = a + kSide, e = d + 1;
            m.polygons.push_back({a, b, e});
            m.polygons.push_back({a, e, d});
        }
    return m;
}

SMeshData Sphere() {
    // Both ends are inclusive, giving 41 × 81 = 3,321 vertices. The seam column at s = 0 and s =
    // 80 is duplicated, so u runs from 0 to 1 without wrapping, and 40 × 80 = 3,200 quads result.
    constexpr int kRings = 40, kSegments = 80;
    SMeshData m;
    for (int r = 0; r <= kRings; ++r)
        for (int s = 0; s <= kSegments; ++s) {
            const float theta = 3.1415927f * static_cast<float>(r) / kRings;
            const float phi = 2.0f * 3.1415927f * static_cast<float>(s) / kSegments;
            const float x = std::sin(theta) * std::cos(phi), y = std::cos(theta),
                        z = std::sin(theta) * std::sin(phi);
            m.positions.insert(m.positions.end(), {2.5f * x, 2.5f * y, 2.5f * z});
            m.normals.insert(m.normals.end(), {x, y, z});
            m.uvs.insert(m.uvs.end(), {static_cast<float>(s) / kSegments, static_cast<float>(r) / kRings});
        }
    for (uint32_t r = 0; r < kRings; ++r)
        for (uint32_t s = 0; s < kSegments; ++s) {
            // Same corner naming as the grid, but kept as one four-index polygon (a, b, e, d).
            const uint32_t a = r * (kSegments + 1) + s, b = a + 1, d = a + kSegments + 1, e = d + 1;
            m.polygons.push_back({a, b, e, d});
        }
    // Only the name is written into the files; no image of that name is created here.
    m.texture = "earth.png";
    return m;
}

// Returns the file's size in bytes so the benchmarks can report throughput. Each vector ends its
// components with ';', entries are separated by ',' and the last entry ends with ';'.
size_t WriteText(const std::string& path, const SMeshData& m) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const size_t nv = m.NumVertices(), nf = m.polygons.size();
    std::fprintf(f,
                 "xof 0303txt 0032\n\nFrame Model {\n FrameTransformMatrix {\n  "
                 "1.000000,0.000000,0.000000,0.000000,"
                 "0.000000,1.000000,0.000000,0.000000,0.000000,0.000000,1.000000,0.000000,"
                 "0.000000,0.000000,0.000000,1.000000;;\n }\n Mesh ModelMesh {\n  %zu;\n",
                 nv);
    // Writes nv entries of per components each from the flat array v.
    auto vectors = [&](const std::vector<float>& v, size_t per, const char* indent) {
        for (size_t i = 0; i < nv; ++i) {
            std::fputs(indent, f);
            for (size_t k = 0; k < per; ++k)
                std::fprintf(f, "%f;", v[i * per + k]);
            std::fputs(i + 1 < nv ? ",\n" : ";\n", f);
        }
    };
    // Writes the face count, then each face as its size, ';' and comma-separated indices. The last
    // face closes with ";;" instead of ";,".
    auto polygons = [&](const char* indent) {
        std::fprintf(f, "%s%zu;\n", indent, nf);
        for (size_t i = 0; i < nf; ++i) {
            std::fprintf(f, "%s%zu;", indent, m.polygons[i].size());
            for (size_t k = 0; k < m.polygons[i].size(); ++k)
                std::fprintf(f, k ? ",%u" : "%u", m.polygons[i][k]);
            std::fputs(i + 1 < nf ? ";,\n" : ";;\n", f);
        }
    };
    vectors(m.positions, 3, "  ");
    polygons("  ");
    std::fprintf(f, "  MeshNormals {\n   %zu;\n", nv);
    vectors(m.normals, 3, "   ");
    // The normals block repeats the face list, so each normal index equals its vertex index.
    polygons("   ");
    std::fprintf(f, "  }\n  MeshTextureCoords {\n   %zu;\n", nv);
    vectors(m.uvs, 2, "   ");
    // One material, then one index per face, all zero.
    std::fprintf(f, "  }\n  MeshMaterialList {\n   1;\n   %zu;\n", nf);
    for (size_t i = 0; i < nf; ++i)
        std::fprintf(f, "   0%c\n", i + 1 < nf ? ',' : ';');
    std::fprintf(f,
                 "   Material Grey {\n    0.800000;0.800000;0.800000;1.000000;;\n    20.000000;\n"
                 "    0.000000;0.000000;0.000000;;\n    0.000000;0.000000;0.000000;;\n");
    if (!m.texture.empty())
        std::fprintf(f, "    TextureFilename {\n     \"%s\";\n    }\n", m.texture.c_str());
    std::fprintf(f, "   }\n  }\n }\n}\n");
    // Read after the last write, the position equals the number of bytes written.
    const long size = std::ftell(f);
    std::fclose(f);
    return static_cast<size_t>(size);
}

// Binary token stream: names, strings, braces, integer and float lists.
struct SBin {
    // Tokens are appended to this buffer in call order; nothing reaches disk until WriteBinary
    // writes it out.
    std::vector<char> out;
    void Raw(const void* p, size_t n) {
        out.insert(out.end(), static_cast<const char*>(p), static_cast<const char*>(p) + n);
    }
    // Codes and 32-bit values are copied in host byte order.
    void Code(uint16_t c) { Raw(&c, 2); }
    void U32(uint32_t v) { Raw(&v, 4); }
    // A name token is code 1, the byte length, then the characters with no terminator.
    void Name(const std::string& s) {
        Code(1);
        U32(static_cast<uint32_t>(s.size()));
        Raw(s.data(), s.size());
    }
    void String(const std::string& s) {
        Code(2);
        U32(static_cast<uint32_t>(s.size()));
        Raw(s.data(), s.size());
        // String writes one more code after the characters, which Name does not.
        Code(20);
    }
    void Open() { Code(10); }
    void Close() { Code(11); }
    // The count written is the number of elements, not bytes; each element takes 4 bytes.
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

size_t WriteBinary(const std::string& path, const SMeshData& m) {
    const auto nv = static_cast<uint32_t>(m.NumVertices()), nf = static_cast<uint32_t>(m.polygons.size());
    // The face list is flattened as nf, then each polygon's size followed by its indices. For
    // example, triangle {0, 1, 502} becomes 3, 0, 1, 502.
    std::vector<uint32_t> polygons = {nf};
    for (const auto& p : m.polygons) {
        polygons.push_back(static_cast<uint32_t>(p.size()));
        polygons.insert(polygons.end(), p.begin(), p.end());
    }
    SBin b;
    // The header literal is exactly 16 characters, so its terminating NUL is not copied.
    b.Raw("xof 0303bin 0032", 16);
    b.Name("Frame");
    b.Name("Model");
    b.Open();
    b.Name("FrameTransformMatrix");
    b.Open();
    b.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    b.Close();
    b.Name("Mesh");
    b.Name("ModelMesh");
    b.Open();
    // The vertex count is its own one-element integer list ahead of the coordinate floats.
    b.Ints({nv});
    b.Floats(m.positions);
    b.Ints(polygons);
    b.Name("MeshNormals");
    b.Open();
    b.Ints({nv});
    b.Floats(m.normals);
    b.Ints(polygons);
    b.Close();
    b.Name("MeshTextureCoords");
    b.Open();
    b.Ints({nv});
    b.Floats(m.uvs);
    b.Close();
    b.Name("MeshMaterialList");
    b.Open();
    // Material count 1, face count nf, then nf zero indices, hence nf + 2 elements.
    std::vector<uint32_t> list(static_cast<size_t>(nf) + 2, 0);
    list[0] = 1;
    list[1] = nf;
    b.Ints(list);
    b.Name("Material");
    b.Name("Grey");
    b.Open();
    // Four colour values, the power, then two colour triples: 4 + 1 + 3 + 3 = 11 floats, the same
    // values the text form writes.
    b.Floats({0.8f, 0.8f, 0.8f, 1.0f, 20.0f, 0, 0, 0, 0, 0, 0});
    if (!m.texture.empty()) {
        b.Name("TextureFilename");
        b.Open();
        b.String(m.texture);
        b.Close();
    }
    // These four closes match the still-open Material, MeshMaterialList, Mesh and Frame braces, in
    // that order. Adding or removing a nested block requires changing them.
    b.Close();
    b.Close();
    b.Close();
    b.Close();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(b.out.data(), 1, b.out.size(), f);
    std::fclose(f);
    // The buffer size is reported as the file size.
    return b.out.size();
}

struct SFile {
    std::string path;
    size_t size = 0;
};

struct SFiles {
    std::filesystem::path dir;
    SFile gridText, gridBinary, sphereText, sphereBinary;

    SFiles() {
        // The process id in the folder name keeps concurrent runs from sharing files.
        dir = std::filesystem::temp_directory_path() / ("kove_xfile_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        const SMeshData grid = Grid(), sphere = Sphere();
        gridText = Write("grid_text.x", grid, false);
        gridBinary = Write("grid_binary.x", grid, true);
        sphereText = Write("sphere_text.x", sphere, false);
        sphereBinary = Write("sphere_binary.x", sphere, true);
    }
    // As a function-local static, this object is destroyed at program exit, which removes the
    // folder.
    ~SFiles() { std::filesystem::remove_all(dir); }

    SFile Write(const char* name, const SMeshData& m, bool binary) {
        SFile f{(dir / name).string(), 0};
        f.size = binary ? WriteBinary(f.path, m) : WriteText(f.path, m);
        return f;
    }
};

// The four files are written on the first call, which happens while a benchmark function's
// arguments are evaluated. The writing therefore finishes before any timed loop starts.
SFiles& Files() {
    static SFiles files;
    return files;
}

// A new importer is built on every iteration, so setup cost is timed. Submeshes and materials are
// also fetched, so copying the results out counts as part of an import.
void ImportKove(benchmark::State& state, const SFile& file) {
    for (auto _ : state) {
        vrn::CImportXFile importer(nullptr);
        if (importer.ImportFile(file.path) != 0) {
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
    // Bytes are iterations times file size, so the report shows the read rate of the file on disk.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size));
}

void ImportIrrlicht(benchmark::State& state, const SFile& file) {
    // The loader is created once, before the timed loop, so starting Irrlicht's device is not
    // measured.
    bench::CIrrlichtXLoader loader;
    if (!loader.Ok()) {
        state.SkipWithError("no Irrlicht null device");
        return;
    }
    for (auto _ : state) {
        const size_t triangles = loader.Load(file.path.c_str());
        // Zero triangles counts as failure. The break ends the loop, so the bytes line below still
        // runs.
        if (triangles == 0) {
            state.SkipWithError("Irrlicht could not load the file");
            break;
        }
        benchmark::DoNotOptimize(triangles);
        state.counters["triangles"] = static_cast<double>(triangles);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size));
}

void BM_Kove_GridText(benchmark::State& s) {
    ImportKove(s, Files().gridText);
}
void BM_Irrlicht_GridText(benchmark::State& s) {
    ImportIrrlicht(s, Files().gridText);
}
void BM_Kove_GridBinary(benchmark::State& s) {
    ImportKove(s, Files().gridBinary);
}
void BM_Irrlicht_GridBinary(benchmark::State& s) {
    ImportIrrlicht(s, Files().gridBinary);
}
void BM_Kove_SphereText(benchmark::State& s) {
    ImportKove(s, Files().sphereText);
}
void BM_Irrlicht_SphereText(benchmark::State& s) {
    ImportIrrlicht(s, Files().sphereText);
}
void BM_Kove_SphereBinary(benchmark::State& s) {
    ImportKove(s, Files().sphereBinary);
}
void BM_Irrlicht_SphereBinary(benchmark::State& s) {
    ImportIrrlicht(s, Files().sphereBinary);
}

// The grid files get two seconds minimum and the smaller sphere files one, enough for several
// iterations of each.
BENCHMARK(BM_Kove_GridText)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Irrlicht_GridText)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Kove_GridBinary)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Irrlicht_GridBinary)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Kove_SphereText)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Irrlicht_SphereText)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Kove_SphereBinary)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Irrlicht_SphereBinary)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The console table as usual, keeping each benchmark's time per iteration.
class CSummaryReporter : public benchmark::ConsoleReporter {
public:
    // Stores one time per benchmark. A later entry for the same name overwrites an earlier one,
    // and aggregates other than the median, such as mean or stddev, are skipped.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            // with --benchmark_repetitions the median stands for the repetitions
            if (!run.error_occurred &&
                (run.run_type != Run::RT_Aggregate || run.aggregate_name == "median")) {
                const std::string name = run.benchmark_name();
                // The key is the name up to the first '/', for example
                // "BM_Kove_GridText/min_time:2.000" becomes "BM_Kove_GridText". The time is in
                // each benchmark's unit, milliseconds here.
                times[name.substr(0, name.find('/'))] = run.GetAdjustedRealTime();  // without "/min_time:..."
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    // Initialize removes the flags it recognises from argc and argv. Anything left over is
    // reported and makes the program exit with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    CSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Per file and form: Irrlicht's time over ours (above 1: ours is faster).
    std::string line = "xfile_import:";
    for (const char* key : {"GridText", "GridBinary", "SphereText", "SphereBinary"}) {
        const auto ours = reporter.times.find(std::string("BM_Kove_") + key);
        const auto theirs = reporter.times.find(std::string("BM_Irrlicht_") + key);
        // A pair is left out if either side errored or was filtered out. A zero time on our side
        // is left out too, to avoid dividing by zero.
        if (ours == reporter.times.end() || theirs == reporter.times.end() || ours->second <= 0) continue;
        char value[64];
        // Two decimals of Irrlicht's time over ours. For example, 30 ms against 12 ms prints
        // GridText=2.50.
        std::snprintf(value, sizeof value, " %s=%.2f", key, theirs->second / ours->second);
        line += value;
    }
    std::printf("%s\n", line.c_str());
    return 0;
}
