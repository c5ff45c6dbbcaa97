/*
 * Opens the default display when built and closes it, if it opened, when destroyed.
 */
#include "kove/irrlicht/XServerHold.h"

#include <X11/Xlib.h>

namespace kove {

XServerHold::XServerHold() : display_(XOpenDisplay(nullptr)) {}

XServerHold::~XServerHold() {
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

}  // namespace kove
