// The revive's clearing of the four rows nearest the shooters, and the star collection after a win.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "actions/action_fixture.h"
#include "level/level_design.h"

namespace mv::testing {
namespace {

// Adds two probes to the action fixture: whether the board has been saved, and when each cell lost
// its piece.
class ReviveCollectionTest : public ActionFixture {
  public:
    // A test that relies on this sets hasData to 0 beforehand, so a 1 read later can only come
    // from a save made after that point.
    bool saved() const { return prefs->getInt("hasData", 0) == 1; }

    // Runs frames and notes, per cell, when it stopped holding a piece.
    std::map<std::pair<int, int>, double> watchClearances(float seconds) {
        std::map<std::pair<int, int>, double> cleared;
        std::map<std::pair<int, int>, bool> held;
        // The snapshot is taken before any frame runs, so a cell that is empty at the start never
        // shows up in the result.
        for (int r = 0; r < BoardManager::MAX_HEIGHT; ++r)
            for (int c = 0; c < BoardManager::MAX_WIDTH; ++c) held[{r, c}] = board->runnerAt(r, c) != nullptr;
        const double start = scene->time();
        runUntil(
            [&] {
                for (auto& [cell, was] : held) {
                    // Clearing the flag keeps the first time only. The times are read once per
                    // check, so they are no finer than a frame.
                    if (was && !board->runnerAt(cell.first, cell.second)) {
                        cleared[cell] = scene->time() - start;
                        was = false;
                    }
                }
                // The condition is never met, so the run uses up all the given seconds and later
                // clearances are noted too.
                return false;
            },
            seconds);
        return cleared;
    }
};

TEST_F(ReviveCollectionTest, ReviveClearsRowsZeroToThreeOneByOne) {
    // Five pieces in rows 0 to 3 (a key among them), two further back.
    putRunner(0, 4, 9, 9);
    putRunner(1, 0, 3, 3);
    putRunner(1, 6, 0, LevelDesign::VALUE_KEY);
    putRunner(2, 2, 40, 40);
    putRunner(3, 5, 5, 5);
    RunningBlock* back1 = putRunner(4, 1, 6, 6);
    RunningBlock* back2 = putRunner(6, 3, 0, LevelDesign::VALUE_STAR);
    prefs->setInt("hasData", 0);
    const std::string before = record();
    LogCapture log;

    board->doRevive();
    EXPECT_TRUE(log.contains("doRevive"));
    EXPECT_TRUE(board->lockingAlone);
    // The lock lasts 2.2 s, so 2.15 s stops just short of its end and the 0.1 s further down
    // crosses it.
    const auto cleared = watchClearances(2.15f);

    // Rows go from 0 upward and columns from left to right. The first piece goes at 0.4 s and each
    // next one 0.2 s later, so the fifth goes at 0.4 + 4 * 0.2 = 1.2 s.
    const std::pair<std::pair<int, int>, double> expected[] = {
        {{0, 4}, 0.4}, {{1, 0}, 0.6}, {{1, 6}, 0.8}, {{2, 2}, 1.0}, {{3, 5}, 1.2}};
    ASSERT_EQ(cleared.size(), 5u);
    for (const auto& [cell, at] : expected) {
        SCOPED_TRACE(std::to_string(cell.first) + "," + std::to_string(cell.second));
        ASSERT_EQ(cleared.count(cell), 1u);
        EXPECT_NEAR(cleared.at(cell), at, DT + 1e-4);
    }
    // The clearing adds one "13 row col" entry per piece, in clearing order. The key is recorded
    // like the others, and rows 4 and 6 add nothing.
    EXPECT_EQ(record(), before + "13 0 4,13 1 0,13 1 6,13 2 2,13 3 5,");

    // Locked for 1.2 + 1 s, then the check and the save.
    EXPECT_TRUE(board->lockingAlone);
    EXPECT_FALSE(saved());
    frames(0.1f);
    EXPECT_FALSE(board->lockingAlone);
    EXPECT_TRUE(saved());
    EXPECT_EQ(board->runnerAt(4, 1), back1);
    EXPECT_EQ(board->runnerAt(6, 3), back2);
}

TEST_F(ReviveCollectionTest, ReviveWithNothingNearStillLocksAndSaves) {
    RunningBlock* back = putRunner(5, 5, 7, 7);
    prefs->setInt("hasData", 0);
    board->doRevive();
    // The lock shrinks with the number of pieces: 0.2 * (5 + 1) + 1 = 2.2 s for five, and 0.2 + 1
    // = 1.2 s for none. The checks at 1.15 s and 1.25 s enclose that.
    EXPECT_TRUE(watchClearances(1.15f).empty());
    EXPECT_TRUE(board->lockingAlone);
    EXPECT_FALSE(saved());
    frames(0.1f);
    EXPECT_FALSE(board->lockingAlone);
    EXPECT_TRUE(saved());
    EXPECT_EQ(board->runnerAt(5, 5), back);
}

TEST_F(ReviveCollectionTest, ReviveNeedsAWatchedVideo) {
    struct Case {
        const char* name;
        bool loaded, watched, revived;
    };
    // The first case would have been watched to the end, so only the missing video holds the
    // revive back there.
    const Case cases[] = {{"no video", false, true, false},
                          {"closed early", true, false, false},
                          {"watched", true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startQuiet(2);
        putRunner(0, 3, 5, 5);
        putRunner(5, 3, 5, 5);
        adClient->rewarded = c.loaded;
        adClient->watchToEnd = c.watched;
        ui->showRevive();
        LogCapture log;
        board->reward4Revive();
        // The toast tells a missing video from one closed early: the latter sends the event but
        // shows no toast and brings no revive.
        EXPECT_EQ(!toasts().empty() && toasts().back() == "Rewarded video is not available!", !c.loaded);
        EXPECT_EQ(sawEvent("reward4Revive"), c.loaded);
        frames(0.1f);
        EXPECT_EQ(ui->popupRevive->activeSelf(), !c.revived);
        EXPECT_EQ(log.contains("doRevive"), c.revived);
        // This brings the time to 0.6 s, past the 0.4 s at which the first piece is cleared.
        frames(0.5f);
        EXPECT_EQ(board->runnerAt(0, 3) == nullptr, c.revived);
    }
}

TEST_F(ReviveCollectionTest, NormalCollectionPaysTwentyLocksAndShowsAnInterstitial) {
    putRunner(5, 0, 3, 3);
    board->changeStar(10);
    board->collectNormal();
    ASSERT_TRUE(board->lockingAlone);
    // The lock is expected to last waitlockTime in all. The interstitial comes half a second
    // before its end, at d + 0.5, and the release at d + 1.
    const float d = board->waitlockTime - 1.0f;
    ASSERT_GT(d, 0.0f);
    const double start = scene->time();

    ASSERT_TRUE(runUntil([&] { return adClient->interstitialShown > 0; }, d + 1.0f));
    EXPECT_NEAR(scene->time() - start, d + 0.5, DT + 1e-4);
    EXPECT_TRUE(sawEvent("Inter_collectwin"));
    EXPECT_TRUE(board->lockingAlone);
    ASSERT_TRUE(runUntil([&] { return !board->lockingAlone; }, 1.0f));
    EXPECT_NEAR(scene->time() - start, d + 1.0, DT + 1e-4);
    // 10 stars from before plus the 20 paid make 30. The extra second after it shows that neither
    // the payment nor the interstitial comes twice.
    EXPECT_TRUE(waitForStars(30));
    frames(1.0f);
    EXPECT_EQ(board->star, 30);
    EXPECT_EQ(adClient->interstitialShown, 1);
}

TEST_F(ReviveCollectionTest, TripledCollection) {
    struct Case {
        const char* name;
        bool loaded;
        int stars;
        bool interstitial, toast;
    };
    // A watched video pays 3 * 20 = 60 and skips the interstitial. Without one the call falls back
    // to the normal 20, with the toast and the interstitial.
    const Case cases[] = {{"after a video", true, 60, false, false}, {"no video", false, 20, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startQuiet(2);
        putRunner(5, 0, 3, 3);
        adClient->rewarded = c.loaded;
        board->changeStar(0);
        board->reward4X3Collect();
        EXPECT_EQ(sawEvent("reward4CollectX3"), c.loaded);
        EXPECT_EQ(!toasts().empty() && toasts().back() == "Rewarded video is not available!", c.toast);
        frames(0.1f);
        // Only the fallback takes the animation lock this early.
        EXPECT_EQ(board->lockingAlone, !c.loaded);
        EXPECT_TRUE(waitForStars(c.stars));
        frames(3.0f);
        EXPECT_EQ(board->star, c.stars);
        EXPECT_EQ(adClient->interstitialShown > 0, c.interstitial);
    }
}

}  // namespace
}  // namespace mv::testing
