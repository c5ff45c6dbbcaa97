// Large Quake 3 levels the level check finds whole, through LoadMesh: each gives null
// and names itself on standard error.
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

class IrrlichtLargeLevel : public damaged::DamagedInputTest {};

// Irrlicht grows its buffer for each face by all the vertices again: minutes and
// gigabytes.
TEST_F(IrrlichtLargeLevel, ALevelWhoseFacesShareTheirVerticesGivesNull) {
    const SFile level = damaged::SharedVertices();
    Write(level);
    EXPECT_EQ(Refused<IMesh>(level, [&] { return engine_->LoadMesh(level.name); }), nullptr);
}

// Checking this level face by face costs minutes; it gives null all the same.
TEST_F(IrrlichtLargeLevel, ALevelOfManyLongFacesGivesNull) {
    const SFile level = damaged::ManyLongFaces();
    Write(level);
    EXPECT_EQ(Refused<IMesh>(level, [&] { return engine_->LoadMesh(level.name); }), nullptr);
}

}  // namespace
}  // namespace kove::test
