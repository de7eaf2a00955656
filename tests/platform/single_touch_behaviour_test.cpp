/*
 * Plays scripted frames of mouse and touch input through a scene and checks which pointer calls
 * come out, and whether the behaviour counts as touching after each frame. A recording subclass
 * turns the calls into short strings, so a whole frame can be compared as one list. The table
 * cases share one parameterised test body, which keeps a single scene for all steps of a case, so
 * touching state carries over and the order of steps matters. Separate tests cover the base
 * handlers' logging, update order and cloning, and dispatching by direct call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/scene.h"
#include "platform/single_touch_behaviour.h"
#include "support/case_names.h"

namespace mv {
namespace {

using Events = std::vector<std::string>;

std::string at(const char* what, Vec2 p) {
    // The casts drop any fraction, so {10, 20} gives "began 10,20"; positions that differ only
    // after the decimal point would compare equal.
    return std::string(what) + " " + std::to_string(static_cast<int>(p.x)) + "," +
           std::to_string(static_cast<int>(p.y));
}

// Records the three calls; like the board, it may ignore a touch-down (and then does not record it).
class Recorder : public BehaviourT<Recorder, SingleTouchBehaviour> {
  public:
    Events events;
    bool ignoreBegan = false;
    int ownUpdates = 0;
    bool touchingSeenInUpdate = false;

    void update(float dt) override {
        // The base update delivers the pointer calls, so it has to run before isTouching is
        // sampled below; without it no handler would fire from a frame.
        SingleTouchBehaviour::update(dt);
        ++ownUpdates;
        touchingSeenInUpdate = isTouching;
    }
    void onTouchBegan(Vec2 p) override {
        // Returning here only skips the recording: isTouching still turns true, so later moves and
        // the end are delivered.
        if (ignoreBegan) return;
        events.push_back(at("began", p));
    }
    void onTouchMoved(Vec2 p) override { events.push_back(at("moved", p)); }
    void onTouchEnded(Vec2 p) override { events.push_back(at("ended", p)); }
};

InputSnapshot mouse(bool down, bool up, Vec2 pos) {
    InputSnapshot in;
    in.isEditor = true;
    in.mouseWentDown = down;
    in.mouseWentUp = up;
    // Held is true unless this is a release without a press, so mouse(false, false, pos) means a
    // button still down. That is why a press frame expects both "began" and "moved".
    in.mouseHeld = down || (!up);
    in.mousePosition = pos;
    return in;
}

// The mouse fields keep their defaults, so only the touch list differs from an empty snapshot.
InputSnapshot touches(std::vector<Touch> ts, bool editor = false) {
    InputSnapshot in;
    in.isEditor = editor;
    in.touches = std::move(ts);
    return in;
}

Touch finger(TouchPhase phase, Vec2 pos, int id = 0) {
    return Touch{phase, pos, id};
}

struct Step {
    InputSnapshot input;
    // Calls expected from this frame alone, in delivery order.
    Events expected;
    bool touchingAfter;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    // Defaults to false so that a case can leave it out; it is copied to the recorder before the
    // first frame.
    bool ignoreBegan = false;
};

// Lets GoogleTest print a failing parameter by its name.
std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

class Dispatcher : public ::testing::TestWithParam<Case> {};

TEST_P(Dispatcher, DeliversTheExpectedCalls) {
    const Case& c = GetParam();
    Scene s;
    Recorder& r = s.createNode("Board").add<Recorder>();
    r.ignoreBegan = c.ignoreBegan;
    for (size_t i = 0; i < c.steps.size(); ++i) {
        // Clearing before each frame keeps earlier calls out of the comparison, while the
        // recorder's touching state stays.
        r.events.clear();
        s.frame(1.0f / 60.0f, c.steps[i].input);
        EXPECT_EQ(r.events, c.steps[i].expected) << c.name << ", frame " << i;
        EXPECT_EQ(r.isTouching, c.steps[i].touchingAfter) << c.name << ", frame " << i;
    }
}

using P = TouchPhase;

INSTANTIATE_TEST_SUITE_P(
    Pointer, Dispatcher,
    ::testing::Values(
        Case{"editor press, drag, release",
             {{mouse(true, false, {10, 20}), {"began 10,20", "moved 10,20"}, true},
              {mouse(false, false, {15, 25}), {"moved 15,25"}, true},
              {mouse(false, true, {30, 40}), {"ended 30,40"}, false},
              {mouse(false, false, {50, 50}), {}, false}}},
        Case{"editor mouse moving without a press", {{mouse(false, false, {5, 5}), {}, false}}},
        Case{"editor release without a press still ends",
             {{mouse(false, true, {5, 6}), {"ended 5,6"}, false}}},
        Case{"outside the editor the mouse is not the pointer",
             {{[] {
                   auto in = mouse(true, false, {10, 20});
                   // Same press as in the first case, with only the editor flag turned off, so the
                   // missing calls can be put down to that flag.
                   in.isEditor = false;
                   return in;
               }(),
               {},
               false}}},
        Case{"touch began, moved, stationary, ended",
             {{touches({finger(P::Began, {1, 2})}), {"began 1,2"}, true},
              {touches({finger(P::Moved, {3, 4})}), {"moved 3,4"}, true},
              {touches({finger(P::Stationary, {3, 4})}), {}, true},
              {touches({finger(P::Ended, {5, 6})}), {"ended 5,6"}, false},
              {touches({}), {}, false}}},
        Case{"a cancelled touch ends like an ended one",
             {{touches({finger(P::Began, {1, 2})}), {"began 1,2"}, true},
              {touches({finger(P::Canceled, {7, 8})}), {"ended 7,8"}, false},
              {touches({finger(P::Moved, {9, 9})}), {}, false}}},
        Case{"moves without a touch-down are dropped, ends are not",
             {{touches({finger(P::Moved, {3, 4})}), {}, false},
              {touches({finger(P::Ended, {5, 6})}), {"ended 5,6"}, false}}},
        Case{"only the first of two fingers counts",
             {{touches({finger(P::Began, {1, 1}, 0), finger(P::Began, {9, 9}, 1)}), {"began 1,1"}, true},
              {touches({finger(P::Stationary, {1, 1}, 0), finger(P::Moved, {8, 8}, 1)}), {}, true},
              {touches({finger(P::Moved, {2, 2}, 0), finger(P::Ended, {8, 8}, 1)}), {"moved 2,2"}, true},
              {touches({finger(P::Ended, {3, 3}, 0)}), {"ended 3,3"}, false}}},
        Case{"in the editor mouse and touch are both read, mouse first",
             {{[] {
                   auto in = mouse(true, false, {10, 10});
                   // The finger has no Began of its own; its move gets through because the mouse
                   // press, read first, has already set the touching state.
                   in.touches = {finger(P::Moved, {20, 20})};
                   return in;
               }(),
               {"began 10,10", "moved 10,10", "moved 20,20"},
               true}}},
        Case{"a touch-down the handler ignored still delivers its moves and end",
             {{touches({finger(P::Began, {1, 2})}), {}, true},
              {touches({finger(P::Moved, {3, 4})}), {"moved 3,4"}, true},
              {touches({finger(P::Ended, {5, 6})}), {"ended 5,6"}, false}},
             true}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        // GoogleTest accepts only letters, digits and underscores here, and names must be unique
        // within the suite. "editor press, drag, release" becomes "editor_press__drag__release",
        // so two names differing only in punctuation would clash.
        return n;
    });

TEST(SingleTouchBehaviour, BaseHandlersLogTheTouchDownAndDoNothingElse) {
    // Must exist before the frames run to catch their output. Lines accumulate, so finding the
    // same single line at the end shows that the move and the end logged nothing.
    LogCapture cap;
    Scene s;
    SingleTouchBehaviour& b = s.createNode("Board").add<SingleTouchBehaviour>();
    EXPECT_FALSE(b.isTouching);
    s.frame(0.1f, touches({finger(P::Began, {1, 2})}));
    EXPECT_TRUE(b.isTouching);
    EXPECT_EQ(cap.lines(), (Events{"onTouchBegan parent"}));
    s.frame(0.1f, touches({finger(P::Moved, {3, 4})}));
    s.frame(0.1f, touches({finger(P::Ended, {3, 4})}));
    EXPECT_FALSE(b.isTouching);
    EXPECT_EQ(cap.lines(), (Events{"onTouchBegan parent"}));
}

TEST(SingleTouchBehaviour, DerivedUpdateRunsTheDispatcherFirstAndClonesAsTheDerivedClass) {
    Scene s;
    Node& board = s.createNode("Board");
    Recorder& r = board.add<Recorder>();
    s.frame(0.1f, touches({finger(P::Began, {4, 4})}));
    EXPECT_EQ(r.ownUpdates, 1);
    EXPECT_TRUE(r.touchingSeenInUpdate);  // the dispatcher had run before the derived part

    Node& copy = s.clone(board);
    Recorder* rc = copy.get<Recorder>();
    ASSERT_NE(rc, nullptr);
    // The clone must be a separate object that still carries the touching flag and the events
    // recorded so far.
    EXPECT_NE(rc, &r);
    EXPECT_TRUE(rc->isTouching);
    EXPECT_EQ(rc->events, (Events{"began 4,4"}));
}

TEST(SingleTouchBehaviour, DispatchPointerReadsTheCurrentFrameInput) {
    Scene s;
    Recorder& r = s.createNode("Board").add<Recorder>();
    // The frame still supplies its input to the scene, and that input stays readable after frame()
    // returns, which the direct call below relies on.
    r.enabled = false;  // no frame update: only the direct call dispatches
    s.frame(0.1f, touches({finger(P::Began, {6, 7})}));
    EXPECT_TRUE(r.events.empty());
    r.dispatchPointer();
    EXPECT_EQ(r.events, (Events{"began 6,7"}));
}

}  // namespace
}  // namespace mv
