// What a test does to a program's window as another client of the X server: reads
// the window's name, sends it what a window manager sends. Include it after the other
// headers: Xlib's macros (None, Bool, Status) would clash with them.
#pragma once

#include <cstdio>
#include <string>

#include <X11/Xlib.h>

// Xlib's own error handler ends the test program at the first error. Windows of another
// program come and go while a test looks at them (a window destroyed between listing it
// and reading its properties answers BadWindow): such a request answers nothing, which
// the test's own checks see; other errors are printed and the test goes on to fail on
// what it checks. Set once for the whole program.
inline int TolerateVanishedWindows(Display*, XErrorEvent* error) {
    if (error->error_code != BadWindow)
        std::fprintf(stderr, "X error %d of request %d\n", error->error_code, error->request_code);
    return 0;
}

// The name (caption) of a window; empty when it has none.
inline std::string WindowName(Display* display, Window window) {
    char* name = nullptr;
    std::string text;
    if (XFetchName(display, window, &name) && name != nullptr) {
        text = name;
        XFree(name);
    }
    return text;
}

// What a window manager sends for its close button or Alt+F4: the WM_DELETE_WINDOW
// request of the WM_PROTOCOLS client message. Returns once the server has it.
inline void SendCloseRequest(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}
