// What the engine-side tests share: a Direct3D render device on the null graphics
// adapter behind a scripted window, a settable timer, and the media files of
// MediaFiles.h.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "MediaFiles.h"
#include "plat/gfx/NullAdapter.h"
#include "vrn/common/CInputReceiver.h"
#include "vrn/common/IOSTimer.h"
#include "vrn/common/IOSWindow.h"
#include "vrn/common/SEvent.h"
#include "vrn/render/dx/CRenderDeviceDX.h"
#include "vrn/render/dx/IWindowPlacement.h"

namespace kove::enginetest {

// A window that exists only as far as the engine can tell: a handle, a client size,
// a message pump that answers as told, and a journal of cursor moves.
class ScriptedWindow : public vrn::IOSWindow {
public:
    ScriptedWindow(int width, int height, vrn::CInputReceiver* input)
        : width(width), height(height), input(input) {}

    const vrn::NativeWindowHandle* GetWindowHandle() const override { return closed ? nullptr : &handle; }
    int GetWidth() const override { return width; }
    int GetHeight() const override { return height; }
    void SetCaption(const std::string& text) override { caption = text; }
    void Show() override { shown = true; }
    void Display() override { shown = true; }
    bool IsActive() const override { return true; }
    void StartMouseCapture() override { captured = true; }
    void StopMouseCapture() override { captured = false; }
    void GetMousePosition(int* x, int* y) const override { *x = *y = 0; }
    void SetMousePosition(int x, int y) override {
        cursorSets.push_back({x, y});
        if (input) {
            vrn::SEvent e{vrn::kInputEvent, vrn::kEventMouseSet, 0, x, y, 0.0f};
            input->OnEvent(&e);
        }
    }
    bool ProcessMessages() override { return !closed; }
    void Close() override { closed = true; }

    // Input as the window's pump would hand it over.
    void Key(int key, bool down) {
        vrn::SEvent e{vrn::kInputEvent, down ? vrn::kEventKeyDown : vrn::kEventKeyUp, key, 0, 0, 0.0f};
        input->OnEvent(&e);
    }
    void MouseMove(int x, int y) {
        vrn::SEvent e{vrn::kInputEvent, vrn::kEventMouseMove, 0, x, y, 0.0f};
        input->OnEvent(&e);
    }

    vrn::NativeWindowHandle handle = this;
    int width;
    int height;
    vrn::CInputReceiver* input;
    std::string caption;
    bool shown = false;
    bool captured = false;
    bool closed = false;
    std::vector<std::pair<int, int>> cursorSets;
};

// Window placement for the device: every handle is a live top-level window with the
// given client size.
class ScriptedPlacement : public vrn::IWindowPlacement {
public:
    int clientWidth = 640;
    int clientHeight = 480;

    bool IsWindow(vrn::NativeWindowHandle) override { return true; }
    bool IsTopLevel(vrn::NativeWindowHandle) override { return true; }
    bool IsIconic(vrn::NativeWindowHandle) override { return false; }
    void ShowWindow(vrn::NativeWindowHandle, EShow) override {}
    vrn::SWindowRect GetClientRect(vrn::NativeWindowHandle) override {
        return {0, 0, clientWidth, clientHeight};
    }
    vrn::SWindowRect GetWindowRect(vrn::NativeWindowHandle) override {
        return {100, 100, 100 + clientWidth, 100 + clientHeight};
    }
    void MoveWindow(vrn::NativeWindowHandle, int, int, int, int) override {}
    void SetWindowPosNotTopmost(vrn::NativeWindowHandle, int, int, int, int) override {}
};

// A timer whose time the test sets.
class SettableTimer : public vrn::IOSTimer {
public:
    explicit SettableTimer(const float* now) : now_(now) {}
    void Start() override {}
    void Stop() override {}
    void Reset() override { lap_ = *now_; }
    float GetFrequency() override { return 1.0f; }
    float GetTime() override { return *now_; }
    float GetLapTime() override {
        const float lap = *now_ - lap_;
        lap_ = *now_;
        return lap;
    }

private:
    const float* now_;
    float lap_ = 0.0f;
};

// A Direct3D render device on a fresh null adapter.
inline vrn::CRenderDeviceDX* NullRenderDevice(const std::shared_ptr<plat::gfx::NullScript>& script,
                                              vrn::IWindowPlacement* placement) {
    return new vrn::CRenderDeviceDX("", plat::gfx::CreateNullAdapter(script), placement);
}

}  // namespace kove::enginetest
