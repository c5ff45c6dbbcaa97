#include "vrn/common/Maths.h"

#include "vrn/common/CFatalException.h"

namespace vrn {

unsigned int Round(unsigned int value, unsigned int multiple, int method) {
    VRN_TRY
        if (method < kRoundExact || method > kRoundNearest) VRN_RAISE("Invalid rounding method");
        // Every multiple is a multiple of 1 and nothing is one of 0: refuse it rather
        // than divide by zero.
        if (multiple == 0) VRN_RAISE("Invalid parameter");
        switch (method) {
        case kRoundExact:
            return value % multiple == 0 ? value : kRoundNotExact;
        case kRoundDown:
            return multiple * (value / multiple);
        case kRoundUp:
            return multiple * ((value + multiple - 1) / multiple);
        default:  // kRoundNearest, halves up
            return multiple * ((value + multiple / 2) / multiple);
        }
    VRN_CATCH("vrn::Round")
}

}  // namespace vrn
