// The plain-int enumerations of the engine interface. Every value crosses the
// interface as an int.
#pragma once

namespace kove {

// Back-end chosen by New3DEngine.
enum EEngineType : int {
    kVRN = 0,        // the Kov-Vantro renderer
    kVRNLegacy = 1,  // the Kov-Vantro renderer with legacy scene-node rules
    kIrrlicht = 2,   // the Irrlicht engine
};

enum ECameraType : int {
    kManual = 0,  // moved only by the program
    kFPS = 1,     // first-person: arrow keys move it and the mouse turns it inside DrawScene
    kOrbit = 2,   // orbits its target (Irrlicht back-end only; the Vantro back-end treats it as manual)
};

// Which point of a text lies at the x given to IFont::Draw.
enum EHorizontalAlignment : int { kLeft = 0, kCentre = 1, kRight = 2 };
// Which point of a text lies at the y given to IFont::Draw.
enum EVerticalAlignment : int { kTop = 0, kMiddle = 1, kBottom = 2 };

// Keys are Windows virtual-key codes 0 to 255; the mouse buttons are keys too.
enum EKeyCode : int {
    kMouseLButton = 1,
    kMouseRButton = 2,
    kMouseMButton = 4,
    kKeyEnter = 13,
    kKeyEscape = 27,
    kKeySpace = 32,
    kKeyLeft = 37,
    kKeyUp = 38,
    kKeyRight = 39,
    kKeyDown = 40,
    kKeyA = 65,
    kKeyD = 68,
    kKeyP = 80,
    kKeyS = 83,
    kKeyW = 87,
    kKeyF1 = 112,
    kKeyF3 = 114,
};

}  // namespace kove
