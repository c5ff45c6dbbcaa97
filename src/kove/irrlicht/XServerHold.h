// A connection to the X server of DISPLAY, held for the object's life and used for
// nothing else.
//
// An X server whose last client leaves resets itself (Xvfb does unless started with
// -noreset), and a connection made while it resets is dropped: XOpenDisplay fails.
// Irrlicht opens a connection for each device it tries and closes it again when the
// driver fails; with one held, such a close never leaves the server without clients.
// Holds nothing where no display can be opened.
#pragma once

namespace kove {

class XServerHold {
public:
    XServerHold();
    ~XServerHold();
    XServerHold(const XServerHold&) = delete;
    XServerHold& operator=(const XServerHold&) = delete;

private:
    void* display_;
};

}  // namespace kove
