// Time to load a mesh file through engine type 2's public interface (LoadMesh, then
// RemoveMesh), side by side with plain Irrlicht on the same OpenGL driver loading the
// same file (getMesh). Type 2 keeps a mesh in Irrlicht's mesh cache for the life of the
// device, as plain Irrlicht's getMesh does.
//
// The files, written at start into a temporary folder:
// - each model of the game (game/media/models/*.x), with the pictures beside it;
// - an MD2 model and its JPEG skin;
// - a Quake 3 level (.pk3): a walled square of a few thousand faces with six
//   256 x 256 textures and its lightmaps (no BSP tree or collision lumps);
// - small.obj: a one-triangle OBJ, every copy of it distinct (a comment names the copy):
//   the cost of a new small file, as a program that loads a hundred small models pays it;
// - big.obj and big.x: a grid of 1 million triangles as OBJ and as text .x (first loads only).
//
// Each file is loaded two ways:
// - first: a file never seen before in the process: each load is of a fresh copy in a
//   folder of its own (for the level, under a base name of its own, so its textures
//   and lightmaps are new to Irrlicht's texture cache too);
// - repeat: the same file again and again: both sides answer from Irrlicht's mesh cache.
//
// Run under Xvfb:
//   xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" build/default/bench/bench_media_load
// Times are wall-clock ms per load, the median of three runs. Last line: "media_load: <key>=<value> ...",
// where <mode> is first or repeat and each ratio is type 2's time over plain Irrlicht's (above 1: type 2 is
// slower):
//   level-<mode>=<ratio>, md2-<mode>=<ratio>, md2-<mode>-added-ms=<type 2 less Irrlicht>,
//   models-<mode>=<ratio of the game's models' summed times>,
//   models-<mode>-max-added-ms=<the largest difference among the game's models>,
//   small-first=<ratio>, small-first-added-ms=<type 2 less Irrlicht, per new small file>,
//   small-first-hundred-added-ms=<the same for a hundred files>,
//   big-obj-first=<ratio>, big-x-first=<ratio>.
//
// Only one side's device lives at a time: an Irrlicht device that goes releases the
// thread's GL context whichever device made it, and would leave the other without one.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "IrrlichtMediaLoader.h"
#include "MediaLoadFiles.h"
#include "kove/Kove.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWindowSize = 256;
constexpr double kMinSeconds = 0.5;
// The median of the repetitions stands for each benchmark: one stall of a busy machine
// does not decide a figure.
constexpr int kRepetitions = 3;

enum class ESide { kType2, kIrrlicht };
enum class EKind { kGameModel, kMd2, kLevel, kSmallObj, kBigObj, kBigX };

// A file to load: its name in the benchmarks' names and what it is.
struct SMedia {
    std::string name;
    EKind kind;
    fs::path source;  // a game model's own file
};

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Vertices per side of the big grid: 2 x 707 x 707 = 999,698 triangles.
constexpr int kGridSide = 708;

std::string BigObjBytes() {
    std::string out;
    char line[96];
    for (int y = 0; y < kGridSide; ++y)
        for (int x = 0; x < kGridSide; ++x) {
            std::snprintf(line, sizeof line, "v %d %d %d\n", x, (x * y) % 7, y);
            out += line;
        }
    for (int y = 0; y + 1 < kGridSide; ++y)
        for (int x = 0; x + 1 < kGridSide; ++x) {
            const int a = y * kGridSide + x + 1;
            std::snprintf(line, sizeof line, "f %d %d %d\nf %d %d %d\n", a, a + kGridSide, a + 1, a + 1,
                          a + kGridSide, a + kGridSide + 1);
            out += line;
        }
    return out;
}

std::string BigXBytes() {
    std::string out = "xof 0303txt 0032\nMesh grid {\n";
    char line[96];
    out += std::to_string(kGridSide * kGridSide) + ";\n";
    for (int i = 0; i < kGridSide * kGridSide; ++i) {
        const int x = i % kGridSide, y = i / kGridSide;
        std::snprintf(line, sizeof line, "%d;%d;%d;%s\n", x, (x * y) % 7, y,
                      i + 1 < kGridSide * kGridSide ? "," : ";");
        out += line;
    }
    const int faces = 2 * (kGridSide - 1) * (kGridSide - 1);
    out += std::to_string(faces) + ";\n";
    int written = 0;
    for (int y = 0; y + 1 < kGridSide; ++y)
        for (int x = 0; x + 1 < kGridSide; ++x) {
            const int a = y * kGridSide + x;
            written += 2;
            std::snprintf(line, sizeof line, "3;%d,%d,%d;,\n3;%d,%d,%d;%s\n", a, a + kGridSide, a + 1, a + 1,
                          a + kGridSide, a + kGridSide + 1, written < faces ? "," : ";");
            out += line;
        }
    return out + "}\n";
}

// The bytes of a big file, made once.
const std::string& BigBytes(EKind kind) {
    if (kind == EKind::kBigObj) {
        static const std::string obj = BigObjBytes();
        return obj;
    }
    static const std::string x = BigXBytes();
    return x;
}

bool IsPicture(const fs::path& path) {
    const std::string extension = path.extension().string();
    return extension == ".png" || extension == ".jpg" || extension == ".bmp" || extension == ".tga";
}

// Writes the file and what its load pulls in into the (empty) folder; the tag names a
// level, whose texture and lightmap names come from its base name. Returns the path
// to load.
fs::path WriteCopy(const SMedia& media, const fs::path& folder, const std::string& tag) {
    switch (media.kind) {
    case EKind::kGameModel:
        for (const fs::directory_entry& entry : fs::directory_iterator(media.source.parent_path()))
            if (entry.is_regular_file() && IsPicture(entry.path()))
                fs::copy_file(entry.path(), folder / entry.path().filename());
        fs::copy_file(media.source, folder / media.source.filename());
        return folder / media.source.filename();
    case EKind::kMd2:
        WriteFile(folder / "model.jpg", bench::Md2SkinBytes());
        WriteFile(folder / "model.md2", bench::Md2ModelBytes());
        return folder / "model.md2";
    case EKind::kSmallObj:
        WriteFile(folder / "small.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n# copy " + tag + "\n");
        return folder / "small.obj";
    case EKind::kBigObj:
        WriteFile(folder / "big.obj", BigBytes(media.kind));
        return folder / "big.obj";
    case EKind::kBigX:
        WriteFile(folder / "big.x", BigBytes(media.kind));
        return folder / "big.x";
    case EKind::kLevel:
    default:
        WriteFile(folder / ("level_" + tag + ".pk3"), bench::LevelArchiveBytes("level_" + tag));
        return folder / ("level_" + tag + ".pk3");
    }
}

// The temporary folder of every file written; removed at the end of the run.
const fs::path& Root() {
    static const fs::path root = [] {
        std::string folder = (fs::temp_directory_path() / "kove_bench_media_load_XXXXXX").string();
        if (!mkdtemp(folder.data())) throw std::runtime_error("cannot make a temporary folder");
        return fs::path(folder);
    }();
    return root;
}

// Engine type 2 started windowed; deleted with the object.
class CType2Engine {
public:
    CType2Engine() : engine_(kove::New3DEngine(kove::kIrrlicht)) {
        try {
            engine_->StartWindowed(kWindowSize, kWindowSize);
        } catch (...) {
            engine_->Delete();
            throw;
        }
    }
    ~CType2Engine() { engine_->Delete(); }
    CType2Engine(const CType2Engine&) = delete;
    CType2Engine& operator=(const CType2Engine&) = delete;
    kove::I3DEngine* Get() const { return engine_; }

private:
    kove::I3DEngine* engine_;
};

// The device of the side that runs now, the other side's deleted first.
class CSides {
public:
    // Starts the side's device unless it runs already; false (and why) when it cannot.
    bool Use(ESide side, std::string& error) {
        try {
            if (side == ESide::kType2) {
                plain_.reset();
                if (!type2_) type2_ = std::make_unique<CType2Engine>();
                return true;
            }
            type2_.reset();
            if (!plain_) plain_ = std::make_unique<bench::CIrrlichtMediaLoader>(kWindowSize, kWindowSize);
            if (!plain_->Ok()) error = "Irrlicht's OpenGL device did not start";
            return plain_->Ok();
        } catch (const kove::CKovException& e) {
            error = e.BoxText();
            return false;
        }
    }
    // Loads the file on the side in use and lets it go again (plain Irrlicht's mesh cache
    // keeps it when asked, as type 2's always does); false when it did not load.
    bool Load(ESide side, const fs::path& path, bool keep = false) {
        if (side == ESide::kIrrlicht) return plain_->Load(path.string(), keep) > 0;
        kove::IMesh* mesh = type2_->Get()->LoadMesh(path.string());
        if (!mesh) return false;
        type2_->Get()->RemoveMesh(mesh);
        return true;
    }
    void Stop() {
        type2_.reset();
        plain_.reset();
    }

private:
    std::unique_ptr<CType2Engine> type2_;
    std::unique_ptr<bench::CIrrlichtMediaLoader> plain_;
};

CSides& Sides() {
    static CSides sides;
    return sides;
}

// Every load of a fresh copy, numbered so that no path is ever used twice.
int nextCopy = 0;

void FirstLoad(benchmark::State& state, const SMedia& media, ESide side) {
    std::string error;
    if (!Sides().Use(side, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const fs::path copies = Root() / "first";
    for (auto _ : state) {
        state.PauseTiming();
        const std::string tag = std::to_string(nextCopy++);
        const fs::path folder = copies / tag;
        fs::create_directories(folder);
        const fs::path path = WriteCopy(media, folder, tag);
        state.ResumeTiming();
        if (!Sides().Load(side, path)) {
            state.SkipWithError("the file did not load");
            break;
        }
    }
    fs::remove_all(copies);
}

void RepeatedLoad(benchmark::State& state, const SMedia& media, ESide side) {
    std::string error;
    if (!Sides().Use(side, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // One copy for both sides, loaded once before timing.
    static std::map<std::string, fs::path> paths;
    auto found = paths.find(media.name);
    if (found == paths.end()) {
        const fs::path folder = Root() / "repeat" / std::to_string(paths.size());
        fs::create_directories(folder);
        found = paths.emplace(media.name, WriteCopy(media, folder, "repeat")).first;
    }
    if (!Sides().Load(side, found->second, true)) {
        state.SkipWithError("the file did not load");
        return;
    }
    for (auto _ : state)
        if (!Sides().Load(side, found->second, true)) {
            state.SkipWithError("the file did not load");
            break;
        }
}

std::vector<SMedia> AllMedia() {
    std::vector<SMedia> media;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::path(KOVE_GAME_DIR) / "media" / "models"))
        if (entry.is_regular_file() && entry.path().extension() == ".x")
            media.push_back({entry.path().filename().string(), EKind::kGameModel, entry.path()});
    std::sort(media.begin(), media.end(), [](const SMedia& a, const SMedia& b) { return a.name < b.name; });
    media.push_back({"model.md2", EKind::kMd2, {}});
    media.push_back({"level.pk3", EKind::kLevel, {}});
    media.push_back({"small.obj", EKind::kSmallObj, {}});
    media.push_back({"big.obj", EKind::kBigObj, {}});
    media.push_back({"big.x", EKind::kBigX, {}});
    return media;
}

// Big files are loaded as new files only: each load takes seconds.
bool FirstOnly(const SMedia& media) {
    return media.kind == EKind::kBigObj || media.kind == EKind::kBigX;
}

const char* const kModes[] = {"first", "repeat"};
const char* const kSideNames[] = {"type2", "irrlicht"};

std::string BenchName(const char* mode, const char* side, const std::string& file) {
    return std::string(mode) + "/" + side + "/" + file;
}

// The console table as usual, keeping each benchmark's time per load.
class CSummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            // with --benchmark_repetitions the median stands for the repetitions
            if (!run.error_occurred &&
                (run.run_type != Run::RT_Aggregate || run.aggregate_name == "median")) {
                const std::string name = run.benchmark_name();
                times[name.substr(0, name.find("/min_time:"))] = run.GetAdjustedRealTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
    // ms per load of the file on the side in the mode; negative when it was not measured.
    double Ms(const char* mode, const char* side, const std::string& file) const {
        const auto found = times.find(BenchName(mode, side, file));
        return found == times.end() ? -1.0 : found->second;
    }
    std::map<std::string, double> times;
};

void AddPair(std::string& line, const std::string& key, double type2, double irrlicht, bool added) {
    if (type2 < 0 || irrlicht <= 0) return;
    char value[96];
    std::snprintf(value, sizeof value, " %s=%.2f", key.c_str(), type2 / irrlicht);
    line += value;
    if (!added) return;
    std::snprintf(value, sizeof value, " %s-added-ms=%.2f", key.c_str(), type2 - irrlicht);
    line += value;
}

// The table of ms per load and the summary line.
void PrintSummary(const CSummaryReporter& reporter, const std::vector<SMedia>& media) {
    std::printf("\nlevel.pk3: %d faces\n", bench::LevelFaceCount());
    std::printf("%-20s %-7s %10s %10s %7s %10s\n", "file (ms/load)", "mode", "type 2", "Irrlicht", "ratio",
                "added");
    for (const SMedia& m : media)
        for (const char* mode : kModes) {
            const double type2 = reporter.Ms(mode, "type2", m.name),
                         plain = reporter.Ms(mode, "irrlicht", m.name);
            if (type2 < 0 || plain <= 0) continue;
            std::printf("%-20s %-7s %10.3f %10.3f %7.2f %10.3f\n", m.name.c_str(), mode, type2, plain,
                        type2 / plain, type2 - plain);
        }
    std::string line = "media_load:";
    for (const char* mode : kModes) {
        const std::string m = mode;
        AddPair(line, "level-" + m, reporter.Ms(mode, "type2", "level.pk3"),
                reporter.Ms(mode, "irrlicht", "level.pk3"), false);
        AddPair(line, "md2-" + m, reporter.Ms(mode, "type2", "model.md2"),
                reporter.Ms(mode, "irrlicht", "model.md2"), true);
        if (m == "first") {
            const double type2 = reporter.Ms(mode, "type2", "small.obj"),
                         plain = reporter.Ms(mode, "irrlicht", "small.obj");
            AddPair(line, "small-first", type2, plain, true);
            if (type2 >= 0 && plain > 0) {
                char hundred[96];
                std::snprintf(hundred, sizeof hundred, " small-first-hundred-added-ms=%.1f",
                              100 * (type2 - plain));
                line += hundred;
            }
            AddPair(line, "big-obj-first", reporter.Ms(mode, "type2", "big.obj"),
                    reporter.Ms(mode, "irrlicht", "big.obj"), false);
            AddPair(line, "big-x-first", reporter.Ms(mode, "type2", "big.x"),
                    reporter.Ms(mode, "irrlicht", "big.x"), false);
        }
        double type2Sum = 0, plainSum = 0, maxAdded = -1e9;
        bool whole = true;
        for (const SMedia& model : media) {
            if (model.kind != EKind::kGameModel) continue;
            const double type2 = reporter.Ms(mode, "type2", model.name);
            const double plain = reporter.Ms(mode, "irrlicht", model.name);
            if (type2 < 0 || plain < 0) whole = false;
            type2Sum += type2;
            plainSum += plain;
            maxAdded = std::max(maxAdded, type2 - plain);
        }
        if (!whole || plainSum <= 0) continue;
        char value[128];
        std::snprintf(value, sizeof value, " models-%s=%.2f models-%s-max-added-ms=%.2f", mode,
                      type2Sum / plainSum, mode, maxAdded);
        line += value;
    }
    std::printf("%s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const bench::CDisplayHold hold;
    std::vector<SMedia> media;
    try {
        Root();
        media = AllMedia();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    for (const SMedia& m : media)
        for (const char* mode : kModes)
            for (ESide side : {ESide::kType2, ESide::kIrrlicht}) {
                if (FirstOnly(m) && std::string(mode) != "first") continue;
                const std::string name = BenchName(mode, kSideNames[static_cast<int>(side)], m.name);
                auto* run = std::string(mode) == "first"
                                ? benchmark::RegisterBenchmark(name.c_str(), FirstLoad, m, side)
                                : benchmark::RegisterBenchmark(name.c_str(), RepeatedLoad, m, side);
                run->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kMinSeconds);
                run->Repetitions(kRepetitions)->DisplayAggregatesOnly(true);
            }
    CSummaryReporter reporter;
    int status = 0;
    try {
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } catch (const kove::CKovException& e) {
        std::fprintf(stderr, "%s\n", e.BoxText().c_str());
        status = 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = 1;
    }
    Sides().Stop();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(Root(), ignored);
    if (status == 0) PrintSummary(reporter, media);
    return status;
}
