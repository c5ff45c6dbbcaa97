/*
 * Starts a CIrrlichtEngine on Irrlicht's null driver and posts key events straight to its device,
 * so tests can drive input without a display.
 */
#include "IrrlichtTestEngine.h"

#include <irrlicht.h>

#include "kove/irrlicht/CIrrlichtEngine.h"

namespace kove::test {

I3DEngine* NewNullIrrlichtEngine(int width, int height) {
    auto* engine = new CIrrlichtEngine();
    engine->StartWithDrivers({irr::video::EDT_NULL}, width, height);
    return engine;
}

void PostIrrlichtKey(I3DEngine* engine, int key, bool down) {
    irr::SEvent event;
    event.EventType = irr::EET_KEY_INPUT_EVENT;
    event.KeyInput.Char = 0;
    event.KeyInput.Key = static_cast<irr::EKEY_CODE>(key);
    event.KeyInput.PressedDown = down;
    event.KeyInput.Shift = false;
    event.KeyInput.Control = false;
    // The cast holds only for engines made by NewNullIrrlichtEngine; Char, Shift and Control are
    // cleared, so handlers see just the key code and whether it is down.
    static_cast<CIrrlichtEngine*>(engine)->Device()->postEventFromUser(event);
}

}  // namespace kove::test
