// Paths and file tests. The program spells paths the system's way, with
// back-slashes (".\media", "maps\level1.txt", "media\models\"); NativePath is the
// one place they become native paths, and every file open or test goes through it.
#pragma once

#include <string>

namespace plat::os {

// The path with every back-slash turned into a slash; nothing else changes.
std::string NativePath(const std::string& path);

// True when the path names an existing file or folder.
bool FileExists(const std::string& path);

}  // namespace plat::os
