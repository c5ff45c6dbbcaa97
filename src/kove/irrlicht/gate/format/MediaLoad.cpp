/*
 * Gives the name under which a Quake 3 archive's level is loaded.
 */
#include "kove/irrlicht/gate/format/MediaLoad.h"

namespace kove {

std::string LevelNameOf(const std::string& nativePath) {
    const std::string::size_type slash = nativePath.find_last_of('/');
    const std::string::size_type baseStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string::size_type dot = nativePath.find_last_of('.');
    // A last dot before the base name lies in a folder name. So "a.b/x" has no extension, and
    // "/m/q3dm1.pk3" gives "/m/q3dm1.bsp".
    if (dot == std::string::npos || dot < baseStart ||
        nativePath.compare(dot, std::string::npos, ".pk3") != 0)
        return std::string();
    return nativePath.substr(0, dot) + ".bsp";
}

}  // namespace kove
