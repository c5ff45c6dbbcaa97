/*
 * Drives CIrrlichtEventReceiver directly with hand-made Irrlicht events and a cursor that records
 * where it is moved. The tests cover the per-key state behind KeyHit and KeyHeld, mouse buttons
 * treated as keys, key codes outside the table, the build-up of movement and wheel, capture
 * pulling the cursor back, and the capture error that is kept for later. The fixture sets the
 * cursor to (30, 40) before Initialise, and the receiver takes its starting mouse position from
 * it.
 */
#include "kove/irrlicht/CIrrlichtEventReceiver.h"

#include <gtest/gtest.h>

#include <cstring>

#include "IrrlichtFixtures.h"

namespace kove::test {
namespace {

irr::SEvent KeyEvent(int key, bool down) {
    irr::SEvent event{};
    event.EventType = irr::EET_KEY_INPUT_EVENT;
    // Copied, so codes beyond Irrlicht's own can be sent.
    std::memcpy(&event.KeyInput.Key, &key, sizeof event.KeyInput.Key);
    event.KeyInput.PressedDown = down;
    return event;
}

irr::SEvent MouseEvent(irr::EMOUSE_INPUT_EVENT kind, int x = 0, int y = 0, float wheel = 0.0f) {
    irr::SEvent event{};
    event.EventType = irr::EET_MOUSE_INPUT_EVENT;
    event.MouseInput.Event = kind;
    event.MouseInput.X = x;
    event.MouseInput.Y = y;
    event.MouseInput.Wheel = wheel;
    return event;
}

class IrrlichtEventReceiver : public testing::Test {
protected:
    // The position must be set before Initialise, because Initialise reads it into mouseX and
    // mouseY.
    IrrlichtEventReceiver() {
        cursor_.position = irr::core::position2d<irr::s32>(30, 40);
        receiver_.Initialise(&cursor_);
    }
    CRecordingCursor cursor_;
    CIrrlichtEventReceiver receiver_;
};

// The states seen here are 0 (up), 1 (pressed but not yet read), 2 (read or held) and 3 (released
// before being read). A press moves 0 or 3 to 1, and 1 to 2 as a repeat. Either query on 1 answers
// true and moves it to 2, so a KeyHit after a KeyHeld is false. A release moves 1 to 3 and 2 to 0.
// KeyHit on 3 answers true and clears it to 0, and a pump clears 3 as well.
TEST_F(IrrlichtEventReceiver, KeyEventsAndQueriesFollowTheKeyStates) {
    // Each step: an event (down, up) or a query (hit, held), and what the query answers.
    struct SStep {
        char action;  // 'd' down, 'u' up, 'p' a message pump begins, 'h' KeyHit, 'H' KeyHeld
        bool answer;
        // This is the key's state after the step, checked after every step and not only after
        // queries.
        int state;
    };
    struct SCase {
        const char* name;
        std::vector<SStep> steps;
    };
    const SCase cases[] = {
        {"hit once, then held",
         {{'d', 0, 1}, {'h', 1, 2}, {'h', 0, 2}, {'H', 1, 2}, {'u', 0, 0}, {'h', 0, 0}, {'H', 0, 0}}},
        {"held first turns the hit into held", {{'d', 0, 1}, {'H', 1, 2}, {'h', 0, 2}}},
        {"down and up between queries is a hit once",
         {{'d', 0, 1}, {'u', 0, 3}, {'H', 0, 3}, {'h', 1, 0}, {'h', 0, 0}, {'H', 0, 0}}},
        {"pressed twice between queries is a hit once",
         {{'d', 0, 1}, {'u', 0, 3}, {'d', 0, 1}, {'u', 0, 3}, {'h', 1, 0}, {'h', 0, 0}}},
        {"released, then down again: hit, then held",
         {{'d', 0, 1}, {'u', 0, 3}, {'d', 0, 1}, {'h', 1, 2}, {'h', 0, 2}, {'u', 0, 0}, {'h', 0, 0}}},
        {"a reported hit is gone with the release", {{'d', 0, 1}, {'h', 1, 2}, {'u', 0, 0}, {'h', 0, 0}}},
        {"a held query's hit is gone with the release", {{'d', 0, 1}, {'H', 1, 2}, {'u', 0, 0}, {'h', 0, 0}}},
        {"a repeat before the hit is seen makes it held",
         {{'d', 0, 1}, {'d', 0, 2}, {'h', 0, 2}, {'H', 1, 2}}},
        {"a released press nobody read is gone at the next pump",
         {{'d', 0, 1}, {'u', 0, 3}, {'p', 0, 0}, {'h', 0, 0}, {'H', 0, 0}}},
        {"a released press read before the pump is a hit",
         {{'p', 0, 0}, {'d', 0, 1}, {'u', 0, 3}, {'h', 1, 0}, {'p', 0, 0}, {'h', 0, 0}}},
        {"a press still down keeps its hit over pumps", {{'d', 0, 1}, {'p', 0, 1}, {'p', 0, 1}, {'h', 1, 2}}},
        {"a held key stays held over pumps", {{'d', 0, 1}, {'h', 1, 2}, {'p', 0, 2}, {'H', 1, 2}}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Initialise is run again for each case, so every sequence starts with the key at state 0.
        receiver_.Initialise(&cursor_);
        for (const SStep& step : c.steps) {
            switch (step.action) {
            case 'd':
                EXPECT_FALSE(receiver_.OnEvent(KeyEvent(kKeySpace, true)));
                break;
            case 'u':
                EXPECT_FALSE(receiver_.OnEvent(KeyEvent(kKeySpace, false)));
                break;
            case 'p':
                receiver_.StartPump();
                break;
            case 'h':
                EXPECT_EQ(receiver_.KeyHit(kKeySpace), step.answer);
                break;
            case 'H':
                EXPECT_EQ(receiver_.KeyHeld(kKeySpace), step.answer);
                break;
            }
            EXPECT_EQ(receiver_.KeyState(kKeySpace), step.state);
        }
    }
}

// Each button's press is one hit, read once. Its release leaves the key not held.
TEST_F(IrrlichtEventReceiver, MouseButtonsAreKeysOneTwoAndFour) {
    struct SCase {
        irr::EMOUSE_INPUT_EVENT down, up;
        int key;
    };
    const SCase cases[] = {{irr::EMIE_LMOUSE_PRESSED_DOWN, irr::EMIE_LMOUSE_LEFT_UP, kMouseLButton},
                           {irr::EMIE_RMOUSE_PRESSED_DOWN, irr::EMIE_RMOUSE_LEFT_UP, kMouseRButton},
                           {irr::EMIE_MMOUSE_PRESSED_DOWN, irr::EMIE_MMOUSE_LEFT_UP, kMouseMButton}};
    for (const SCase& c : cases) {
        receiver_.OnEvent(MouseEvent(c.down));
        EXPECT_TRUE(receiver_.KeyHit(c.key));
        EXPECT_FALSE(receiver_.KeyHit(c.key));
        receiver_.OnEvent(MouseEvent(c.up));
        EXPECT_FALSE(receiver_.KeyHeld(c.key));
    }
    // Double clicks and other events change nothing.
    receiver_.OnEvent(MouseEvent(irr::EMIE_LMOUSE_DOUBLE_CLICK));
    // A double-click event leaves the left button's state at 0.
    EXPECT_EQ(receiver_.KeyState(kMouseLButton), 0);
}

// Codes 300 and -1 change no slot of the table, and queries about keys outside it answer false.
// Every slot from 0 to kNumKeys - 1 stays 0, so nothing wraps into the table.
TEST_F(IrrlichtEventReceiver, KeyCodesOutsideTheTableAreIgnored) {
    receiver_.OnEvent(KeyEvent(300, true));
    receiver_.OnEvent(KeyEvent(-1, true));
    for (int key : {-1, 256, 300, 1 << 20}) {
        EXPECT_FALSE(receiver_.KeyHit(key));
        EXPECT_FALSE(receiver_.KeyHeld(key));
    }
    for (int key = 0; key < CIrrlichtEventReceiver::kNumKeys; ++key)
        EXPECT_EQ(receiver_.KeyState(key), 0);
}

// Movement is the sum of the steps since the start. For X, 30 to 35 to 40 gives 10; for Y, 40 to
// 30 to 32 gives -8. Without capture, the cursor is never moved.
TEST_F(IrrlichtEventReceiver, MovesAndWheelAccumulate) {
    EXPECT_EQ(receiver_.mouseX, 30);
    EXPECT_EQ(receiver_.mouseY, 40);
    receiver_.OnEvent(MouseEvent(irr::EMIE_MOUSE_MOVED, 35, 30));
    receiver_.OnEvent(MouseEvent(irr::EMIE_MOUSE_MOVED, 40, 32));
    EXPECT_EQ(receiver_.mouseX, 40);
    EXPECT_EQ(receiver_.mouseY, 32);
    EXPECT_EQ(receiver_.mouseMovementX, 10);
    EXPECT_EQ(receiver_.mouseMovementY, -8);
    for (float step : {1.0f, 1.0f, -1.0f})
        receiver_.OnEvent(MouseEvent(irr::EMIE_MOUSE_WHEEL, 0, 0, step));
    EXPECT_FLOAT_EQ(receiver_.mouseWheel, 1.0f);
    EXPECT_FLOAT_EQ(receiver_.mouseWheelMovement, 1.0f);
    EXPECT_TRUE(cursor_.moves.empty());
}

// While captured, each move is counted (33 - 30 = 3, 44 - 40 = 4) and the cursor is sent back to
// (30, 40), where mouseX and mouseY stay. A move that lands on that point has no movement and asks
// for no move, so exactly one move is recorded.
TEST_F(IrrlichtEventReceiver, WhileCapturedTheCursorGoesBackToTheAnchor) {
    receiver_.mouseCaptured = true;
    receiver_.OnEvent(MouseEvent(irr::EMIE_MOUSE_MOVED, 33, 44));
    receiver_.OnEvent(MouseEvent(irr::EMIE_MOUSE_MOVED, 30, 40));  // no movement: left alone
    EXPECT_EQ(receiver_.mouseX, 30);
    EXPECT_EQ(receiver_.mouseY, 40);
    EXPECT_EQ(receiver_.mouseMovementX, 3);
    EXPECT_EQ(receiver_.mouseMovementY, 4);
    ASSERT_EQ(cursor_.moves.size(), 1u);
    EXPECT_EQ(cursor_.moves[0], (irr::core::position2d<irr::s32>(30, 40)));
}

// A receiver that was never initialised has no cursor to move. OnEvent therefore keeps the error
// instead of throwing, TakePendingError raises it once, and a second call finds nothing.
TEST_F(IrrlichtEventReceiver, CaptureWithoutACursorIsKeptAndRaisedAfterThePump) {
    CIrrlichtEventReceiver bare;
    bare.mouseCaptured = true;
    EXPECT_NO_THROW(bare.OnEvent(MouseEvent(irr::EMIE_MOUSE_MOVED, 5, 5)));
    try {
        bare.TakePendingError();
        FAIL() << "no error raised";
    } catch (const CKovException& error) {
        EXPECT_EQ(error.message, "Attempt to capture mouse without initialising event receiver");
    }
    EXPECT_NO_THROW(bare.TakePendingError());
}

}  // namespace
}  // namespace kove::test
