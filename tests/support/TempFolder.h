// A temporary folder for tests, removed with everything in it at the end: at the end of
// its scope, or at the exit of the process that made it when the process ends by exit()
// within that scope (as a death test's child that runs the test again does), so no run
// leaves one behind.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tempfolder {

// The folders alive, each with the process that made it. Never destroyed: exit handlers
// use it after the program's static objects are gone.
struct SLiveFolders {
    std::mutex mutex;
    std::vector<std::pair<std::string, pid_t>> folders;
};

inline SLiveFolders& LiveFolders() {
    static auto* live = new SLiveFolders;
    return *live;
}

// At exit: the folders this process made and still holds. A child forked without exec
// leaves its parent's alone.
inline void RemoveLeftFolders() {
    SLiveFolders& live = LiveFolders();
    const std::lock_guard<std::mutex> lock(live.mutex);
    for (const auto& [path, maker] : live.folders) {
        std::error_code ignored;
        if (maker == getpid()) std::filesystem::remove_all(path, ignored);
    }
    live.folders.clear();
}

inline void Hold(const std::string& path) {
    static const bool removedAtExit = std::atexit(&RemoveLeftFolders) == 0;
    (void)removedAtExit;
    SLiveFolders& live = LiveFolders();
    const std::lock_guard<std::mutex> lock(live.mutex);
    live.folders.emplace_back(path, getpid());
}

inline void Release(const std::string& path) {
    SLiveFolders& live = LiveFolders();
    const std::lock_guard<std::mutex> lock(live.mutex);
    live.folders.erase(std::remove_if(live.folders.begin(), live.folders.end(),
                                      [&](const auto& entry) { return entry.first == path; }),
                       live.folders.end());
}

}  // namespace tempfolder

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kove_test_XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
        tempfolder::Hold(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        tempfolder::Release(path_);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder's native path.
    const std::string& Path() const { return path_; }
    // The native path of a file below the folder, given with '/' separators.
    std::string Path(const std::string& relative) const {
        return (std::filesystem::path(path_) / relative).string();
    }
    // The folder as the renderer's and the engine's callers write paths, with back-slashes.
    std::string SystemPath() const {
        std::string p = path_;
        for (char& c : p)
            if (c == '/') c = '\\';
        return p;
    }

    // Writes a file (its folders too) at a path below the folder given with '/' separators.
    void Write(const std::string& relative, const std::string& bytes = "x") const {
        const auto full = std::filesystem::path(path_) / relative;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full, std::ios::binary) << bytes;
    }

private:
    std::string path_;
};

// Runs a scope inside another working folder.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& path) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~WorkingFolder() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};
