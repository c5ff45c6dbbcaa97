// The file test.
#pragma once

#include <string>

namespace vrn {

// True when the path (spelt the system's way, with back-slashes) names an existing
// file or folder.
bool FileExists(const std::string& path);

}  // namespace vrn
