/*
 * Maps an engine type onto the process-wide legacy flag before any engine is made; only the two
 * Vantro types write it, Irrlicht leaves it unchanged.
 */
#include "kove/EngineType.h"

#include "kove/CKovException.h"
#include "kove/KoveTypes.h"

namespace kove {

bool gLegacyDevice = false;

void ApplyEngineType(int engineType) {
    switch (engineType) {
    case kVRN:
        gLegacyDevice = false;
        return;
    case kVRNLegacy:
        gLegacyDevice = true;
        return;
    case kIrrlicht:
        return;
    default:
        throw CKovException("Unsupported engine type", __FILE__, __LINE__);
    }
}

}  // namespace kove
