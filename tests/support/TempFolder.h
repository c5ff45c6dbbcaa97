// A temporary folder for tests, removed with everything in it at the end.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kove_test_XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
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
