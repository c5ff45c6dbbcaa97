#include "vrn/common/CInputReceiver.h"

#include "vrn/common/CFatalException.h"

namespace vrn {

void CInputReceiver::OnEvent(const SEvent* event) {
    VRN_TRY
        if (event == nullptr) VRN_RAISE("Invalid parameter");
        if (event->category != kInputEvent) return;

        const int key = event->key;
        const bool keyInRange = key >= 0 && key < kKeyCount;
        switch (event->type) {
        case kEventKeyDown:
            // A key already down (auto-repeat) changes nothing.
            if (keyInRange && m_keys[key] == kUp) {
                m_keys[key] = kHit;
                ++m_keysDown;
                m_anyKey = kHit;
            }
            break;
        case kEventKeyUp:
            if (keyInRange && m_keys[key] != kUp) {
                m_keys[key] = kUp;
                if (--m_keysDown == 0) m_anyKey = kUp;
            }
            break;
        case kEventMouseMove:
            m_movementX += event->x - m_mouseX;
            m_movementY += event->y - m_mouseY;
            m_mouseX = event->x;
            m_mouseY = event->y;
            break;
        case kEventMouseSet:
            m_mouseX = event->x;
            m_mouseY = event->y;
            break;
        case kEventWheel:
            m_wheel += event->wheel;
            m_wheelMovement += event->wheel;
            break;
        default:
            break;
        }
    VRN_CATCH("vrn::CInputReceiver::OnEvent")
}

bool CInputReceiver::KeyHit(int key) {
    if (key < 0 || key >= kKeyCount || m_keys[key] != kHit) return false;
    m_keys[key] = kHeld;
    m_anyKey = kHeld;
    return true;
}

bool CInputReceiver::KeyHeld(int key) {
    if (key < 0 || key >= kKeyCount || m_keys[key] == kUp) return false;
    m_keys[key] = kHeld;
    m_anyKey = kHeld;
    return true;
}

bool CInputReceiver::AnyKeyHit() {
    if (m_anyKey != kHit) return false;
    m_anyKey = kHeld;
    return true;
}

bool CInputReceiver::AnyKeyHeld() {
    if (m_anyKey == kUp) return false;
    m_anyKey = kHeld;
    return true;
}

int CInputReceiver::GetMouseMovementX() {
    const int movement = m_movementX;
    m_movementX = 0;
    return movement;
}

int CInputReceiver::GetMouseMovementY() {
    const int movement = m_movementY;
    m_movementY = 0;
    return movement;
}

float CInputReceiver::GetMouseWheelMovement() {
    const float movement = m_wheelMovement;
    m_wheelMovement = 0.f;
    return movement;
}

}  // namespace vrn
