// Turns Irrlicht's input events into the engine's key and mouse states.
//
// Key codes are the Windows virtual-key codes (Irrlicht's own); the left, right and
// middle mouse buttons are keys 1, 2 and 4. A key is 0 up, 1 hit (went down, not yet
// reported), 2 held, or 3 released (went down and up, not yet reported): a press
// between two frames is reported once by KeyHit although the key is up again, as
// long as it is read before the next message pump (StartPump forgets it).
// A second key-down (auto-repeat) makes a hit key held. Codes outside 0 to 255 are
// ignored.
//
// OnEvent runs inside Irrlicht's message pump, which was built without exceptions:
// it never throws. An error it meets is kept and raised by TakePendingError once the
// pump has returned.
//
// Irrlicht's log: while a device starts, its log lines reach OnEvent too. Between
// CollectLog and TakeLog they are kept here (and not printed), so a failed start can
// say why in Irrlicht's own words; at other times they are left to Irrlicht.
#pragma once

#include <irrlicht.h>

#include <array>
#include <optional>
#include <string>

#include "kove/CKovException.h"

namespace kove {

class CIrrlichtEventReceiver : public irr::IEventReceiver {
public:
    static constexpr int kNumKeys = 256;

    CIrrlichtEventReceiver() = default;

    // Stores the cursor control and resets every state: keys up, the mouse position
    // read from the cursor, movements and wheel 0, mouse not captured.
    void Initialise(irr::gui::ICursorControl* cursorControl);

    // Updates the states; false, so Irrlicht handles every event too, except a log line
    // that is being collected.
    bool OnEvent(const irr::SEvent& event) override;

    // Starts keeping Irrlicht's log lines, each ending in a newline.
    void CollectLog();
    // The lines kept since CollectLog; keeps none from now on.
    std::string TakeLog();

    // Raises the error an event met (and forgets it); nothing when there is none.
    void TakePendingError();

    // Called before each message pump: released keys that were not read are up.
    void StartPump();

    // Key queries with the engine's rules: KeyHit answers true for a hit or released
    // key, KeyHeld for a hit or held one; both turn a hit key into held, and KeyHit a
    // released key into up.
    bool KeyHit(int key);
    bool KeyHeld(int key);
    // The state of a key (0 for a code out of range).
    int KeyState(int key) const;

    irr::gui::ICursorControl* cursorControl = nullptr;
    std::array<int, kNumKeys> keyStates{};
    int mouseX = 0;
    int mouseY = 0;
    int mouseMovementX = 0;
    int mouseMovementY = 0;
    bool mouseCaptured = false;
    float mouseWheel = 0.0f;
    float mouseWheelMovement = 0.0f;

private:
    static constexpr int kUp = 0;
    static constexpr int kHit = 1;
    static constexpr int kHeld = 2;
    static constexpr int kReleased = 3;

    void KeyDown(int key);
    void KeyUp(int key);
    void MouseMoved(int x, int y);

    std::optional<CKovException> pendingError_;
    bool collectingLog_ = false;
    std::string log_;
};

}  // namespace kove
