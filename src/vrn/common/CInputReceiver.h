// Keeps the state of every key and mouse button, the mouse position and the wheel,
// fed by the window's input events.
//
// A key goes up (0) -> hit (1) when it goes down, hit -> held (2) on the first
// KeyHit or KeyHeld, and back to up when it goes up. A key that goes up before its
// hit was asked about keeps the hit (3, released): the next KeyHit answers true once
// and the key is up again, so a press between two frames is not lost; KeyHeld
// answers false for it (the key is up) and leaves the hit. A new press makes it hit
// again. A released hit lasts until the next message pump (StartPump): one that
// nobody read in its frame is gone. The any-key state follows the same steps for all
// keys together: it is released once no key is down and the last press was not asked
// about. Key codes outside 0 to 255 are ignored: their events change nothing and
// their queries answer false.
#pragma once

#include "vrn/common/IEventReceiver.h"

namespace vrn {

class CInputReceiver : public IEventReceiver {
public:
    CInputReceiver() = default;

    // Window events are ignored. A null event raises "Invalid parameter".
    void OnEvent(const SEvent* event) override;

    // Called before each message pump: released hits that were not read are
    // forgotten (those keys, and the any-key state, are up).
    void StartPump();

    bool KeyHit(int key);
    bool KeyHeld(int key);
    bool AnyKeyHit();
    bool AnyKeyHeld();

    int GetMouseX() const { return mouseX_; }
    int GetMouseY() const { return mouseY_; }
    // Movement summed since the last read; the read sets it back to 0.
    int GetMouseMovementX();
    int GetMouseMovementY();
    // All wheel turns summed.
    float GetMouseWheel() const { return wheel_; }
    // Wheel turns summed since the last read; the read sets it back to 0.
    float GetMouseWheelMovement();

private:
    static constexpr int kKeyCount = 256;
    static constexpr int kUp = 0;
    static constexpr int kHit = 1;
    static constexpr int kHeld = 2;
    static constexpr int kReleased = 3;

    int keys_[kKeyCount] = {};
    int keysDown_ = 0;
    int anyKey_ = kUp;
    int mouseX_ = 0;
    int mouseY_ = 0;
    int movementX_ = 0;
    int movementY_ = 0;
    float wheel_ = 0.f;
    float wheelMovement_ = 0.f;
};

}  // namespace vrn
