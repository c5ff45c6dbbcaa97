#include "kove/CKovException.h"
#include "kove/CVRNEngine.h"
#include "kove/EngineType.h"
#include "kove/I3DEngine.h"
#include "kove/IrrlichtEngineFactory.h"
#include "kove/KoveTypes.h"
#include "kove/MethodWrap.h"

namespace kove {

I3DEngine* New3DEngine(int engineType) {
    return CallWrapped("", "New3DEngine", __FILE__, [&]() -> I3DEngine* {
        switch (engineType) {
        case kVRN:
        case kVRNLegacy:
            ApplyEngineType(engineType);
            return new CVRNEngine();
        case kIrrlicht:
            ApplyEngineType(engineType);  // leaves the legacy flag as it is
            return NewIrrlichtEngine();
        default:
            ApplyEngineType(engineType);  // raises "Unsupported engine type"
            throw CKovException("Unsupported engine type", __FILE__, __LINE__);
        }
    });
}

}  // namespace kove
