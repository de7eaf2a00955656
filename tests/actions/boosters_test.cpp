// Boosters bought with stars or a video: the bomb strike, the instant shooter, the star gift; the
// bomb button's attention and the free-bomb suggestion.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "actions/action_fixture.h"
#include "level/level_design.h"

namespace mv::testing {
namespace {

// One shell seen by watchBombs. `at` counts from the watchBombs call, so it equals the time since
// the strike when the watch starts right after the purchase.
struct BombDrop {
    double at;  // seconds after the strike started
    Vec3 pos;
};

// seen_ lives as long as one test, so a later watch doesn't count shells noted by an earlier one.
class BoostersTest : public ActionFixture {
  public:
    int bombValue() const {
        return static_cast<int>(LevelDesign::getBombValue(board->level, board->playTime));
    }

    // Runs `seconds` of frames and notes every bomb that appears.
    std::vector<BombDrop> watchBombs(float seconds) {
        std::vector<BombDrop> drops;
        const double start = scene->time();
        runUntil(
            [&] {
                for (const auto& c : scene->root().children()) {
                    if (c->name != "BombShell(Clone)" || seen_.count(c->id())) continue;
                    seen_.insert(c->id());
                    drops.push_back({scene->time() - start, c->position()});
                }
                // Never satisfied, so the frames run for the whole of `seconds` and the lambda
                // just collects.
                return false;
            },
            seconds);
        return drops;
    }

    bool saved() const { return prefs->getInt("hasData", 0) == 1; }
    // Zeroing the flag first lets a later saved() prove that a save happened since, not at the
    // start of the game.
    void forgetSave() { prefs->setInt("hasData", 0); }

  private:
    std::set<uint64_t> seen_;
};

TEST_F(BoostersTest, StarPurchasesNeedTwoHundredStars) {
    struct Op {
        const char* name;
        std::function<void(BoardManager&)> buy;
    };
    const Op ops[] = {{"star4Bomb", [](BoardManager& b) { b.star4Bomb(); }},
                      {"star4InstantShooter", [](BoardManager& b) { b.star4InstantShooter(); }}};
    for (const Op& op : ops) {
        SCOPED_TRACE(op.name);
        clearBoard();
        putRunner(3, 3, 12, 12);
        // Fifty short of the price. changeStar sets the total: had it added, the second pass would
        // hold 300 and the check for 150 below would fail.
        board->changeStar(150);
        const std::string before = record();
        const size_t eventsBefore = events().size();
        op.buy(*board);
        EXPECT_EQ(toasts().back(), "You don't have enough stars!");
        EXPECT_EQ(board->star, 150);
        EXPECT_EQ(record(), before);
        EXPECT_FALSE(board->preShooter);
        EXPECT_FALSE(board->lockingAlone);
        EXPECT_EQ(events().size(), eventsBefore);
        EXPECT_TRUE(watchBombs(1.0f).empty());
        EXPECT_EQ(board->runnerAt(3, 3)->value, 12);
    }
}

TEST_F(BoostersTest, BombStrikeHitsEveryNumberedRunnerAndSparesPickups) {
    board->level = 6;  // a bomb worth a few points
    const int b = bombValue();
    // With b = 4 the runners hold 1, 10 and 6: the first is destroyed, 10 is halved to 5 (b + 1)
    // and 6 - 4 leaves 2 (b - 2). At b = 2 the third would be left with 0.
    ASSERT_GE(b, 4);
    RunningBlock* small = putRunner(0, 5, 1, 1);
    RunningBlock* big = putRunner(2, 1, 2 * b + 2, 9);     // more than twice the bomb: halved
    RunningBlock* modest = putRunner(4, 3, 2 * b - 2, 9);  // less than twice: loses the bomb's value
    RunningBlock* key = putRunner(3, 6, 0, LevelDesign::VALUE_KEY);
    // Copied before the strike, because the first runner is gone when the drops are compared.
    const Vec3 cells[] = {small->node().position(), big->node().position(), modest->node().position()};
    board->changeStar(250);
    forgetSave();
    const std::string before = record();

    board->star4Bomb();
    EXPECT_EQ(board->star, 50);
    EXPECT_TRUE(sawEvent("star4InstantShooter"));
    EXPECT_EQ(record(), before + "3,");
    EXPECT_TRUE(board->lockingAlone);
    EXPECT_EQ(board->bombTurn, 1);
    EXPECT_EQ(board->bombTurnAgo, 0);

    // Row by row: (0, 5) first, then (2, 1), then (4, 3), 0.35 s apart, from 7 units above each runner.
    const std::vector<BombDrop> drops = watchBombs(2.0f);
    // The key at (3, 6) comes between the second and third targets in this order; three drops, not
    // four, show it was skipped.
    ASSERT_EQ(drops.size(), 3u);
    for (size_t i = 0; i < drops.size(); ++i) {
        SCOPED_TRACE(i);
        // A shell is noticed at the frame that first shows it, so it may be up to one frame off;
        // for i = 2 the expected time is 0.70 s.
        EXPECT_NEAR(drops[i].at, 0.35 * static_cast<double>(i), DT + 1e-4);
        EXPECT_NEAR(drops[i].pos.x, cells[i].x, 1e-3);
        EXPECT_NEAR(drops[i].pos.z, cells[i].z, 1e-3);
    }
    // Locked for 1 + 0.35 x 3 = 2.05 s; saved only at the closing check.
    EXPECT_TRUE(board->lockingAlone);
    EXPECT_FALSE(saved());
    // The watch used 2.0 s of the 2.05 s lock; 0.1 s more passes its end.
    frames(0.1f);
    EXPECT_FALSE(board->lockingAlone);
    EXPECT_TRUE(saved());

    EXPECT_EQ(board->runnerAt(0, 5), nullptr);
    EXPECT_EQ(big->value, b + 1);
    EXPECT_EQ(modest->value, b - 2);
    EXPECT_EQ(board->runnerAt(3, 6), key);
}

TEST_F(BoostersTest, BombOnAGroundWithoutNumberedRunnersIsRecordedButStrikesNothing) {
    putRunner(2, 2, 0, LevelDesign::VALUE_STAR);
    board->changeStar(300);
    forgetSave();
    const std::string before = record();
    board->star4Bomb();
    // Paid for all the same.
    EXPECT_EQ(board->star, 100);
    EXPECT_EQ(record(), before + "3,");
    // With no target there is no lock to run out, so the closing check that would save doesn't
    // come either.
    EXPECT_FALSE(board->lockingAlone);
    EXPECT_EQ(board->bombTurn, 0);
    EXPECT_TRUE(watchBombs(1.5f).empty());
    EXPECT_FALSE(saved());
}

TEST_F(BoostersTest, FreeBombOnlyWhenTheTurnOffersIt) {
    for (bool free : {false, true}) {
        SCOPED_TRACE(free ? "free" : "not free");
        clearBoard();
        putRunner(3, 0, 5, 5);
        board->showSuggestBomb();
        board->isBombFree = free;
        const std::string before = record();
        board->callBomb();
        EXPECT_EQ(record() != before, free);
        EXPECT_EQ(board->suggestbombButton->activeSelf(), !free);
        // Half a second is enough: the first shell of a strike falls at once, and there is one
        // runner to hit.
        EXPECT_EQ(watchBombs(0.5f).size(), free ? 1u : 0u);
        EXPECT_TRUE(board->isBombFree == free);
        board->hideSuggestBomb();
        // One target locks the board for 1 + 0.35 = 1.35 s, so 2 s let the strike close before the
        // pass ends.
        frames(2.0f);
    }
}

TEST_F(BoostersTest, InstantShooterFliesFromTheButtonToTheStartSlot) {
    board->changeStar(200);
    forgetSave();
    board->currentPow = 3;
    // Starts away from 0, so that the 0 expected below proves a reset.
    board->instantShooterTurnAgo = 5;
    const std::string before = record();
    board->star4InstantShooter();
    EXPECT_EQ(board->star, 0);
    // Two entries, both carrying power 3; the second has the form of an added shooter, with -1 -1
    // for the waiting place instead of a row and column.
    EXPECT_EQ(record(), before + "4 3,2 3 -1 -1,");
    ShootingBlock* s = board->preShooterBlock();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getPower(), 3);
    EXPECT_EQ(board->instantShooterTurn, 1);
    EXPECT_EQ(board->instantShooterTurnAgo, 0);
    // Saved within the call, before a frame has run; the bomb strike saves at its closing check.
    EXPECT_TRUE(saved());

    const Vec3 button = board->instantShooterOnButton->node().position();
    const Vec3 startSlot = board->preSlot->position() - Vec3(0, 0, 0.28f);
    EXPECT_LT(glm::length(s->node().position() - button), 1e-3f);
    frames(0.45f);  // rising, then hovering 1 unit above the button
    EXPECT_LT(glm::length(s->node().position() - (button + Vec3(0, 1, 0))), 1e-3f);
    frames(0.6f);
    EXPECT_LT(glm::length(s->node().position() - startSlot), 1e-3f);
}

TEST_F(BoostersTest, InstantShooterWhileOneWaitsDoesNothing) {
    ShootingBlock* waiting = putWaitingShooter(0);
    const Vec3 p = waiting->node().position();
    forgetSave();
    const std::string before = record();
    const int turnAgo = board->instantShooterTurnAgo;
    board->instantAddShooter();
    EXPECT_EQ(board->preShooterBlock(), waiting);
    EXPECT_EQ(record(), before);
    EXPECT_EQ(board->instantShooterTurn, 0);
    EXPECT_EQ(board->instantShooterTurnAgo, turnAgo);
    frames(1.0f);
    EXPECT_LT(glm::length(waiting->node().position() - p), 1e-4f);
    EXPECT_FALSE(saved());
}

TEST_F(BoostersTest, VideoPurchases) {
    struct Case {
        const char* event;
        std::function<void(BoardManager&)> buy;
        std::function<bool(BoardManager&)> granted;
    };
    const Case cases[] = {
        {"reward4Bomb", [](BoardManager& b) { b.reward4Bomb(); },
         [](BoardManager& b) { return b.bombTurn == 1; }},
        {"reward4InstantShooter", [](BoardManager& b) { b.reward4InstantShooter(); },
         [](BoardManager& b) { return static_cast<bool>(b.preShooter); }},
        {"reward4Stars", [](BoardManager& b) { b.reward4Stars(); },
         [](BoardManager& b) { return b.star > 100; }},
    };
    struct Ad {
        const char* name;
        bool loaded, watched;
    };
    const Ad ads[] = {{"no video", false, true}, {"closed early", true, false}, {"watched", true, true}};
    for (const Case& c : cases) {
        for (const Ad& ad : ads) {
            SCOPED_TRACE(std::string(c.event) + ", " + ad.name);
            // A new game and a new client for each pass: rewardedShown starts from 0 again. The
            // client's switches have to be set after this call, since it replaces adClient.
            startQuiet(2);
            // reward4Bomb needs a numbered runner to hit; without one bombTurn would stay 0 and
            // the watched case would fail.
            putRunner(4, 4, 6, 6);
            board->changeStar(100);
            adClient->rewarded = ad.loaded;
            adClient->watchToEnd = ad.watched;
            c.buy(*board);
            EXPECT_EQ(!toasts().empty() && toasts().back() == "Rewarded video is not available!", !ad.loaded);
            // The event goes with the video being shown, not with the reward: closed early, it is
            // still sent and rewardedShown is 1, yet nothing is granted.
            EXPECT_EQ(sawEvent(c.event), ad.loaded);
            EXPECT_EQ(adClient->rewardedShown, ad.loaded ? 1 : 0);
            frames(3.0f);
            EXPECT_EQ(c.granted(*board), ad.loaded && ad.watched);
            // A video never costs stars.
            EXPECT_GE(board->star, 100);
        }
    }
}

TEST_F(BoostersTest, StarGiftArrivesOneByOne) {
    adClient->rewarded = true;
    board->changeStar(100);
    board->reward4Stars();
    std::vector<int> seen;
    runUntil(
        [&] {
            // Notes each change of the count. Paid as one lump, the list would hold at most 100
            // and 150, two entries against the more than five required.
            if (seen.empty() || seen.back() != board->star) seen.push_back(board->star);
            return board->star == 150;
        },
        10.0f);
    EXPECT_EQ(board->star, 150);
    // Paid as the stars reach the counter, not as one lump.
    EXPECT_GT(seen.size(), 5u);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]) << i;
    // Two more seconds catch stars that arrive late and push the total past 150.
    frames(2.0f);
    EXPECT_EQ(board->star, 150);
}

TEST_F(BoostersTest, BombButtonAttentionNeedsTwoThreatenedColumns) {
    struct Piece {
        int row, col;
        double value, raw;
    };
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        bool notified;
    };
    const double key = LevelDesign::VALUE_KEY;
    // Rows 0 and 1 threaten, and the columns are counted, not the runners: two runners in column 2
    // make one column. Keys and runners in row 2 add none.
    const Case cases[] = {
        {"columns 2 and 5", {{0, 2, 4, 4}, {1, 5, 3, 3}}, true},
        {"one column", {{0, 2, 4, 4}}, false},
        {"one column, both rows", {{0, 2, 4, 4}, {1, 2, 4, 4}}, false},
        {"a key does not threaten", {{0, 2, 4, 4}, {0, 4, 0, key}}, false},
        {"row 2 is too far", {{0, 2, 4, 4}, {2, 5, 4, 4}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearBoard();
        for (const Piece& p : c.pieces) putRunner(p.row, p.col, p.value, p.raw);
        board->checkNeedBombing();
        EXPECT_EQ(ui->buttonBomb->render.animatorEnabled, c.notified);
    }
}

TEST_F(BoostersTest, BombSuggestionHoldsTheBoardUntilSkipped) {
    ShootingBlock* s = putShooter(1, 0, 0);
    board->locking4(0.3f);  // a shorter lock already running must not end the suggestion
    board->showSuggestBomb();
    EXPECT_TRUE(board->suggestTextContainer->activeSelf());
    EXPECT_EQ(board->suggestTextContainer->find("BoardText")->render.text,
              "Tap on the Rocket to activate booster and bombard enemies");
    EXPECT_TRUE(board->suggestbombButton->activeSelf());
    EXPECT_TRUE(board->tutorialHand->activeSelf());
    EXPECT_NEAR(ui->buttonBomb->position().y, UIManager::BUTTON_SHOWN_Y, 1e-4);
    const Vec3 h = board->bombButton->position() + Vec3(0, 3, 0.2f);
    EXPECT_LT(glm::length(board->tutorialHand->position() - h), 1e-3f);
    frames(1.4f);  // the hand has tapped down towards the button
    EXPECT_LT(glm::length(board->tutorialHand->position() - (h - Vec3(0, 1.5f, 0))), 1e-3f);

    drag(s->node(), 1, 3);
    EXPECT_EQ(board->shooterAt(0, 0), s);
    // Over 1.4 s have passed, so the 0.3 s lock has long run out; what holds the board now is the
    // suggestion.
    EXPECT_TRUE(board->lockingAlone);

    board->onClickSkipSuggestText();
    EXPECT_FALSE(board->lockingAlone);
    EXPECT_FALSE(board->suggestTextContainer->activeSelf());
    EXPECT_FALSE(board->suggestbombButton->activeSelf());
    EXPECT_FALSE(board->tutorialHand->activeSelf());
    // The same drag as before now works, so it was the suggestion that refused it and not the
    // move.
    drag(s->node(), 1, 3);
    EXPECT_EQ(board->shooterAt(1, 3), s);
}

}  // namespace
}  // namespace mv::testing
