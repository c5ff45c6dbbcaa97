// Where this layer turns the system's path spelling into a path it can open.
#pragma once

#include <string>

namespace plat::gfxutil {

// The path as the file system takes it.
std::string OpenablePath(const std::string& path);

}  // namespace plat::gfxutil
