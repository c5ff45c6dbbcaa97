// Receives the window's events for the render device: when the client area
// changes size, the device is reset so that the back buffer follows it.
#pragma once

#include "vrn/common/IEventReceiver.h"

namespace vrn {

class IRenderDevice;

class CWindowReceiver : public IEventReceiver {
public:
    explicit CWindowReceiver(IRenderDevice* device) : device_(device) {}
    void OnEvent(const SEvent* event) override;

private:
    IRenderDevice* device_;  // not owned
};

}  // namespace vrn
