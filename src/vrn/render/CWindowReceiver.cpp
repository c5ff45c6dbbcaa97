/*
 * Resets the render device when a window event of category 0 and type 0 or 1 reports a non-zero
 * size that differs from the back buffer.
 */
#include "vrn/render/CWindowReceiver.h"

#include "vrn/common/CFatalException.h"
#include "vrn/render/IRenderDevice.h"

namespace vrn {

void CWindowReceiver::OnEvent(const SEvent* event) {
    VRN_TRY
        if (!event || !device_) return;
        if (event->category != 0 || (event->type != 0 && event->type != 1)) return;
        // The new size arrives in the event's key and x fields.
        const int width = event->key;
        const int height = event->x;
        if (width == 0 || height == 0) return;  // minimised
        // A size equal to the back buffer's returns early, so repeated notices cause no reset.
        if (static_cast<unsigned>(width) == device_->GetBackBufferWidth() &&
            static_cast<unsigned>(height) == device_->GetBackBufferHeight())
            return;
        // A resize that arrives before the device has started is ignored.
        if (device_->IsDeviceStarted()) device_->Reset(kKeepValue, kKeepValue, kKeepValue);
    VRN_CATCH("vrn::CWindowReceiver::OnEvent")
}

}  // namespace vrn
