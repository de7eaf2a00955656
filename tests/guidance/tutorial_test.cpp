// The scripted first level: the pieces, restrictions, markers, hand and texts of each turn; the star
// reward; the suggestion box.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "actions/action_fixture.h"
#include "level/level_design.h"

namespace mv::testing {
namespace {

// The two special values of canMovePos, neither of which is a valid() slot. FREE lets the player
// lift what they like.
constexpr GridPos FREE{-2, -2};
// Just the waiting shooter may be lifted, not one that already stands in a slot.
constexpr GridPos NEW_SHOOTER{-1, -1};

// Starts a real first run, so a test begins on turn 1 with its script already applied. Tests of
// later turns set the turn number and call nextTurnTutorial themselves.
class TutorialTest : public ActionFixture {
  public:
    void SetUp() override { startGame(1); }

    // Skips markers that are marked for destruction but still hang on the container. The order is
    // that of canPushSlot, which the tests use to match markers to slots by index. The pointers
    // are not owned and should be fetched again after each change of turn.
    std::vector<Node*> markers() const {
        std::vector<Node*> out;
        for (const auto& c : board->tutorialContainer()->children())
            if (!c->destroyPending()) out.push_back(c.get());
        return out;
    }
    std::string tutorialText() const { return ui->textTutorial->render.text; }
    Vec2 xz(Vec3 p) const { return {p.x, p.z}; }
};

TEST_F(TutorialTest, FirstTurnShowsWhereTheNewShooterGoes) {
    EXPECT_EQ(board->turn, 1);
    RunningBlock* first = board->runnerAt(6, 2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->rawType, 1);
    EXPECT_EQ(first->value, 1);
    EXPECT_EQ(runnersOnGround(), 1);
    EXPECT_EQ(board->canPushSlot, (std::vector<GridPos>{{0, 2}, {1, 2}}));
    EXPECT_EQ(board->canMovePos, NEW_SHOOTER);
    EXPECT_EQ(tutorialText(), "Drag new shooter to the tower position");
    EXPECT_TRUE(sawEvent("Tutorial_1"));

    const auto m = markers();
    ASSERT_EQ(m.size(), 2u);
    // A marker lies 0.2 below the position of its slot.
    EXPECT_LT(glm::length(m[0]->position() - (board->listSlot[0][2]->position() + Vec3(0, -0.2f, 0))), 1e-3f);
    EXPECT_LT(glm::length(m[1]->position() - (board->listSlot[1][2]->position() + Vec3(0, -0.2f, 0))), 1e-3f);

    // The hand glides from the waiting shooter to slot (0, 2) at its own height.
    Node* hand = board->tutorialHand.get();
    ASSERT_TRUE(hand->activeSelf());
    // The height is noted before the glide, because just x and z are meant to change on the way to
    // the slot.
    const float y = hand->position().y;
    EXPECT_LT(glm::length(xz(hand->position()) - xz(board->preShooter->position())), 1e-3f);
    frames(1.35f);
    EXPECT_LT(glm::length(xz(hand->position()) - xz(board->listSlot[0][2]->position())), 1e-3f);
    EXPECT_NEAR(hand->position().y, y, 1e-4f);

    // Nothing is saved during the tutorial turns.
    EXPECT_EQ(prefs->getInt("hasData", 0), 0);
}

// The first fields build the board, the others say what the script must make of it. Some turns
// appear more than once because the script looks at where the player's shooters stand and adapts
// its instructions to them.
struct ScriptCase {
    int turn;
    struct Shooter {
        int row, col, power;
    };
    std::vector<Shooter> shooters;
    bool waiting;
    std::vector<GridPos> canPush;
    GridPos canMove;
    std::vector<std::pair<int, int>> pieces;  // (column, raw value) of the waiting runners, in order
    const char* text;                         // nullptr: the text stays as it was
    bool hand;
};

// Turn 2 shows the adapting: with shooters at (0, 2) and (1, 2) the one in row 1 is to be moved,
// with (0, 2) alone that one is, and with none the lift is free. In turn 4 a lone shooter has no
// partner to merge with, so there is no slot, no marker and no hand.
TEST_F(TutorialTest, ScriptedTurns) {
    // Short name for the key's raw value, which several waiting pieces in the table use.
    const int key = LevelDesign::VALUE_KEY;
    const ScriptCase cases[] = {
        {2,
         {{0, 2, 0}, {1, 2, 0}},
         false,
         {{0, 4}, {1, 4}},
         {1, 2},
         {{4, key}},
         "Collect energies to generate new Shooter",
         true},
        {2,
         {{0, 2, 0}},
         false,
         {{0, 4}, {1, 4}},
         {0, 2},
         {{4, key}},
         "Collect energies to generate new Shooter",
         true},
        {2, {}, true, {{0, 4}, {1, 4}}, FREE, {{4, key}}, "Collect energies to generate new Shooter", true},
        {3, {}, true, {{0, 1}, {1, 1}}, NEW_SHOOTER, {{1, 3}}, "Now place another Shooter", true},
        {4, {{0, 4, 0}}, false, {}, {0, 4}, {}, "Same level Shooters can be merged", false},
        {4,
         {{1, 1, 0}, {0, 4, 0}, {1, 4, 0}},
         false,
         {{1, 1}},
         {1, 4},
         {},
         "Same level Shooters can be merged",
         true},
        {4,
         {{0, 1, 0}, {1, 1, 0}, {0, 4, 0}},
         false,
         {{0, 1}, {1, 1}},
         {0, 4},
         {},
         "Same level Shooters can be merged",
         true},
        {5,
         {{1, 1, 1}},
         false,
         {{0, 5}, {1, 5}},
         {1, 1},
         {{5, key}},
         "You are doing great!\nshoot and collect more energy",
         true},
        {6,
         {},
         true,
         {{0, 2}, {1, 2}},
         NEW_SHOOTER,
         {{2, 3}},
         "More Shooter you have, stronger defense you will get",
         true},
        {7,
         {{0, 2, 1}, {1, 5, 0}},
         false,
         {{0, 2}},
         {1, 5},
         {{5, 1}},
         "You could swap 2 different Shooters to get a better position",
         true},
        {8,
         {{1, 2, 1}},
         false,
         {{0, 3}, {1, 3}},
         {1, 2},
         {{3, 15}},
         "Excellent!\n Now defend against a stronger Enemy",
         true},
        {9, {{0, 5, 1}}, false, {{0, 1}, {1, 1}}, {0, 5}, {{1, key}}, nullptr, true},
        {10, {{0, 3, 1}}, true, {{1, 3}}, NEW_SHOOTER, {}, nullptr, true},
        {10, {{1, 3, 1}}, true, {{0, 3}}, NEW_SHOOTER, {}, nullptr, true},
        {11, {{0, 3, 1}, {1, 3, 0}, {1, 1, 0}, {0, 1, 2}}, false, {{1, 3}}, {0, 1}, {}, nullptr, true},
        {11, {{0, 3, 0}, {1, 1, 0}}, false, {{0, 3}}, {1, 1}, {}, nullptr, true},
        {12, {{1, 3, 0}}, false, {{0, 3}}, {1, 3}, {}, nullptr, true},
        {13,
         {{0, 0, 2}},
         true,
         {},
         FREE,
         {{4, 2}, {2, key}},
         "That's all!\nNow clear all the enemies",
         false},
    };
    // The cases share one board, so each has to wipe what the one before it left. The turn is set
    // by hand, which lets a case start at its turn without playing the earlier ones.
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE("turn " + std::to_string(c.turn) + " with " + std::to_string(c.shooters.size()) +
                     " shooters");
        clearBoard();
        for (const auto& s : c.shooters) putShooter(s.power, s.row, s.col);
        if (c.waiting) putWaitingShooter(0);
        board->turn = c.turn;
        // A known text shows whether the call wrote a new one: turns 9 to 12 have no text of their
        // own and must leave it standing.
        ui->showTutorialText("earlier text");
        board->tutorialHand->setActive(false);

        board->nextTurnTutorial();
        EXPECT_EQ(board->canPushSlot, c.canPush);
        EXPECT_EQ(board->canMovePos, c.canMove);
        // Sizes must match before the loop below indexes both lists.
        ASSERT_EQ(board->listPreRunner.size(), c.pieces.size());
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            // The runners are still waiting outside the grid, so their column is read from the
            // position they will enter next.
            EXPECT_EQ(board->listPreRunner[i]->getNextPos().col, c.pieces[i].first);
            EXPECT_EQ(board->listPreRunner[i]->rawType, c.pieces[i].second);
        }
        EXPECT_EQ(tutorialText(), c.text ? c.text : "earlier text");
        EXPECT_TRUE(sawEvent("Tutorial_" + std::to_string(c.turn)));
        EXPECT_EQ(board->tutorialHand->activeSelf(), c.hand);

        // One marker per listed slot, with a bigger frame where a shooter stands.
        const auto m = markers();
        ASSERT_EQ(m.size(), c.canPush.size());
        for (size_t i = 0; i < m.size(); ++i) {
            const GridPos p = c.canPush[i];
            const float scale = m[i]->find("Rectange")->localScale().x;
            // In turn 7 slot (0, 2) holds a shooter to swap with, so its frame is scaled to 1.2.
            // In turn 6 both slots of column 2 are empty and keep 1.0.
            EXPECT_FLOAT_EQ(scale, board->shooterAt(p.row, p.col) ? 1.2f : 1.0f);
        }
    }
}

// The flag is set when turn 13 begins, not when it has been played. Turns 11 and 12 are run first
// to show that the flag does not come early.
TEST_F(TutorialTest, OnlyTheLastScriptedTurnFinishesTheTutorial) {
    clearBoard();
    for (int turn : {11, 12}) {
        board->turn = turn;
        board->nextTurnTutorial();
        EXPECT_EQ(prefs->getInt("finishTutorial", 0), 0) << turn;
    }
    // The count is taken just before the call, so the comparison below proves that turn 13 itself
    // flushed the preferences.
    const int flushes = prefs->flushCount();
    board->turn = 13;
    board->nextTurnTutorial();
    EXPECT_EQ(prefs->getInt("finishTutorial", 0), 1);
    EXPECT_GT(prefs->flushCount(), flushes);

    // Outside the script: only the clean-up and the (empty) hints.
    clearBoard();
    board->turn = 14;
    // Filled by hand, so that finding the list empty afterwards proves the clean-up ran for a turn
    // without a script.
    board->canPushSlot = {{0, 0}};
    const size_t eventCount = events().size();
    board->nextTurnTutorial();
    EXPECT_TRUE(board->canPushSlot.empty());
    EXPECT_TRUE(board->listPreRunner.empty());
    EXPECT_EQ(events().size(), eventCount);
}

// The stars appear one column at a time, 0.1 seconds apart: column 0 after 0.1 seconds, column 6
// after 0.7. Even columns use row 3 and odd ones row 4.
TEST_F(TutorialTest, RewardPutsSevenStarsOnRowsThreeAndFour) {
    clearBoard();
    board->generateTutorialReward();
    std::map<int, double> placedAt;  // column -> seconds after the call
    const double start = scene->time();
    runUntil(
        [&] {
            // Keeps the first time a column is seen filled. Later checks skip it, so the time is
            // not overwritten while the star stays there.
            for (int c = 0; c < BoardManager::MAX_WIDTH; ++c)
                if (!placedAt.count(c) && (board->runnerAt(3, c) || board->runnerAt(4, c)))
                    placedAt[c] = scene->time() - start;
            return placedAt.size() == 7;
        },
        1.0f);
    ASSERT_EQ(placedAt.size(), 7u);
    for (int c = 0; c < BoardManager::MAX_WIDTH; ++c) {
        SCOPED_TRACE(c);
        const int row = c % 2 == 0 ? 3 : 4;
        RunningBlock* star = board->runnerAt(row, c);
        ASSERT_NE(star, nullptr);
        EXPECT_EQ(star->rawType, LevelDesign::VALUE_STAR);
        // A star is noticed at a frame boundary, so its time may be off by one frame.
        EXPECT_NEAR(placedAt[c], 0.1 * (c + 1), DT + 1e-4);
        std::vector<GridPos> path;
        // The path leads straight down its column and leaves out the star's own cell: from row 3
        // it is rows 2, 1, 0.
        for (int r = row - 1; r >= 0; --r) path.push_back({r, c});
        EXPECT_EQ(star->path, path);
    }
}

TEST_F(TutorialTest, HideTutorialLiftsEverything) {
    // Set by hand, and the markers of turn 1 are checked to exist, so that the empty results below
    // are not true from the start.
    board->bossPath = {{6, 3}, {5, 3}};
    ASSERT_FALSE(markers().empty());
    LogCapture log;
    board->hideTutorial();
    EXPECT_TRUE(log.contains("clearTutorial"));
    EXPECT_TRUE(log.contains("clear canPushSlot"));
    EXPECT_FALSE(board->tutorialHand->activeSelf());
    EXPECT_TRUE(board->canPushSlot.empty());
    EXPECT_EQ(board->canMovePos, FREE);
    EXPECT_TRUE(board->bossPath.empty());
    EXPECT_TRUE(markers().empty());
}

// The first argument decides the depth of the box: z is 0 when it is true and 2.12 when it is
// false. In both cases the box starts at x 7 and slides to x 0.
TEST_F(TutorialTest, SuggestTextSlidesInAndItsSkipRunsOnce) {
    for (bool hideShootersLine : {true, false}) {
        SCOPED_TRACE(hideShootersLine);
        int skipped = 0;
        Node* box = board->suggestTextContainer.get();
        board->showSuggestText(
            hideShootersLine, [&] { ++skipped; }, "some hint");
        EXPECT_TRUE(box->activeSelf());
        EXPECT_EQ(box->find("BoardText")->render.text, "some hint");
        const Vec3 local = hideShootersLine ? Vec3(7, 0, 0) : Vec3(7, 0, 2.12f);
        EXPECT_LT(glm::length(box->localPosition() - local), 1e-4f);
        frames(0.25f);
        // After 0.25 seconds the box is still on its way; 0.3 seconds later it must have arrived.
        EXPECT_GT(box->localPosition().x, 0.1f);
        frames(0.3f);
        EXPECT_LT(glm::length(box->localPosition() - (local - Vec3(7, 0, 0))), 1e-3f);

        board->onClickSkipSuggestText();
        // The first click uses up the stored action, so the second one finds nothing to run and
        // the counter stays at 1.
        board->onClickSkipSuggestText();
        EXPECT_EQ(skipped, 1);
        EXPECT_FALSE(board->skipSuggestAction);

        board->hideSuggestText();
        EXPECT_FALSE(box->activeSelf());
    }
}

// A player who does what the hand shows, turn after turn, through the whole script.
TEST_F(TutorialTest, FollowingTheHandPlaysTheWholeScript) {
    // What each turn showed is recorded here while playing, because the next turn overwrites it on
    // the board. The comparison follows after the loop.
    std::map<int, std::string> texts;
    std::map<int, GridPos> canMove;
    std::map<int, std::vector<GridPos>> canPush;
    bool rewardSeen = false;

    while (board->turn <= 13) {
        const int turn = board->turn;
        ASSERT_FALSE(board->isGameOver()) << "turn " << turn;
        texts[turn] = tutorialText();
        canMove[turn] = board->canMovePos;
        canPush[turn] = board->canPushSlot;
        // Turn 13 sets the flag as it begins, so it already reads 1 before that turn's move is
        // made.
        EXPECT_EQ(prefs->getInt("finishTutorial", 0), turn == 13 ? 1 : 0) << "turn " << turn;

        // What to lift and where to drop it.
        Node* piece = nullptr;
        // A named slot comes first, then the waiting shooter, then the first shooter found from
        // slot (0, 0) on. The last choice keeps the game going when a free turn has nothing
        // waiting.
        if (board->canMovePos.valid())
            piece = &board->shooterAt(board->canMovePos.row, board->canMovePos.col)->node();
        else if (board->preShooter)
            piece = board->preShooter.get();
        else
            for (int r = 0; r < 2 && !piece; ++r)
                for (int c = 0; c < BoardManager::MAX_WIDTH && !piece; ++c)
                    if (ShootingBlock* s = board->shooterAt(r, c)) piece = &s->node();
        ASSERT_NE(piece, nullptr) << "turn " << turn;
        std::optional<GridPos> target;
        // The hand points at the first listed slot. When the list is empty, as on turn 13, the
        // first empty slot is used instead.
        if (!board->canPushSlot.empty()) target = board->canPushSlot.front();
        for (int r = 0; r < 2 && !target; ++r)
            for (int c = 0; c < BoardManager::MAX_WIDTH && !target; ++c)
                if (!board->shooterAt(r, c)) target = GridPos{r, c};
        ASSERT_TRUE(target.has_value());

        // Held through a NodeRef, which is tested before each drag, so a piece that is gone is not
        // touched.
        const NodeRef lifted(piece);
        // lockingAlone shows that the board has accepted the move, so no second drag is made after
        // a successful one.
        for (int attempt = 0; attempt < 3 && !board->lockingAlone; ++attempt)
            if (lifted) drag(*lifted, target->row, target->col);  // a hint may cancel the first lift
        ASSERT_TRUE(board->lockingAlone) << "the move of turn " << turn << " was not taken";
        // The turn number has to advance by exactly one and both locks have to open. Otherwise the
        // next round would read a board that is still moving.
        ASSERT_TRUE(runUntil(
            [&] { return board->turn == turn + 1 && !board->locking && !board->lockingAlone; }, 10.0f))
            << "turn " << turn;
        if (turn == 12) {
            int stars = 0;
            for (int r = 0; r < BoardManager::MAX_HEIGHT; ++r)
                for (int c = 0; c < BoardManager::MAX_WIDTH; ++c)
                    if (RunningBlock* b = board->runnerAt(r, c); b && b->rawType == LevelDesign::VALUE_STAR)
                        ++stars;
            // Seven stars were placed during the long wait; at most one can have been shot on its way down.
            rewardSeen = stars >= 6;
        }
    }
    EXPECT_TRUE(rewardSeen);

    // Turns 9 and 12 repeat the text of turn 8, because the turns from 9 to 12 set none.
    const std::map<int, std::string> expectedTexts = {
        {1, "Drag new shooter to the tower position"},
        {2, "Collect energies to generate new Shooter"},
        {3, "Now place another Shooter"},
        {4, "Same level Shooters can be merged"},
        {5, "You are doing great!\nshoot and collect more energy"},
        {6, "More Shooter you have, stronger defense you will get"},
        {7, "You could swap 2 different Shooters to get a better position"},
        {8, "Excellent!\n Now defend against a stronger Enemy"},
        {9, "Excellent!\n Now defend against a stronger Enemy"},
        {12, "Excellent!\n Now defend against a stronger Enemy"},
        {13, "That's all!\nNow clear all the enemies"},
    };
    for (const auto& [turn, text] : expectedTexts) EXPECT_EQ(texts[turn], text) << "turn " << turn;
    // On these turns the script expects the player to place the waiting shooter.
    for (int turn : {1, 3, 6, 10}) EXPECT_EQ(canMove[turn], NEW_SHOOTER) << "turn " << turn;
    // By turn 12 the player has followed each instruction, so the script asks for the shooter at
    // (1, 3) to go to (0, 3) in the same column.
    EXPECT_EQ(canPush[12], (std::vector<GridPos>{{0, 3}}));
    EXPECT_EQ(canMove[12], (GridPos{1, 3}));
    EXPECT_TRUE(canPush[13].empty());
    EXPECT_EQ(canMove[13], FREE);
    for (int turn = 1; turn <= 13; ++turn) EXPECT_TRUE(sawEvent("Tutorial_" + std::to_string(turn))) << turn;
    EXPECT_EQ(prefs->getInt("finishTutorial", 0), 1);
}

}  // namespace
}  // namespace mv::testing
