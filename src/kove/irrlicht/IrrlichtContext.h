#pragma once
// Irrlicht's OpenGL driver makes its context current once, when its device starts, and
// then assumes it stays current. An engine of type 0 in the same program makes its own
// context current whenever it draws, creates or releases anything, so before Irrlicht
// does any of that its own context has to be made current again. Every change of the
// current context made past SDL (a device started or dropped, a switch here) is told to
// the platform layer, whose GL devices otherwise trust SDL's record of it.

#include <irrlicht.h>

namespace kove {

// Remembers the context of an OpenGL driver, with the drawable its device draws to; call
// it while they are current, just after the device started. Nothing for other drivers.
void RememberDriverContext(irr::video::IVideoDriver* driver);

// Makes the remembered context of the driver current on this thread unless it is already.
// Nothing for a driver not remembered.
void UseDriverContext(irr::video::IVideoDriver* driver);

// Before the driver's device goes (and takes its context with it).
void ForgetDriverContext(irr::video::IVideoDriver* driver);

// After Irrlicht may have changed the current context itself: a device was started
// (or tried and failed) or dropped.
void NoteDeviceChangedContext();

}  // namespace kove
