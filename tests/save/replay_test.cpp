// The replay of a record on the real board: replay mode from a record given before start-up, one
// segment per space key in the development editor, the imitated drop, steps and removals.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "level/level_design.h"
#include "support/game_fixture.h"

namespace mv::testing {
namespace {

using Actions = std::vector<std::vector<int32_t>>;

class ReplayTest : public GameFixture {
  public:
    void startReplay(const std::string& record, uint64_t seed = 1) { startWithRecord(record, seed); }

    PlaybackData& rec() const { return *board->playback(); }

    static InputSnapshot editorKeys(bool editor, std::vector<Key> keys) {
        InputSnapshot in;
        in.isEditor = editor;
        in.keysDown = std::move(keys);
        return in;
    }
    // The space key in the development editor: one segment.
    void press() { frame(editorKeys(true, {Key::Space})); }

    // Which cells hold a piece, row by row, as a string of "." and "#"; for comparing whole boards.
    std::string ground() const {
        std::string s;
        for (int r = 0; r < BoardManager::MAX_HEIGHT; ++r) {
            for (int c = 0; c < BoardManager::MAX_WIDTH; ++c) s += board->runnerAt(r, c) ? '#' : '.';
            s += '/';
        }
        return s;
    }
    // Every piece with its number (a pickup with its kind): the ground, the slots and the waiting
    // shooter. A replayed runner takes its number as its raw value too, so raw values do not count.
    std::string pieces() const {
        std::string s;
        for (int r = 0; r < BoardManager::MAX_HEIGHT; ++r)
            for (int c = 0; c < BoardManager::MAX_WIDTH; ++c)
                if (RunningBlock* b = board->runnerAt(r, c))
                    s += b->rawType > 0 ? fmt::format("{}{}:{} ", r, c, b->value)
                                        : fmt::format("{}{}:pickup{} ", r, c, b->rawType);
        s += "| ";
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < BoardManager::MAX_WIDTH; ++c)
                if (ShootingBlock* b = board->shooterAt(r, c))
                    s += fmt::format("{}{}:{} ", r, c, b->getPower());
        if (ShootingBlock* w = board->preShooterBlock()) s += fmt::format("| waiting {}", w->getPower());
        return s;
    }
    // Pieces standing in the scene, whether or not the board's grid knows them: a second piece put
    // on an occupied cell or slot shows up here.
    int liveShooters() const {
        int n = 0;
        forEachNode(scene->root(), [&](const Node& node) {
            const ShootingBlock* s = node.get<ShootingBlock>();
            if (s && s != board->instantShooterOnButton.get() && node.activeInHierarchy() &&
                !node.destroyPending())
                ++n;
        });
        return n;
    }
    int liveRunners() const {
        int n = 0;
        for (const auto& child : board->runningBlockContainer()->children())
            if (child->get<RunningBlock>() && child->activeSelf() && !child->destroyPending()) ++n;
        return n;
    }
    template <class F>
    static void forEachNode(const Node& node, const F& f) {
        f(node);
        for (const auto& c : node.children()) forEachNode(*c, f);
    }
    // Replays every segment, giving each the time its animations and volleys take.
    void replayAll() {
        while (!rec().step.empty()) {
            press();
            frames(2.5f);
        }
    }

    std::string slots() const {
        std::string s;
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < BoardManager::MAX_WIDTH; ++c) {
                ShootingBlock* b = board->shooterAt(r, c);
                s += b ? static_cast<char>('0' + b->getPower()) : '.';
            }
            s += '/';
        }
        return s;
    }
};

constexpr const char* RECORD =
    "2 0 -1 -1,11 3 6 2,11 -2 6 5,|1 -1 -1 0 3|12 6 2 5 2,12 6 5 5 5,11 4 6 1,|1 0 3 1 3|";

TEST_F(ReplayTest, ARecordGivenBeforeStartUpIsReplayedSegmentBySegment) {
    LogCapture cap;
    startReplay(RECORD);
    EXPECT_TRUE(board->isDieenx);
    EXPECT_TRUE(cap.contains("Playback has 5 items"));
    ASSERT_EQ(rec().step.size(), 5u);
    // Replay mode starts from an empty board: everything comes from the record.
    EXPECT_EQ(runnersOnGround(), 0);
    EXPECT_EQ(shootersInSlots(), 0);
    EXPECT_FALSE(board->preShooter);

    // Without the key, or outside the editor, nothing is replayed.
    frame(editorKeys(true, {}));
    frame(editorKeys(false, {Key::Space}));
    frame(editorKeys(true, {Key::Enter}));
    EXPECT_EQ(rec().step.size(), 5u);
    EXPECT_FALSE(board->preShooter);

    press();
    EXPECT_EQ(rec().step.size(), 4u);
    ASSERT_NE(board->preShooterBlock(), nullptr);
    EXPECT_EQ(board->preShooterBlock()->getPower(), 0);
    ASSERT_NE(board->runnerAt(6, 2), nullptr);
    EXPECT_EQ(board->runnerAt(6, 2)->value, 3);
    EXPECT_EQ(board->runnerAt(6, 2)->rawType, 3);
    ASSERT_NE(board->runnerAt(6, 5), nullptr);
    EXPECT_EQ(board->runnerAt(6, 5)->rawType, LevelDesign::VALUE_KEY);
    frames(1.1f);  // the entry animation

    press();
    EXPECT_TRUE(cap.contains("PlayBack move shooter -1 -1 0 3"));
    frames(0.5f);
    EXPECT_FALSE(board->preShooter);
    EXPECT_EQ(slots(), "...0.../......./");
    frames(1.5f);  // the volley and the turn timers; the board plays no turn of its own
    EXPECT_EQ(board->turn, 0);
    EXPECT_EQ(ground(), "......./......./......./......./......./......./..#..#./");

    press();
    EXPECT_TRUE(cap.contains("PlayBack move runner 6 2 5 2"));
    EXPECT_TRUE(cap.contains("PlayBack move runner 6 5 5 5"));
    EXPECT_EQ(ground(), "......./......./......./......./......./..#..#./.#...../");
    EXPECT_EQ(board->runnerAt(6, 1)->value, 4);
    frames(1.1f);
    EXPECT_EQ(board->runnerAt(5, 2)->node().position(), board->mapRunningSlot[5][2]->position());

    press();
    frames(0.5f);
    EXPECT_EQ(slots(), "......./...0.../");

    // The last segment is empty; after it the key does nothing.
    press();
    EXPECT_TRUE(rec().step.empty());
    const std::string board0 = ground() + slots();
    const std::string text = rec().turnData;
    press();
    frames(0.5f);
    EXPECT_EQ(ground() + slots(), board0);
    EXPECT_EQ(rec().turnData, text);
}

// What the player keeps in the store, the analytics flags set aside.
std::map<std::string, MemoryPreferences::Value> playersKeys(const MemoryPreferences& p) {
    std::map<std::string, MemoryPreferences::Value> keys;
    for (const auto& [k, v] : p.values())
        if (!k.starts_with("1event_")) keys.emplace(k, v);
    return keys;
}

TEST_F(ReplayTest, AReplayWritesNothingToThePlayersStore) {
    struct Case {
        const char* name;
        std::function<void(ReplayTest&)> act;
    };
    const Case cases[] = {
        {"a star shot down",
         [](ReplayTest& t) {
             t.press();  // the waiting shooter and a star in its column
             t.frames(1.1f);
             t.press();  // the drop: the volley takes the star, which flies to the counter
             t.frames(3.0f);
         }},
        {"stars added", [](ReplayTest& t) { t.board->addStar(5); }},
        {"a win collected",
         [](ReplayTest& t) {
             t.board->collectNormal();
             t.frames(4.0f);
         }},
        {"a bomb strike",
         [](ReplayTest& t) {
             t.press();
             t.frames(1.1f);
             t.board->doBomb();
             t.frames(3.0f);
         }},
        {"a marketing level", [](ReplayTest& t) { t.board->startMktLevel(3, true); }},
        {"a level cleared",
         [](ReplayTest& t) {
             t.board->checkFinishLevel();  // the ground is empty: the replayed level is won
             t.frames(4.0f);
             ASSERT_EQ(t.board->level, 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The player's own game: 555 stars and a stored board.
        prefs = std::make_shared<MemoryPreferences>();
        startGame(2);
        prefs->setInt("star", 555);
        prefs->flush();
        const auto stored = playersKeys(*prefs);

        startReplay("2 0 -1 -1,11 -3 6 3,|1 -1 -1 0 3|");
        c.act(*this);
        EXPECT_EQ(playersKeys(*prefs), stored);
    }
    // The star did reach the replayed board's own counter.
    prefs = std::make_shared<MemoryPreferences>();
    startReplay("2 0 -1 -1,11 -3 6 3,|1 -1 -1 0 3|");
    const int before = board->star;
    cases[0].act(*this);
    EXPECT_EQ(board->star, before + 1);
}

class ResumedGameReplayTest : public ReplayTest {
  public:
    // A stored later game with shooters, a waiting shooter, runners and a key, resumed: the record
    // then lists every restored piece twice, as uploaded records of resumed games do.
    void resumeStoredGame() {
        startGame(2);
        clearBoard();
        putWaitingShooter(0);
        putShooter(1, 0, 2);
        putShooter(0, 0, 4);
        putShooter(3, 1, 1);
        putRunner(6, 2, 7, 3);
        putRunner(4, 4, 12, 6);
        putRunner(5, 3, 0, LevelDesign::VALUE_KEY);
        putRunner(6, 6, 5000, 5);  // out of reach of every shooter: the level goes on
        board->saveData("");
        startScene();
    }
};

TEST_F(ResumedGameReplayTest, TheRecordOfAResumedGameReplaysTheRestoredBoard) {
    resumeStoredGame();
    const std::string played = pieces();
    const std::string record = board->playback()->turnData;
    // The record keeps its form: the restored shooter of slot (0, 2) is listed twice.
    size_t listed = 0;
    for (size_t at = record.find("2 1 0 2,"); at != std::string::npos; at = record.find("2 1 0 2,", at + 1))
        ++listed;
    ASSERT_EQ(listed, 2u) << record;

    prefs = std::make_shared<MemoryPreferences>();
    startReplay(record);
    press();
    frames(1.1f);
    EXPECT_EQ(pieces(), played);
    EXPECT_EQ(liveShooters(), shootersInSlots() + 1);
    EXPECT_EQ(liveRunners(), runnersOnGround());
}

TEST_F(ResumedGameReplayTest, AKeyShotDuringTheReplayLeavesTheShootersOfThePlay) {
    resumeStoredGame();
    // Into the key's column: the volley takes the key, whose arrival puts the waiting shooter into
    // the first free slot and spawns the next one.
    drag(board->shooterAt(0, 4)->node(), 0, 3);
    frames(3.0f);
    ASSERT_EQ(board->runnerAt(5, 3), nullptr);
    ASSERT_NE(board->shooterAt(0, 0), nullptr) << "the key put no shooter into a slot";
    const std::string played = pieces();
    const std::string record = board->playback()->turnData;

    prefs = std::make_shared<MemoryPreferences>();
    startReplay(record);
    replayAll();
    EXPECT_EQ(pieces(), played);
    EXPECT_EQ(liveShooters(), shootersInSlots() + (board->preShooter ? 1 : 0));
    EXPECT_EQ(liveRunners(), runnersOnGround());
}

TEST_F(ResumedGameReplayTest, ThePlacementOfTheWaitingShooterMayComeBeforeOrAfterTheKeyArrives) {
    resumeStoredGame();
    drag(board->shooterAt(0, 4)->node(), 0, 3);
    frames(3.0f);
    const std::string played = pieces();
    const std::string record = board->playback()->turnData;

    // Pressed at once after the move, the segment with the key's placement comes before the replay's
    // own key has arrived.
    prefs = std::make_shared<MemoryPreferences>();
    startReplay(record);
    press();
    frames(1.1f);
    press();
    frames(0.45f);  // the drop and the volley have begun; the key is not shot yet
    while (!rec().step.empty()) press();
    frames(3.0f);
    EXPECT_EQ(pieces(), played);
    EXPECT_EQ(liveShooters(), shootersInSlots() + (board->preShooter ? 1 : 0));
}

TEST_F(ReplayTest, APieceRecordedOnAnOccupiedPlaceTakesItNeverStandsBesideIt) {
    struct Case {
        const char* name;
        const char* record;
        const char* after;
    };
    const Case cases[] = {
        {"the same shooter twice", "2 1 0 0,2 1 0 0,", "| 00:1 "},
        {"another shooter", "2 1 0 0,2 3 0 0,", "| 00:3 "},
        {"the same runner twice", "11 5 3 3,11 5 3 3,", "33:5 | "},
        {"another runner", "11 5 3 3,11 8 3 3,", "33:8 | "},
        {"a key where a runner stood", "11 5 3 3,11 -2 3 3,", "33:pickup-2 | "},
        {"the same waiting shooter twice", "2 2 -1 -1,2 2 -1 -1,", "| | waiting 2"},
        {"another waiting shooter", "2 2 -1 -1,2 4 -1 -1,", "| | waiting 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startReplay(c.record);
        press();
        frames(1.1f);
        EXPECT_EQ(pieces(), c.after);
        EXPECT_EQ(liveShooters(), shootersInSlots() + (board->preShooter ? 1 : 0));
        EXPECT_EQ(liveRunners(), runnersOnGround());
    }
}

TEST_F(ReplayTest, TheReplayIsRecordedAgainBehindTheRecord) {
    startReplay("2 0 -1 -1,11 3 6 2,|1 -1 -1 0 3|");
    press();
    press();
    frames(0.5f);
    EXPECT_EQ(rec().turnData,
              std::string("2 0 -1 -1,11 3 6 2,|1 -1 -1 0 3|") + "2 0 -1 -1,11 3 6 2,|1 -1 -1 0 3|");
    EXPECT_EQ(rec().step.size(), 1u);  // the parsed record is not disturbed
}

TEST_F(ReplayTest, ADropFloatsAboveItsSlotThenLandsAndTheShootersFire) {
    startReplay("2 0 -1 -1,11 50 6 3,|1 -1 -1 0 3|");
    press();
    frames(1.1f);
    Node* shooter = board->preShooter.get();
    ASSERT_NE(shooter, nullptr);
    const Vec3 slot = board->listSlot[0][3]->position();
    const Vec3 above = slot + Vec3(0, 1.5f, 0);

    press();
    const double t0 = scene->time();
    frames(0.15f);
    // On the way along a straight line, not there yet.
    const Vec3 start = board->downTouchObjectPos;
    const Vec3 p = shooter->position();
    EXPECT_NEAR(glm::length(p - start) + glm::length(above - p), glm::length(above - start), 1e-3f);
    EXPECT_GT(glm::length(p - start), 0.3f * glm::length(above - start));
    EXPECT_GT(glm::length(above - p), 0.3f * glm::length(above - start));
    EXPECT_EQ(board->shooterAt(0, 3), nullptr);

    ASSERT_TRUE(runUntil([&] { return board->shooterAt(0, 3) != nullptr; }, 1.0f));
    EXPECT_NEAR(scene->time() - t0, 0.3, 2 * DT);
    EXPECT_LT(glm::length(shooter->position() - above), 1e-3f);
    EXPECT_FALSE(board->preShooter);
    EXPECT_FALSE(board->touchObject);
    EXPECT_FALSE(board->locking);

    const double landed = scene->time();
    ASSERT_TRUE(runUntil([&] { return board->locking; }, 1.0f));
    EXPECT_NEAR(scene->time() - landed, 0.1, 2 * DT);
    EXPECT_LT(glm::length(shooter->position() - slot), 1e-3f);

    // The volley still hits as in play.
    frames(1.0f);
    ASSERT_NE(board->runnerAt(6, 3), nullptr);
    EXPECT_LT(board->runnerAt(6, 3)->value, 50);
}

TEST_F(ReplayTest, ARefusedDropGoesBackToWhereTheShooterStarted) {
    // The waiting shooter of power 0 may not land on a shooter of another number.
    startReplay("2 0 -1 -1,2 2 0 3,|1 -1 -1 0 3|");
    board->downTouchObjectPos = Vec3(9, 9, 9);  // a stale pick-up from earlier
    press();
    const Vec3 start = board->preShooter->position();
    press();
    frames(0.6f);
    ASSERT_NE(board->preShooterBlock(), nullptr);
    EXPECT_LT(glm::length(board->preShooter->position() - start), 1e-3f);
    EXPECT_EQ(board->shooterAt(0, 3)->getPower(), 2);
    EXPECT_FALSE(board->lockingAlone);
    frames(0.5f);
    EXPECT_FALSE(board->locking);
}

struct GroundCase {
    const char* name;
    const char* record;  // the first segment sets up the board, the second is the action under test
    const char* before;
    const char* after;
};

TEST_F(ReplayTest, StepsAndRemovalsOnTheGround) {
    const char* setUp = "......./......./......./...#.../......./......./......./";
    const GroundCase cases[] = {
        {"step", "11 5 3 3,|12 3 3 2 3,", setUp, "......./......./...#.../......./......./......./......./"},
        {"step from an empty cell", "11 5 3 3,|12 6 2 5 2,", setUp, setUp},
        {"step onto its own cell", "11 5 3 3,|12 3 3 3 3,", setUp, setUp},
        {"step off the ground", "11 5 3 3,|12 3 3 9 3,", setUp, setUp},
        {"removal", "11 5 3 3,|13 3 3,", setUp, "......./......./......./......./......./......./......./"},
        {"removal of an empty cell", "11 5 3 3,|13 4 4,", setUp, setUp},
        {"removal off the ground", "11 5 3 3,|13 -1 3,", setUp, setUp},
    };
    for (const GroundCase& c : cases) {
        SCOPED_TRACE(c.name);
        startReplay(c.record);
        press();
        frames(1.1f);
        EXPECT_EQ(ground(), c.before);
        const NodeRef piece(&board->runnerAt(3, 3)->node());
        press();
        frames(0.3f);
        EXPECT_EQ(ground(), c.after);
        ASSERT_TRUE(piece);
        if (RunningBlock* r = board->runnerAt(2, 3)) {
            EXPECT_EQ(&r->node(), piece.get());
            EXPECT_LT(glm::length(piece->position() - board->mapRunningSlot[2][3]->position()), 1e-3f);
        } else if (RunningBlock* r3 = board->runnerAt(3, 3)) {
            EXPECT_EQ(&r3->node(), piece.get());
            EXPECT_TRUE(piece->activeSelf());
        } else {
            // Taken off: parked for reuse.
            EXPECT_EQ(piece->parent(), board->runningBlockCache());
            EXPECT_FALSE(piece->activeSelf());
        }
    }
}

TEST_F(ReplayTest, EachCodeReachesItsBoardOperation) {
    struct Case {
        const char* name;
        const char* record;
        const char* slotsAfter;
        bool waiting;               // a waiting shooter afterwards
        const char* recordedAgain;  // what the replayed segment appends to the record
    };
    const Case cases[] = {
        {"shooter into a slot", "2 3 1 4,", "......./....3../", false, "2 3 1 4,"},
        {"waiting shooter", "2 4 -1 -1,", "......./......./", true, "2 4 -1 -1,"},
        // The board's own power decides, not the recorded one.
        {"instant shooter", "4 6,", "......./......./", true, "4 0,2 0 -1 -1,"},
        {"bomb", "3,", "......./......./", false, "3,"},
        {"unknown code", "7 1 2,", "......./......./", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startReplay(c.record);
        const std::string before = rec().turnData;
        press();
        EXPECT_EQ(slots(), c.slotsAfter);
        EXPECT_EQ(board->preShooter != nullptr, c.waiting);
        EXPECT_EQ(rec().turnData, before + c.recordedAgain);
    }
}

TEST_F(ReplayTest, AnEmptySegmentTakesOnePress) {
    startReplay("11 5 3 3,||12 3 3 2 3,");
    ASSERT_EQ(rec().step.size(), 3u);
    press();
    press();
    EXPECT_EQ(rec().step.size(), 1u);
    EXPECT_NE(board->runnerAt(3, 3), nullptr);
    press();
    EXPECT_EQ(board->runnerAt(3, 3), nullptr);
    EXPECT_NE(board->runnerAt(2, 3), nullptr);
}

TEST_F(ReplayTest, ActionsTooShortForTheirCodeAreSkipped) {
    LogCapture cap;
    startReplay("11 5 3 3,");
    // Hand-made steps: every code cut short, an empty action, then one whole action that still runs.
    rec().step = {{{1, -1, -1, 0}, {2, 0, -1}, {4}, {11, 3, 6}, {12, 3, 3, 2}, {13, 3}, {}, {11, 7, 4, 4}}};
    const std::string before = rec().turnData;
    press();
    EXPECT_TRUE(cap.contains("PlayBack skips action 1: 4 numbers, 5 needed"));
    EXPECT_TRUE(cap.contains("PlayBack skips action 2: 3 numbers, 4 needed"));
    EXPECT_TRUE(cap.contains("PlayBack skips action 4: 1 numbers, 2 needed"));
    EXPECT_TRUE(cap.contains("PlayBack skips action 11: 3 numbers, 4 needed"));
    EXPECT_TRUE(cap.contains("PlayBack skips action 12: 4 numbers, 5 needed"));
    EXPECT_TRUE(cap.contains("PlayBack skips action 13: 2 numbers, 3 needed"));
    EXPECT_FALSE(cap.contains("PlayBack move"));
    EXPECT_FALSE(board->preShooter);
    EXPECT_EQ(ground(), "......./......./......./......./....#../......./......./");
    EXPECT_EQ(rec().turnData, before + "11 7 4 4,");
}

TEST_F(ReplayTest, AShooterMoveWithoutAShooterOrASlotDoesNothing) {
    LogCapture cap;
    const std::string setUp = "2 1 0 0,|";
    for (const char* move : {"1 0 1 0 3", "1 0 0 2 3", "1 0 0 0 7", "1 -1 -1 0 3"}) {
        SCOPED_TRACE(move);
        startReplay(setUp + move + "|");
        press();
        const Vec3 p = board->shooterAt(0, 0)->node().position();
        press();
        frames(0.6f);
        EXPECT_EQ(slots(), "1....../......./");
        EXPECT_EQ(board->shooterAt(0, 0)->node().position(), p);
        EXPECT_FALSE(board->lockingAlone);
    }
    EXPECT_TRUE(cap.contains("PlayBack finds no shooter move from 0 1 to 0 3"));
}

}  // namespace
}  // namespace mv::testing
