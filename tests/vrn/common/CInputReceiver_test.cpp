// The input receiver: event sequences against the answers of its queries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vrn/common/CFatalException.h"
#include "vrn/common/CInputReceiver.h"

namespace {

using vrn::CInputReceiver;
using vrn::SEvent;

// One step of a script: an event for the receiver, or a query and its answer.
struct Step {
    // Order matters: IsQuery treats every kind from kHit onwards as a query, so event kinds must
    // stay before kHit and query kinds after it.
    enum Kind {
        kDown,
        kUp,
        kMove,
        kSet,
        kWheel,
        kResize,
        kOtherType,
        kPump,
        kHit,
        kHeld,
        kAnyHit,
        kAnyHeld,
        kMouseX,
        kMouseY,
        kMoveX,
        kMoveY,
        kWheelPos,
        kWheelMove
    };
    Kind kind;
    // a and b hold a key code, an x and y position, a width and height, or an input type and key,
    // depending on kind.
    int a = 0;
    int b = 0;
    // Read only by kWheel steps.
    float f = 0.f;
    // Read only for query steps; integer and float answers are widened to double, so they compare
    // exactly.
    double expected = 0;  // bool answers as 0 / 1
};

// Aggregate initialisation sets kind and a, and the remaining fields keep their defaults.
Step Down(int key) {
    return {Step::kDown, key};
}
Step Up(int key) {
    return {Step::kUp, key};
}
Step Move(int x, int y) {
    return {Step::kMove, x, y};
}
Step Set(int x, int y) {
    return {Step::kSet, x, y};
}
Step Wheel(float w) {
    return {Step::kWheel, 0, 0, w};
}
// Apply sends the width as the key and the height as x, with category 0.
Step Resize(int w, int h) {
    return {Step::kResize, w, h};
}
// Takes a raw input type, so the scripts can send types that Apply's own event cases never
// produce.
Step OtherType(int type, int key) {
    return {Step::kOtherType, type, key};
}
Step Pump() {
    return {Step::kPump};
}
// The bool is stored as 1.0 or 0.0 to match the double that Apply returns.
Step Hit(int key, bool answer) {
    return {Step::kHit, key, 0, 0.f, answer ? 1.0 : 0.0};
}
Step Held(int key, bool answer) {
    return {Step::kHeld, key, 0, 0.f, answer ? 1.0 : 0.0};
}
Step AnyHit(bool answer) {
    return {Step::kAnyHit, 0, 0, 0.f, answer ? 1.0 : 0.0};
}
Step AnyHeld(bool answer) {
    return {Step::kAnyHeld, 0, 0, 0.f, answer ? 1.0 : 0.0};
}
Step MouseX(int v) {
    return {Step::kMouseX, 0, 0, 0.f, double(v)};
}
Step MouseY(int v) {
    return {Step::kMouseY, 0, 0, 0.f, double(v)};
}
Step MoveX(int v) {
    return {Step::kMoveX, 0, 0, 0.f, double(v)};
}
Step MoveY(int v) {
    return {Step::kMoveY, 0, 0, 0.f, double(v)};
}
Step WheelPos(float v) {
    return {Step::kWheelPos, 0, 0, 0.f, v};
}
Step WheelMove(float v) {
    return {Step::kWheelMove, 0, 0, 0.f, v};
}

// Fields go in SEvent order (category, type, key, x, y, wheel); the event lives only for the
// OnEvent call.
void Send(CInputReceiver& r, int category, int type, int key, int x, int y, float wheel) {
    const SEvent e{category, type, key, x, y, wheel};
    r.OnEvent(&e);
}

// Sends the step's event, or asks its query and returns the answer.
double Apply(CInputReceiver& r, const Step& s) {
    // Category 1 with types 0 to 4 are the codes this helper uses for down, up, move, set and
    // wheel; window steps use category 0.
    switch (s.kind) {
    case Step::kDown:
        Send(r, 1, 0, s.a, 0, 0, 0.f);
        return 0;
    case Step::kUp:
        Send(r, 1, 1, s.a, 0, 0, 0.f);
        return 0;
    case Step::kMove:
        Send(r, 1, 2, 0, s.a, s.b, 0.f);
        return 0;
    case Step::kSet:
        Send(r, 1, 3, 0, s.a, s.b, 0.f);
        return 0;
    case Step::kWheel:
        Send(r, 1, 4, 0, 0, 0, s.f);
        return 0;
    case Step::kResize:
        // The key slot carries 65, and the "window events are ignored" script checks that key 65
        // is not hit afterwards.
        Send(r, 0, 0, s.a, s.b, 0, 0.f);
        return 0;
    case Step::kOtherType:
        // A nonzero position and wheel amount ride along, so a receiver that read them for an
        // unknown type would fail the mouse and wheel queries.
        Send(r, 1, s.a, s.b, 5, 5, 1.f);
        return 0;
    case Step::kPump:
        // Pumping is what drops released presses that no query has read yet, as the pump scripts
        // show.
        r.StartPump();
        return 0;
    case Step::kHit:
        return r.KeyHit(s.a);
    case Step::kHeld:
        return r.KeyHeld(s.a);
    case Step::kAnyHit:
        return r.AnyKeyHit();
    case Step::kAnyHeld:
        return r.AnyKeyHeld();
    case Step::kMouseX:
        return r.GetMouseX();
    case Step::kMouseY:
        return r.GetMouseY();
    case Step::kMoveX:
        return r.GetMouseMovementX();
    case Step::kMoveY:
        return r.GetMouseMovementY();
    case Step::kWheelPos:
        return r.GetMouseWheel();
    case Step::kWheelMove:
        return r.GetMouseWheelMovement();
    }
    // Reached only for a kind outside the enumerators.
    return 0;
}

// Relies on the enum order described above.
bool IsQuery(const Step& s) {
    return s.kind >= Step::kHit;
}

struct Script {
    const char* name;
    std::vector<Step> steps;
};

// Each script is a list of events mixed with queries and the answers they expect; the script name
// and step index point to any failing step.
TEST(CInputReceiver, Scripts) {
    const Script scripts[] = {
        {"fresh receiver",
         {Hit(65, false), Held(65, false), AnyHit(false), AnyHeld(false), MouseX(0), MouseY(0), MoveX(0),
          MoveY(0), WheelPos(0), WheelMove(0)}},
        {"hit reported once, held afterwards",
         {Down(65), Hit(65, true), Hit(65, false), Held(65, true), Held(65, true), Up(65), Held(65, false),
          Hit(65, false)}},
        {"held uses up a pending hit", {Down(65), Held(65, true), Hit(65, false)}},
        {"a press released before any query is a hit once",
         {Down(65), Up(65), Held(65, false), AnyHeld(false), Hit(65, true), Hit(65, false), Held(65, false),
          AnyHit(false), AnyHeld(false)}},
        {"a released press counts once however often it was pressed",
         {Down(40), Up(40), Down(40), Up(40), AnyHit(true), AnyHit(false), Hit(40, true), Hit(40, false)}},
        {"a released press pressed again is hit, then held",
         {Down(40), Up(40), Down(40), Hit(40, true), Hit(40, false), Held(40, true), Up(40), Hit(40, false)}},
        {"a press already asked about is gone with the release",
         {Down(65), Hit(65, true), Up(65), Hit(65, false), AnyHit(false)}},
        {"a press seen by held is gone with the release", {Down(65), Held(65, true), Up(65), Hit(65, false)}},
        {"a released press of one key while another is held",
         {Down(37), Hit(37, true), Down(39), Up(39), Held(39, false), AnyHeld(true), Hit(39, true),
          AnyHit(false), AnyHeld(true), Up(37), AnyHeld(false)}},
        {"the any-key press outlives the release on its own",
         {Down(65), Up(65), AnyHit(true), AnyHit(false), Hit(65, true)}},
        {"the any-key press seen before the release is gone with it",
         {Down(65), AnyHit(true), Up(65), AnyHit(false), Hit(65, true)}},
        {"a key query takes the released any-key press too",
         {Down(65), Down(66), Up(66), Up(65), Hit(65, true), AnyHit(false), Hit(66, true)}},
        {"a released press read before the next pump is a hit",
         {Pump(), Down(32), Up(32), Hit(32, true), Pump(), Hit(32, false), AnyHit(false)}},
        {"a released press nobody read is gone at the next pump",
         {Down(32), Up(32), Pump(), Hit(32, false), Held(32, false), AnyHit(false), AnyHeld(false)}},
        {"a press still down keeps its hit over pumps",
         {Down(32), Pump(), Pump(), AnyHit(true), Hit(32, true), Held(32, true)}},
        {"an unread release while another key is down",
         {Down(37), Hit(37, true), Down(39), Up(39), Pump(), Hit(39, false), Held(39, false),
          Held(37, true)}},
        {"a released press pressed again after the pump is a new hit",
         {Down(40), Up(40), Pump(), Down(40), Hit(40, true), Up(40), Pump(), Hit(40, false)}},
        {"auto-repeat makes no new hit",
         {Down(32), Hit(32, true), Down(32), Down(32), Hit(32, false), Held(32, true), Up(32),
          Held(32, false)}},
        {"a repeated down counts once for the keys down",
         {Down(32), Down(32), Down(40), Up(32), AnyHeld(true), Up(40), AnyHeld(false)}},
        {"a new press after release is a new hit",
         {Down(13), Hit(13, true), Up(13), Down(13), Hit(13, true)}},
        {"up of a key that is up changes nothing",
         {Down(65), Up(66), AnyHeld(true), Held(65, true), Up(65), AnyHeld(false)}},
        {"keys are independent", {Down(37), Down(39), Hit(37, true), Hit(39, true), Hit(38, false)}},
        {"any key hit once, then held",
         {Down(65), AnyHit(true), AnyHit(false), AnyHeld(true), Hit(65, true)}},
        {"a key query sees the any-key press too", {Down(65), Hit(65, true), AnyHit(false), AnyHeld(true)}},
        {"any key re-armed by a new press", {Down(65), AnyHit(true), Down(66), AnyHit(true), AnyHit(false)}},
        {"two keys down, one released: still held",
         {Down(65), Down(66), Up(65), AnyHeld(true), Up(66), AnyHeld(false), AnyHit(false)}},
        {"mouse buttons are keys 1, 2 and 4",
         {Down(1), Down(2), Down(4), Hit(1, true), Hit(2, true), Hit(4, true), Up(2), Held(2, false),
          Held(1, true)}},
        {"movement summed and reset on read",
         {Move(10, 5), Move(15, 2), MouseX(15), MouseY(2), MoveX(15), MoveX(0), MoveY(2), MoveY(0),
          Move(5, 12), MoveX(-10), MoveY(10)}},
        {"a set position is no movement",
         {Set(100, 100), MoveX(0), MoveY(0), MouseX(100), MouseY(100), Move(103, 90), MoveX(3), MoveY(-10),
          Set(50, 50), Move(50, 50), MoveX(0), MoveY(0)}},
        {"wheel in notches",
         {Wheel(1.f), Wheel(1.f), WheelPos(2.f), WheelMove(2.f), WheelMove(0.f), WheelPos(2.f), Wheel(-0.5f),
          WheelPos(1.5f), WheelMove(-0.5f)}},
        {"window events are ignored",
         {Resize(65, 65), Hit(65, false), MouseX(0), MouseY(0), MoveX(0), AnyHeld(false)}},
        {"unknown input types are ignored",
         {OtherType(5, 65), OtherType(-1, 65), Hit(65, false), MouseX(0), WheelPos(0.f)}},
        {"key codes outside 0 to 255 are ignored",
         {Down(256), Down(-1), Down(1000000), AnyHeld(false), Hit(256, false), Held(-1, false), Up(256),
          Down(255), Down(0), Hit(255, true), Hit(0, true), Up(-5), AnyHeld(true), Up(0), Up(255),
          AnyHeld(false)}},
    };
    for (const Script& script : scripts) {
        // A fresh receiver per script keeps state from one script from affecting the next.
        CInputReceiver receiver;
        for (size_t i = 0; i < script.steps.size(); ++i) {
            const Step& step = script.steps[i];
            // Every step goes through Apply, but the answer is checked only for queries, because
            // event steps return 0.
            const double answer = Apply(receiver, step);
            if (IsQuery(step)) {
                EXPECT_DOUBLE_EQ(answer, step.expected) << script.name << ", step " << i;
            }
        }
    }
}

// Key 65 is pressed first, so any query that wrongly consumed pending hits would show in the final
// two checks.
TEST(CInputReceiver, OutOfRangeQueriesChangeNothing) {
    CInputReceiver receiver;
    Send(receiver, 1, 0, 65, 0, 0, 0.f);
    // The lowest int is written as -2147483647 - 1 because 2147483648 does not fit in an int as a
    // literal.
    for (int key : {-1, 256, -2147483647 - 1, 2147483647}) {
        EXPECT_FALSE(receiver.KeyHit(key)) << key;
        EXPECT_FALSE(receiver.KeyHeld(key)) << key;
    }
    // The pending hits are untouched by the queries above.
    EXPECT_TRUE(receiver.AnyKeyHit());
    // Still true after AnyKeyHit, which matches the scripts where a key query still reports a
    // press that the any-key query has already used.
    EXPECT_TRUE(receiver.KeyHit(65));
}

TEST(CInputReceiver, NullEventIsAnInvalidParameter) {
    CInputReceiver receiver;
    try {
        receiver.OnEvent(nullptr);
        // FAIL ends the test if OnEvent returns instead of throwing.
        FAIL() << "no exception";
    } catch (const vrn::CFatalException& e) {
        EXPECT_EQ(e.GetMessage(), "Invalid parameter");
        EXPECT_EQ(e.GetCallStack(), "vrn::CInputReceiver::OnEvent <- ");
    }
}

}  // namespace
