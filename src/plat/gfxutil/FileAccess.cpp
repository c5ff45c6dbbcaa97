/*
 * Turns each backslash into a forward slash and leaves every other character unchanged.
 */
#include "plat/gfxutil/FileAccess.h"

namespace plat::gfxutil {

std::string OpenablePath(const std::string& path) {
  std::string out = path;
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace plat::gfxutil
