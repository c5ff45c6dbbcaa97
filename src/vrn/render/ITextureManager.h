// The texture manager: textures on texture surfaces, fonts and sprites.
// Owned by the render device: created by its start, deleted by its stop.
#pragma once

namespace vrn {

class ITextureManager {
 public:
  virtual ~ITextureManager() = default;
};

}  // namespace vrn
