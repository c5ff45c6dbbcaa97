/*
 * Tells why a decoded answer is refused, or nothing when it is whole.
 */
#include "kove/irrlicht/gate/engine/CheckedAnswer.h"

namespace kove {

std::string AnswerFault(const CAnswerReader& reader, bool decoded) {
    // A reader not failed gives no reason, so one is supplied.
    if (!decoded)
        return "the probe's answer is damaged: " +
               (reader.Failed() ? reader.Reason() : std::string("unreadable"));
    if (reader.Left() != 0) return "the probe's answer is damaged: bytes past its end";
    return std::string();
}

}  // namespace kove
