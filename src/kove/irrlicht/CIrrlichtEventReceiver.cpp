/*
 * Each Irrlicht event is sorted by type. Log lines go to log_ while collecting; key events and the
 * left, right and middle mouse buttons go through KeyDown and KeyUp into keyStates; cursor moves
 * go through MouseMoved; wheel steps are added to two totals. The query methods move a key's state
 * on as it is read, and StartPump clears releases that nobody read. An error found during event
 * handling is stored in pendingError_ and raised later by TakePendingError.
 */
#include "kove/irrlicht/CIrrlichtEventReceiver.h"

#include <cstring>
#include <type_traits>

namespace kove {

namespace {

const char* const kSourceFile = "3dengine\\irrlichtinput";

// Bounds every keyStates index: -1 and 256 are rejected, 0 and 255 are accepted.
bool ValidKey(int key) {
    return key >= 0 && key < CIrrlichtEventReceiver::kNumKeys;
}

}  // namespace

void CIrrlichtEventReceiver::Initialise(irr::gui::ICursorControl* control) {
    cursorControl = control;
    keyStates.fill(0);
    mouseX = 0;
    mouseY = 0;
    // Without a cursor control the position stays at (0, 0) until the first move event arrives.
    if (cursorControl) {
        const irr::core::position2d<irr::s32> position = cursorControl->getPosition();
        mouseX = position.X;
        mouseY = position.Y;
    }
    mouseMovementX = 0;
    mouseMovementY = 0;
    mouseCaptured = false;
    mouseWheel = 0.0f;
    mouseWheelMovement = 0.0f;
    // An error stored before reinitialising is dropped, so it is never raised afterwards.
    pendingError_.reset();
}

void CIrrlichtEventReceiver::CollectLog() {
    // Lines from an earlier collection are cleared first, so a failed start reports only its own
    // lines.
    log_.clear();
    collectingLog_ = true;
}

std::string CIrrlichtEventReceiver::TakeLog() {
    collectingLog_ = false;
    std::string log;
    // The swap hands the text out and leaves log_ empty in one step.
    log.swap(log_);
    return log;
}

bool CIrrlichtEventReceiver::OnEvent(const irr::SEvent& event) {
    if (event.EventType == irr::EET_LOG_TEXT_EVENT) {
        // Returning false lets Irrlicht handle the line itself; true consumes the line.
        if (!collectingLog_) return false;
        if (event.LogEvent.Text) log_ += event.LogEvent.Text;
        log_ += '\n';
        return true;
    }
    if (event.EventType == irr::EET_KEY_INPUT_EVENT) {
        // Read as its bytes: a code beyond Irrlicht's own list is no valid EKEY_CODE.
        std::underlying_type_t<irr::EKEY_CODE> key = 0;
        std::memcpy(&key, &event.KeyInput.Key, sizeof key);
        // KeyDown and KeyUp drop any code outside 0 to 255.
        if (event.KeyInput.PressedDown)
            KeyDown(static_cast<int>(key));
        else
            KeyUp(static_cast<int>(key));
        return false;
    }
    if (event.EventType != irr::EET_MOUSE_INPUT_EVENT) return false;
    switch (event.MouseInput.Event) {
    case irr::EMIE_LMOUSE_PRESSED_DOWN:
        KeyDown(1);
        break;
    case irr::EMIE_RMOUSE_PRESSED_DOWN:
        KeyDown(2);
        break;
    case irr::EMIE_MMOUSE_PRESSED_DOWN:
        KeyDown(4);
        break;
    case irr::EMIE_LMOUSE_LEFT_UP:
        KeyUp(1);
        break;
    case irr::EMIE_RMOUSE_LEFT_UP:
        KeyUp(2);
        break;
    case irr::EMIE_MMOUSE_LEFT_UP:
        KeyUp(4);
        break;
    case irr::EMIE_MOUSE_MOVED:
        MouseMoved(event.MouseInput.X, event.MouseInput.Y);
        break;
    case irr::EMIE_MOUSE_WHEEL:
        // Both totals add the same step; within this receiver only Initialise sets them back to 0.
        mouseWheel += event.MouseInput.Wheel;
        mouseWheelMovement += event.MouseInput.Wheel;
        break;
    default:
        break;
    }
    return false;
}

void CIrrlichtEventReceiver::TakePendingError() {
    if (!pendingError_) return;
    // The error is copied before reset destroys the stored one, so the receiver holds no error
    // once the throw happens.
    const CKovException error = *pendingError_;
    pendingError_.reset();
    throw error;
}

void CIrrlichtEventReceiver::StartPump() {
    // Hit keys stay hit, so a press that arrived during the pump is still reported.
    for (int& state : keyStates) {
        if (state == kReleased) state = kUp;
    }
}

bool CIrrlichtEventReceiver::KeyHit(int key) {
    if (!ValidKey(key)) return false;
    // Example: a key pressed and released between two reads is kReleased; the first KeyHit returns
    // true and sets it up, and a second KeyHit returns false.
    if (keyStates[key] == kHit) {
        keyStates[key] = kHeld;
        return true;
    }
    if (keyStates[key] == kReleased) {
        keyStates[key] = kUp;
        return true;
    }
    return false;
}

bool CIrrlichtEventReceiver::KeyHeld(int key) {
    // Reading a hit key as held makes it held, so a later KeyHit on it returns false.
    if (!ValidKey(key) || keyStates[key] == kUp || keyStates[key] == kReleased) return false;
    keyStates[key] = kHeld;
    return true;
}

int CIrrlichtEventReceiver::KeyState(int key) const {
    return ValidKey(key) ? keyStates[key] : 0;
}

void CIrrlichtEventReceiver::KeyDown(int key) {
    if (!ValidKey(key)) return;
    // Example: press, release, press before any read goes kHit, kReleased, kHit, and the key is
    // reported once. An auto-repeat down on a hit or held key makes it held.
    keyStates[key] = keyStates[key] == kUp || keyStates[key] == kReleased ? kHit : kHeld;
}

void CIrrlichtEventReceiver::KeyUp(int key) {
    // A hit not yet reported outlives the release.
    if (ValidKey(key)) keyStates[key] = keyStates[key] == kHit ? kReleased : kUp;
}

void CIrrlichtEventReceiver::MouseMoved(int x, int y) {
    // The deltas are taken from the last stored point, before that point is updated.
    const int dx = x - mouseX;
    const int dy = y - mouseY;
    mouseMovementX += dx;
    mouseMovementY += dy;
    if (!mouseCaptured) {
        mouseX = x;
        mouseY = y;
        return;
    }
    // While captured, the stored point stays fixed. Example: stored (100,100), a move to (103,98)
    // adds +3 and -2 to the movement and puts the cursor back at (100,100). A move of zero needs
    // no warp.
    if (dx == 0 && dy == 0) return;
    if (!cursorControl) {
        // Kept for the caller of the message pump; nothing may leave an Irrlicht frame.
        if (!pendingError_)
            pendingError_.emplace("Attempt to capture mouse without initialising event receiver", kSourceFile,
                                  __LINE__);
        return;
    }
    cursorControl->setPosition(static_cast<irr::s32>(mouseX), static_cast<irr::s32>(mouseY));
}

}  // namespace kove
