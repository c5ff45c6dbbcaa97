#include "plat/os/FileSystem.h"

#include <sys/stat.h>

#include <algorithm>

namespace plat::os {

std::string NativePath(const std::string& path) {
    std::string native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

bool FileExists(const std::string& path) {
    if (path.empty()) return false;
    struct stat info {};
    return stat(NativePath(path).c_str(), &info) == 0;
}

}  // namespace plat::os
