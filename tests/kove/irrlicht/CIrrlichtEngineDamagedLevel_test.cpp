// Quake 3 levels the level check finds whole, through LoadMesh: those Irrlicht's level
// loader would run on for minutes or read astray in give null and name themselves on
// standard error; nothing but a CKovException leaves the call.
#include <gtest/gtest.h>

#include <irrlicht.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DamagedInputFixtures.h"
#include "IrrlichtFixtures.h"
#include "kove/irrlicht/CIrrlichtEngine.h"

namespace kove::test {
namespace {

using damaged::Call;
using damaged::SFile;
using damaged::SkinName;

class IrrlichtDamagedLevel : public damaged::DamagedInputTest {};

TEST_F(IrrlichtDamagedLevel, LevelsIrrlichtWouldRunOnOrReadAstrayInGiveNull) {
    for (const SFile& level : damaged::Levels()) {
        Write(level);
        Refused<IMesh>(level, [&] { return engine_->LoadMesh(level.name); });
    }
}

}  // namespace
}  // namespace kove::test
