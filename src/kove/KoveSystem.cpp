#include "kove/KoveSystem.h"

#include "plat/os/Console.h"
#include "plat/os/FileSystem.h"

namespace kove {

std::string NativePath(const std::string& path) {
    return plat::os::NativePath(path);
}

bool ConsoleKeyHit() {
    return plat::os::ConsoleKeyHit();
}

}  // namespace kove
