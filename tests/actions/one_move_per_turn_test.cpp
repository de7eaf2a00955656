// One drop starts exactly one turn, at any frame rate: a finger put down at any frame between a move
// (or a bomb strike, or a revive) and the moment its sequence is carried on lifts nothing.
#include <ostream>
#include <string>

#include "action_fixture.h"

namespace mv::testing {
namespace {

// BombDuringTurn: a bomb bought while the turn's bullets fly, whose strike outlasts the turn.
// BombDuringRevive: a short strike bought during a longer revive.
enum class Sequence { Place, Swap, Merge, Bomb, Revive, BombDuringTurn, BombDuringRevive };

struct HoldCase {
    const char* name;
    Sequence sequence;
    int fps;
};

void PrintTo(const HoldCase& c, std::ostream* os) {
    *os << c.name << " at " << c.fps << " fps";
}

class OneMovePerTurnTest : public ActionFixture, public ::testing::WithParamInterface<HoldCase> {};

int movesIn(const std::string& record) {
    int n = 0;
    for (size_t at = record.find("|1 "); at != std::string::npos; at = record.find("|1 ", at + 1)) ++n;
    return n;
}

TEST_P(OneMovePerTurnTest, AFingerInTheGapFramesLiftsNothing) {
    const HoldCase c = GetParam();
    dt = 1.0f / static_cast<float>(c.fps);
    // The shooters of the case, and a spare one for the second finger to press on.
    ShootingBlock* moved = putShooter(1, 0, 2);
    putShooter(2, 0, 5);
    putShooter(1, 1, 2);
    ShootingBlock* spare = putShooter(3, 1, 6);
    // Two runners far up the ground survive everything, so no level is cleared meanwhile; they are
    // the bomb's only targets (two bombs: a strike of 1 + 0.35 x 2 s).
    putRunner(6, 0, 5000, 5);
    putRunner(5, 3, 5000, 5);
    frame();

    // How long the sequence holds the board after it starts: a move until its shooters fire, a bomb
    // strike or a revive until its closing check (0 for a move: it ends when the turn starts).
    float holds = 0;
    switch (c.sequence) {
        case Sequence::Place:
            drag(moved->node(), 0, 3);
            break;
        case Sequence::Swap:
            drag(moved->node(), 0, 5);
            break;
        case Sequence::Merge:
            drag(moved->node(), 1, 2);
            break;
        case Sequence::Bomb:
            board->doBomb();
            holds = 1.7f;
            break;
        case Sequence::Revive:
            // Three pieces: cleared 0.2 s apart from 0.4 s on, the check a second after the last.
            putRunner(1, 4, 9, 3);
            putRunner(2, 1, 9, 3);
            putRunner(3, 6, 9, 3);
            board->doRevive();
            holds = 1.8f;
            break;
        case Sequence::BombDuringTurn:
            // The turn ends after 1 s and its next row puts the bomb suggestion away; the strike
            // goes on.
            board->levelData = {StepData::genData(1)};
            drag(moved->node(), 0, 3);
            board->doBomb();
            holds = 1.7f;
            break;
        case Sequence::BombDuringRevive:
            // Seven keys to clear (the check at 2.6 s); the bomb spares them and strikes for 1.7 s.
            for (int col = 0; col < 7; ++col) putRunner(2, col, 0, -2);
            board->doRevive();
            board->doBomb();
            holds = 2.6f;
            break;
    }
    const bool isMove = holds == 0;
    if (isMove) {
        ASSERT_EQ(movesIn(board->playback()->turnData), 1);
    }
    const double due = scene->time() + holds;
    auto carriedOn = [&] { return isMove ? board->locking : scene->time() + 1e-6 >= due; };

    const Vec2 press = screenOf(spare->node().find("TouchCube")->position());
    int gapFrames = 0;
    do {
        ASSERT_LT(++gapFrames, c.fps * 4) << "the sequence never went on";
        // The frame that carries the sequence on takes its touch before its delayed actions run, so
        // it must not lift anything either.
        frame(touch(TouchPhase::Began, press));
        ASSERT_EQ(board->touchObject.get(), nullptr) << "picked up in gap frame " << gapFrames;
    } while (!carriedOn());
    if (isMove) {
        EXPECT_EQ(movesIn(board->playback()->turnData), 1);
    }

    // Once the turn is over (or the sequence has closed), the same finger lifts the spare shooter.
    bool lifted = false;
    for (int i = 0; i < c.fps * 3 && !lifted; ++i) {
        frame(touch(TouchPhase::Began, press));
        lifted = board->touchObject.get() == &spare->node();
    }
    EXPECT_TRUE(lifted);
}

std::string caseName(const ::testing::TestParamInfo<HoldCase>& info) {
    return std::string(info.param.name) + "At" + std::to_string(info.param.fps);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    FrameRates, OneMovePerTurnTest,
    ::testing::Values(
        HoldCase{"Place", Sequence::Place, 30}, HoldCase{"Place", Sequence::Place, 60},
        HoldCase{"Place", Sequence::Place, 120}, HoldCase{"Place", Sequence::Place, 144},
        HoldCase{"Swap", Sequence::Swap, 30}, HoldCase{"Swap", Sequence::Swap, 60},
        HoldCase{"Swap", Sequence::Swap, 120}, HoldCase{"Swap", Sequence::Swap, 144},
        HoldCase{"Merge", Sequence::Merge, 30}, HoldCase{"Merge", Sequence::Merge, 60},
        HoldCase{"Merge", Sequence::Merge, 120}, HoldCase{"Merge", Sequence::Merge, 144},
        HoldCase{"Bomb", Sequence::Bomb, 30}, HoldCase{"Bomb", Sequence::Bomb, 60},
        HoldCase{"Bomb", Sequence::Bomb, 120}, HoldCase{"Bomb", Sequence::Bomb, 144},
        HoldCase{"Revive", Sequence::Revive, 30}, HoldCase{"Revive", Sequence::Revive, 60},
        HoldCase{"Revive", Sequence::Revive, 120}, HoldCase{"Revive", Sequence::Revive, 144},
        HoldCase{"BombDuringTurn", Sequence::BombDuringTurn, 30},
        HoldCase{"BombDuringTurn", Sequence::BombDuringTurn, 60},
        HoldCase{"BombDuringTurn", Sequence::BombDuringTurn, 120},
        HoldCase{"BombDuringTurn", Sequence::BombDuringTurn, 144},
        HoldCase{"BombDuringRevive", Sequence::BombDuringRevive, 30},
        HoldCase{"BombDuringRevive", Sequence::BombDuringRevive, 60},
        HoldCase{"BombDuringRevive", Sequence::BombDuringRevive, 120},
        HoldCase{"BombDuringRevive", Sequence::BombDuringRevive, 144}),
    caseName);
// clang-format on

}  // namespace
}  // namespace mv::testing
