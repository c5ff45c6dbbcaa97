// Something that takes the window's events.
#pragma once

#include "vrn/common/SEvent.h"

namespace vrn {

class IEventReceiver {
public:
    virtual ~IEventReceiver() = default;
    virtual void OnEvent(const SEvent* event) = 0;
};

}  // namespace vrn
