// How every method of the Vantro back-end's public interface runs: first the call
// note, which its GL work depends on (the program may have made a GL context of its own
// current, or none, since the engine's last call), then the body wrapped as every
// back-end's methods are (kove/MethodWrap.h). The engine's own steps inside a call (a
// font's flush in a frame) use CallWrapped alone: a note between a frame's GL steps
// would make the device ask the driver again. A shader file the renderer cannot draw
// with reaches the program as a CKovException with the renderer's message, which names
// the file (or both files of a pair that does not link); other renderer exceptions
// become "Unknown exception" as in CallWrapped.
#pragma once

#include "kove/CKovException.h"
#include "kove/MethodWrap.h"
#include "vrn/common/CFatalException.h"
#include "vrn/render/ContextChanges.h"

namespace kove {

template <class Body>
decltype(auto) CallVantro(const char* className, const char* method, const char* file, Body&& body) {
    vrn::NoteCallFromProgram();
    return CallWrapped(className, method, file, [&]() -> decltype(auto) {
        try {
            return body();
        } catch (const vrn::CShaderFileException& e) {
            throw CKovException(e.GetMessage(), e.GetFile(), e.GetLine());
        }
    });
}

}  // namespace kove
