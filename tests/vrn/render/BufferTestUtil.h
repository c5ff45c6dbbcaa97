// What the buffer tests share: a null graphics device (CPU memory, a record of
// the calls made, scripted failures), layouts and a raise catcher.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include <vector>

#include "plat/gfx/NullAdapter.h"
#include "vrn/common/CFatalException.h"
#include "vrn/render/SMeshDataType.h"

using Layout = std::vector<vrn::SMeshDataType>;

// 12 bytes: position.
inline const Layout kPos = {{vrn::kTypeFloat3, vrn::kUsagePosition}};
// 16 bytes: position and colour.
inline const Layout kPosCol = {{vrn::kTypeFloat3, vrn::kUsagePosition},
                               {vrn::kTypeColour, vrn::kUsageDiffuse}};
// 16 bytes too: two texture coordinate pairs.
inline const Layout kTex2 = {{vrn::kTypeFloat2, vrn::kUsageTexCoord},
                             {vrn::kTypeFloat2, vrn::kUsageTexCoord2}};
// 24 bytes: position and normal.
inline const Layout kPosNormal = {{vrn::kTypeFloat3, vrn::kUsagePosition},
                                  {vrn::kTypeFloat3, vrn::kUsageNormal}};
// 13 bytes: not a whole number of 4-byte words.
inline const Layout kOdd = {{vrn::kTypeFloat3, vrn::kUsagePosition}, {vrn::kTypeUByte1, vrn::kUsageUnused}};
inline const Layout kIndex16 = {{vrn::kTypeUShort1, vrn::kUsageIndex}};
inline const Layout kIndex32 = {{vrn::kTypeUInt, vrn::kUsageIndex}};

// The message of the renderer exception f raises, or "(nothing raised)".
template <class F>
std::string RaisedMessage(F&& f) {
    try {
        f();
    } catch (const vrn::CFatalException& e) {
        return e.GetMessage();
    }
    return "(nothing raised)";
}

// The call stack of the renderer exception f raises, or "".
template <class F>
std::string RaisedCallStack(F&& f) {
    try {
        f();
    } catch (const vrn::CFatalException& e) {
        return e.GetCallStack();
    }
    return "";
}

class NullGfxDevice {
public:
    NullGfxDevice() : script(std::make_shared<plat::gfx::NullScript>()) {
        adapter = plat::gfx::CreateNullAdapter(script);
        plat::gfx::PresentParams p;
        p.backBufferWidth = 64;
        p.backBufferHeight = 64;
        p.backBufferFormat = plat::gfx::kFmtX8R8G8B8;
        p.windowed = true;
        if (adapter) {
            adapter->CreateDevice(plat::gfx::kDeviceHal, nullptr, plat::gfx::kCreateHardwareVertexProcessing,
                                  &p, &device);
        }
        baseObjects = script->liveObjects;
    }
    ~NullGfxDevice() {
        if (device) device->Release();
        if (adapter) adapter->Release();
    }
    NullGfxDevice(const NullGfxDevice&) = delete;
    NullGfxDevice& operator=(const NullGfxDevice&) = delete;

    // Device resources made since the device (buffers, declarations) and still alive.
    std::uint32_t LiveResources() const { return script->liveObjects - baseObjects; }

    // The last recorded call of op; fails the test when there is none.
    const plat::gfx::NullCall& Last(const std::string& op) const {
        for (auto it = script->calls.rbegin(); it != script->calls.rend(); ++it) {
            if (it->op == op) return *it;
        }
        ADD_FAILURE() << "no call of " << op;
        static const plat::gfx::NullCall none;
        return none;
    }

    std::shared_ptr<plat::gfx::NullScript> script;
    plat::gfx::IAdapter* adapter = nullptr;
    plat::gfx::IDevice* device = nullptr;
    std::uint32_t baseObjects = 0;
};
