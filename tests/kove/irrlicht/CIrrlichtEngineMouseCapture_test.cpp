// Mouse capture on the Irrlicht engine, seen through a cursor that records what is
// done to it: hidden and held at the window centre while captured, shown again and
// put back where it was once the capture ends.
#include <gtest/gtest.h>

#include "IrrlichtFixtures.h"
#include "kove/irrlicht/CIrrlichtEngine.h"

namespace kove::test {
namespace {

using Position = irr::core::position2d<irr::s32>;

// The recording cursor is a 200 x 100 window: its centre is (100, 50).
const Position kCentre(100, 50);
const Position kBefore(30, 40);

// An engine on the null driver whose receiver reads the recording cursor, which
// starts visible at kBefore.
class IrrlichtMouseCapture : public testing::Test {
protected:
    IrrlichtMouseCapture() {
        cursor.position = kBefore;
        engine->Receiver().Initialise(&cursor);
    }

    void MoveTo(int x, int y) {
        irr::SEvent move{};
        move.EventType = irr::EET_MOUSE_INPUT_EVENT;
        move.MouseInput.Event = irr::EMIE_MOUSE_MOVED;
        move.MouseInput.X = x;
        move.MouseInput.Y = y;
        engine->Device()->postEventFromUser(move);
    }
    Position Mouse() { return Position(engine->GetMouseX(), engine->GetMouseY()); }

    CRecordingCursor cursor;  // outlives the engine
    NullEngine engine;
};

TEST_F(IrrlichtMouseCapture, ACaptureHidesTheCursorHoldsItAtTheCentreAndItsEndShowsItWhereItWas) {
    MoveTo(35, 42);  // movement made before the capture
    const Position before = cursor.position;
    cursor.moves.clear();

    engine->StartMouseCapture();
    EXPECT_FALSE(cursor.isVisible());
    ASSERT_FALSE(cursor.moves.empty());
    EXPECT_EQ(cursor.position, kCentre);
    EXPECT_EQ(Mouse(), kCentre) << "the centre is the anchor";
    EXPECT_EQ(engine->GetMouseMovementX(), 0) << "movement from before the capture is dropped";
    EXPECT_EQ(engine->GetMouseMovementY(), 0);

    // Moves while captured count, and the cursor goes back to the centre each time.
    MoveTo(110, 45);
    MoveTo(104, 58);
    EXPECT_EQ(cursor.position, kCentre);
    EXPECT_FALSE(cursor.isVisible());
    EXPECT_EQ(Mouse(), kCentre);
    EXPECT_EQ(engine->GetMouseMovementX(), 14);
    EXPECT_EQ(engine->GetMouseMovementY(), 3);

    engine->StopMouseCapture();
    EXPECT_TRUE(cursor.isVisible()) << "the cursor stayed hidden after the capture";
    EXPECT_EQ(cursor.position, before) << "the cursor goes back where it was";

    // Free again: the mouse follows the cursor and nothing puts it back.
    cursor.moves.clear();
    MoveTo(20, 10);
    EXPECT_EQ(Mouse(), Position(20, 10));
    EXPECT_TRUE(cursor.moves.empty());
    EXPECT_TRUE(cursor.isVisible());
}

// Repeated starts or stops in the same state do nothing: the position saved by the
// first start is the one the stop restores, and a stop without a capture leaves the
// cursor alone.
TEST_F(IrrlichtMouseCapture, RepeatedStartsAndStopsChangeNothing) {
    struct SCase {
        const char* what;
        const char* calls;  // 's' StartMouseCapture, 'e' StopMouseCapture
        bool visible;
        Position position;
    };
    const SCase cases[] = {
        {"stop without a capture", "e", true, kBefore}, {"two stops without a capture", "ee", true, kBefore},
        {"start twice", "ss", false, kCentre},          {"start twice, stop", "sse", true, kBefore},
        {"start, stop twice", "see", true, kBefore},    {"start, stop, start, stop", "sese", true, kBefore},
        {"start, stop, start", "ses", false, kCentre},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        engine->StopMouseCapture();
        cursor.position = kBefore;
        cursor.setVisible(true);
        for (const char* call = c.calls; *call != '\0'; ++call) {
            if (*call == 's')
                engine->StartMouseCapture();
            else
                engine->StopMouseCapture();
        }
        EXPECT_EQ(cursor.isVisible(), c.visible);
        EXPECT_EQ(cursor.position, c.position);
        // While captured a move is put back to the centre; once free it is not.
        MoveTo(kCentre.X + 7, kCentre.Y + 7);
        EXPECT_EQ(cursor.position == kCentre, !c.visible);
    }
}

}  // namespace
}  // namespace kove::test
