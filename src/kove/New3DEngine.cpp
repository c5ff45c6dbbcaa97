#include "kove/EngineType.h"
#include "kove/I3DEngine.h"
#include "kove/KoveTypes.h"
#include "kove/MethodWrap.h"
#include "kove/irrlicht/IrrlichtEngineFactory.h"
#include "kove/vantro/CVRNEngine.h"

namespace kove {

I3DEngine* New3DEngine(int engineType) {
    return CallWrapped("", "New3DEngine", __FILE__, [&]() -> I3DEngine* {
        ApplyEngineType(engineType);  // raises "Unsupported engine type" for an unknown type
        if (engineType == kIrrlicht) return NewIrrlichtEngine();
        return new CVRNEngine();
    });
}

}  // namespace kove
