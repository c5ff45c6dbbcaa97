/*
 * Tracks the state of each key, the any-key state, the mouse position with its summed movement,
 * and the wheel, all fed by OnEvent. Queries are not read-only: KeyHit, KeyHeld and their any-key
 * forms move a hit to held or a released hit to up, so each press answers KeyHit true only once.
 * StartPump must run before each message pump to drop released hits nobody read. Mouse and wheel
 * movement add up until their getters read and reset them.
 */
#include "vrn/common/CInputReceiver.h"

#include "vrn/common/CFatalException.h"

namespace vrn {

void CInputReceiver::OnEvent(const SEvent* event) {
    VRN_TRY
        if (event == nullptr) VRN_RAISE("Invalid parameter");
        if (event->category != kInputEvent) return;

        const int key = event->key;
        // Out-of-range codes still reach the switch, because mouse and wheel events carry no key;
        // only the key cases test keyInRange.
        const bool keyInRange = key >= 0 && key < kKeyCount;
        switch (event->type) {
        case kEventKeyDown:
            // A key already down (auto-repeat) changes nothing.
            if (keyInRange && (keys_[key] == kUp || keys_[key] == kReleased)) {
                keys_[key] = kHit;
                // keysDown_ counts keys in hit or held. It rises only on a move out of up or
                // released and falls only on a move out of hit or held, so auto-repeat never
                // inflates it.
                ++keysDown_;
                anyKey_ = kHit;
            }
            break;
        case kEventKeyUp:
            if (keyInRange && (keys_[key] == kHit || keys_[key] == kHeld)) {
                // A hit not yet asked about outlives the release.
                keys_[key] = keys_[key] == kHit ? kReleased : kUp;
                // The any-key state drops only when the last key goes up. For example, with A and
                // B down, releasing A leaves keysDown_ at 1 and anyKey_ unchanged.
                if (--keysDown_ == 0) anyKey_ = anyKey_ == kHit ? kReleased : kUp;
            }
            break;
        case kEventMouseMove:
            // Moves from 10 to 15 and then to 12 add 5 and then -3, so the next read returns 2.
            movementX_ += event->x - mouseX_;
            movementY_ += event->y - mouseY_;
            mouseX_ = event->x;
            mouseY_ = event->y;
            break;
        case kEventMouseSet:
            // A set moves the position without adding movement, so a warp of the cursor is not
            // counted as motion.
            mouseX_ = event->x;
            mouseY_ = event->y;
            break;
        case kEventWheel:
            wheel_ += event->wheel;
            wheelMovement_ += event->wheel;
            break;
        default:
            break;
        }
    VRN_CATCH("vrn::CInputReceiver::OnEvent")
}

void CInputReceiver::StartPump() {
    for (int& state : keys_) {
        if (state == kReleased) state = kUp;
    }
    if (anyKey_ == kReleased) anyKey_ = kUp;
}

bool CInputReceiver::KeyHit(int key) {
    if (key < 0 || key >= kKeyCount) return false;
    if (keys_[key] == kHit) {
        keys_[key] = kHeld;
        anyKey_ = kHeld;
        return true;
    }
    if (keys_[key] == kReleased) {
        keys_[key] = kUp;
        // With A pressed and released unread while B is still down, keysDown_ is 1, so the any-key
        // state becomes held rather than up.
        anyKey_ = keysDown_ > 0 ? kHeld : kUp;
        return true;
    }
    return false;
}

bool CInputReceiver::KeyHeld(int key) {
    if (key < 0 || key >= kKeyCount || keys_[key] == kUp || keys_[key] == kReleased) return false;
    // A hit becomes held here too, so a later KeyHit for the same press answers false.
    keys_[key] = kHeld;
    anyKey_ = kHeld;
    return true;
}

bool CInputReceiver::AnyKeyHit() {
    // KeyHit and KeyHeld also consume this shared state, so after KeyHit(k) answers true,
    // AnyKeyHit for the same press answers false.
    if (anyKey_ == kHit) {
        anyKey_ = kHeld;
        return true;
    }
    if (anyKey_ == kReleased) {
        anyKey_ = kUp;
        return true;
    }
    return false;
}

bool CInputReceiver::AnyKeyHeld() {
    if (anyKey_ == kUp || anyKey_ == kReleased) return false;
    anyKey_ = kHeld;
    return true;
}

int CInputReceiver::GetMouseMovementX() {
    const int movement = movementX_;
    movementX_ = 0;
    return movement;
}

int CInputReceiver::GetMouseMovementY() {
    const int movement = movementY_;
    movementY_ = 0;
    return movement;
}

float CInputReceiver::GetMouseWheelMovement() {
    const float movement = wheelMovement_;
    wheelMovement_ = 0.f;
    return movement;
}

}  // namespace vrn
