// The probe's answer to a request, decoded and checked whole before the engine uses a
// byte of it, or the line that says why the file is refused.
//
// Contract: CheckedAnswer is true only for an answer the decoder took whole, no byte left
// over; else the file is refused with one line on standard error (RefusedFile.h), as a
// file the probe refused is.
#pragma once

#include <string>

#include "kove/irrlicht/gate/engine/MediaProbe.h"
#include "kove/irrlicht/gate/engine/RefusedFile.h"
#include "kove/irrlicht/gate/format/AnswerStream.h"
#include "kove/irrlicht/gate/format/MediaLoad.h"

namespace kove {

// Why an answer read by a decoder (decoded: what it said) is refused: it failed, or bytes
// are left past its end; empty when it is whole.
std::string AnswerFault(const CAnswerReader& reader, bool decoded);

// The probe's answer to the request for the file at the native path (named path in the
// refusal's line, as a file of the kind what), decoded by decode; false, with the line
// written, when the file does not load or its answer is damaged.
template <class Answer>
bool CheckedAnswer(EMediaRequest request, const char* what, const std::string& path,
                   const std::string& native, const void* fileSystem, bool (*decode)(CAnswerReader&, Answer&),
                   Answer& answer) {
    CMediaProbe& probe = CMediaProbe::Shared();
    const SProbeVerdict verdict = probe.Verdict(request, native, fileSystem);
    if (!verdict.loads) {
        ReportRefusedFile(what, path, verdict.reason);
        return false;
    }
    CAnswerReader reader(verdict.answer.data(), verdict.answer.size());
    const std::string reason = AnswerFault(reader, decode(reader, answer));
    if (reason.empty()) return true;
    ReportRefusedFile(what, path, reason);
    return false;
}

}  // namespace kove
