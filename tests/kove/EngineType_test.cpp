/*
 * Checks kove::ApplyEngineType against the global kove::gLegacyDevice flag. Each case presets the
 * flag, applies one type and compares the flag afterwards. The types that must fail have to raise
 * a CKovException with its fixed message and a positive line.
 */
#include <gtest/gtest.h>

#include "kove/CKovException.h"
#include "kove/EngineType.h"

namespace {

struct TypeCase {
    int type;
    bool before;
    bool after;
    bool raises;
};

TEST(ApplyEngineType, SetsTheLegacyFlagByType) {
    // From the rows: type 0 clears the flag, type 1 sets it, type 2 keeps what it held, and a
    // refused type (3, -1) leaves it unchanged.
    const TypeCase cases[] = {
        {0, true, false, false}, {0, false, false, false}, {1, false, true, false}, {1, true, true, false},
        {2, true, true, false},  {2, false, false, false}, {3, true, true, true},   {-1, false, false, true},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " flag before " << c.before);
        kove::gLegacyDevice = c.before;
        if (c.raises) {
            try {
                kove::ApplyEngineType(c.type);
                ADD_FAILURE() << "no exception";
            } catch (const kove::CKovException& e) {
                EXPECT_EQ(e.message, "Unsupported engine type");
                EXPECT_GT(e.line, 0);
            }
        } else {
            kove::ApplyEngineType(c.type);
        }
        EXPECT_EQ(kove::gLegacyDevice, c.after);
    }
}

TEST(ApplyEngineType, LegacyThenPlainLeavesTheFlagClear) {
    kove::gLegacyDevice = false;
    kove::ApplyEngineType(1);
    EXPECT_TRUE(kove::gLegacyDevice);
    kove::ApplyEngineType(0);
    EXPECT_FALSE(kove::gLegacyDevice);
}

}  // namespace
