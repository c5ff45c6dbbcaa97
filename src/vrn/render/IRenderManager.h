// The render manager: render processes and the buckets a frame is drawn from.
// Owned by the render device: created by its start, deleted by its stop.
#pragma once

namespace vrn {

class IRenderManager {
public:
    virtual ~IRenderManager() = default;
};

}  // namespace vrn
