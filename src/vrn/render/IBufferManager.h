// The buffer manager: vertex and index buffers by layout, group and caps.
// Owned by the render device: created by its start, deleted by its stop.
#pragma once

namespace vrn {

class IBufferManager {
 public:
  virtual ~IBufferManager() = default;
};

}  // namespace vrn
