#include "kove/CKovException.h"
#include "kove/CVRNEngine.h"
#include "kove/EngineType.h"
#include "kove/I3DEngine.h"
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
            // Until the Irrlicht back-end is built in: return NewIrrlichtEngine();
            throw CKovException("Unsupported engine type", __FILE__, __LINE__);
        default:
            ApplyEngineType(engineType);  // raises "Unsupported engine type"
            throw CKovException("Unsupported engine type", __FILE__, __LINE__);
        }
    });
}

}  // namespace kove
