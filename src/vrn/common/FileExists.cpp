/*
 * Hands the path unchanged to the platform's file test.
 */
#include "vrn/common/FileExists.h"

#include "plat/os/FileSystem.h"

namespace vrn {

bool FileExists(const std::string& path) {
    return plat::os::FileExists(path);
}

}  // namespace vrn
