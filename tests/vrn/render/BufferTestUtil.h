// What the buffer tests share: the null graphics device, layouts and a raise catcher.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include <vector>

#include "NullGraphics.h"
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

// The suite's null device under the name the buffer tests use.
using NullGfxDevice = NullGraphics;
