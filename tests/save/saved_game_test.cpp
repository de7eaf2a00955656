// The saved game: the whole board into the preferences store and back, the new game, the restart,
// the tutorial that is never saved, and what a damaged store does.
#include <climits>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "level/boss_path.h"
#include "save/saved_game_fields.h"
#include "save/saved_game_format.h"
#include "support/game_fixture.h"
#include "ui/number_format.h"
#include "ui/number_text.h"

namespace mv::testing {
namespace {

using Action = std::vector<int32_t>;

// Every action of a record, whatever segment it stands in.
std::vector<Action> actionsOf(const std::string& record) {
    // Splits at both separators and reads each part as blank-separated integers. Parts without a
    // number are dropped, so a comma followed by a bar adds no empty action: "2 0 -1 -1,|1 -1 -1 0
    // 3|" gives {2, 0, -1, -1} and {1, -1, -1, 0, 3}.
    std::vector<Action> out;
    std::string part;
    auto flush = [&] {
        std::istringstream in(part);
        Action a;
        for (int32_t v; in >> v;) a.push_back(v);
        if (!a.empty()) out.push_back(a);
        part.clear();
    };
    for (char ch : record) {
        if (ch == ',' || ch == '|')
            flush();
        else
            part += ch;
    }
    // Takes in a last action that no separator follows. After a closing separator the part is
    // empty and this adds nothing.
    flush();
    return out;
}

// Compares whole actions, the code in front included, so a piece counts only when its number, row
// and column all agree.
int countAction(const std::string& record, const Action& a) {
    int n = 0;
    for (const Action& x : actionsOf(record))
        if (x == a) ++n;
    return n;
}

bool loggedAbout(const LogCapture& cap, const std::string& key) {
    // The blank after the key ends the match there: a search for "level" does not accept a line
    // about "levelData".
    const std::string prefix = "Stored value of " + key + " ";
    for (const std::string& line : cap.lines())
        if (line.starts_with(prefix)) return true;
    return false;
}

// The last header line of a start-up: which header the player sees.
std::string lastHeader(const LogCapture& cap) {
    // Later lines replace earlier ones, and the result is empty if neither was logged. The capture
    // has to exist before the scene starts, or the header line is missed.
    std::string last;
    for (const std::string& line : cap.lines())
        if (line == "showTutorialBoard" || line == "hideTutorialBoard") last = line;
    return last;
}

// A null node counts as having no children. Children already marked for destruction may still be
// in the list, so they are left out.
int liveChildren(const Node* n) {
    int count = 0;
    if (n)
        for (const auto& c : n->children())
            if (!c->destroyPending()) ++count;
    return count;
}

// The straight path of a piece standing on fromRow: the rows below that number in falling order,
// down to row 0. column(5, 6) gives (5,5), (4,5), (3,5), (2,5), (1,5), (0,5); a piece on row 0
// gets an empty path.
std::vector<GridPos> column(int col, int fromRow) {
    std::vector<GridPos> p;
    for (int r = fromRow - 1; r >= 0; --r) p.push_back({r, col});
    return p;
}

// Builds a store key such as "runner63" for row 6, column 3. No separator stands between the two
// numbers, so the key is unambiguous only while both are single digits.
std::string cell(const char* name, int row, int col) {
    return name + std::to_string(row) + std::to_string(col);
}

// The tests write a game into prefs with saveData and then call startScene, which sets up a new
// board from that same store. What board shows afterwards has therefore been through the store and
// is not left over from the old object.
class SavedGameTest : public GameFixture {
  protected:
    // A game with play time 2 is used because saveData writes nothing in the first turns of level
    // 1 while the play time is 1. The pieces startGame put down are cleared, so each test knows
    // exactly what stands on the board.
    void SetUp() override {
        startGame(2);
        clearBoard();
    }

    // A later game (playTime 2) at level 5, turn 7: two slot shooters and a waiting one, a numbered
    // runner with part of its path walked, a boss, a big boss on a boss path, the three pickups, a
    // fixed-position row among the rows to come and a drawn boss path.
    void buildRichBoard() {
        board->level = 5;
        board->turn = 7;
        board->currentPow = 3;
        board->keyNeeded = 2;
        board->currentKeyNeeded = 1;
        board->keyRemain2UpPow = 7;
        board->keyTotal2UpPow = 20;
        board->bombTurn = 3;
        board->instantShooterTurn = 4;
        board->bombTurnAgo = 2;
        board->instantShooterTurnAgo = -5;
        board->currentX = 3.25f;
        board->delayTurn = 1;
        board->changeStar(123);

        // The arguments of putShooter are power, row and column, while putRunner takes row,
        // column, number and raw kind. The first shooter here has power 1 and stands in slot (0,
        // 2).
        putShooter(1, 0, 2);
        putShooter(4, 1, 6);
        putWaitingShooter(2);

        // This path stops at row 4, where a default one would run straight down to row 0. A load
        // that worked out the path afresh instead of reading it would therefore be noticed.
        board->generateBlockTo(6, 3, 25, 7, false)->setPath({{5, 3}, {4, 3}});
        putRunner(6, 5, 0, LevelDesign::VALUE_KEY);
        putRunner(2, 1, 0, LevelDesign::VALUE_STAR);
        putRunner(4, 0, 0, LevelDesign::VALUE_GIFT);
        putRunner(1, 6, 3, 2);
        putRunner(3, 2, 123456789, 1);
        // The big boss keeps only the points from index 7 on, as if the earlier ones were walked,
        // while showBossPath below gets the whole pattern. The two are stored under different
        // keys, and the difference shows whether a load mixes them up.
        const std::vector<GridPos>& boss = bossPathPattern(2);
        board->generateBlockTo(3, 6, 130, 40, false)
            ->setPath(std::vector<GridPos>(boss.begin() + 7, boss.end()));

        board->levelData = {StepData::genData(3).d(2).d(LevelDesign::VALUE_KEY),
                            StepData::genFixPosition().f(3, 7), StepData::genData(10).setSuggestBomb(true),
                            StepData::genData(40).d(LevelDesign::VALUE_KEY)};
        board->showBossPath(boss);
        frame();
        linesDrawn = liveChildren(board->lineContainer());
    }

    // Paths of earlier saves would hide which cells a save writes a path for.
    void forgetStoredPaths() {
        // Removes the path key of each cell, occupied or not, so that a path found after the next
        // save was written by that save.
        for (int r = 0; r < BoardManager::MAX_HEIGHT; ++r)
            for (int c = 0; c < BoardManager::MAX_WIDTH; ++c) prefs->deleteKey(cell("runnerPath", r, c));
    }

    void saveRichBoard() {
        // The order matters: the paths are dropped after the board is built and before it is
        // saved. Dropping them after the save would remove the very paths a load needs.
        buildRichBoard();
        forgetStoredPaths();
        board->saveData("");
    }

    // The rows as a load returns them. They equal those of buildRichBoard except the third, which
    // has lost its bomb suggestion because the stored text has no place for it.
    const std::vector<StepData> expectedRows() const {
        return {StepData::genData(3).d(2).d(LevelDesign::VALUE_KEY), StepData::genFixPosition().f(3, 7),
                StepData::genData(10), StepData::genData(40).d(LevelDesign::VALUE_KEY)};
    }

    // The default text keeps a missing key apart from one that holds an empty string, which is a
    // valid stored boss path.
    std::string storedString(const std::string& key) const { return prefs->getString(key, "<absent>"); }

    // Lines in the container once the boss path is drawn, taken by buildRichBoard before any
    // restart. A restored board must draw the same number.
    int linesDrawn = 0;
};

// Every single number of the board that a save writes, a load reads back: each row of the field
// table gets a value unlike a new board's, and a restarted scene must show it.
TEST_F(SavedGameTest, EveryNumberOfTheFieldTableComesBack) {
    buildRichBoard();
    const auto fields = savedIntFields();
    std::vector<int> written;
    for (size_t i = 0; i < fields.size(); ++i) {
        const SavedIntField& f = fields[i];
        // A range wider than 100 gets lo + 2 + i, so neighbouring rows differ and two swapped
        // fields show up: lo 0 at index 3 gives 5. A narrow range gets its upper end. The width is
        // taken in 64 bits because hi - lo overflows an int when the range spans all ints. The
        // result stays within the range for a table of up to 100 rows.
        const int v = static_cast<int64_t>(f.hi) - f.lo > 100 ? f.lo + 2 + static_cast<int>(i) : f.hi;
        (*board).*f.member = v;
        // Kept for two comparisons, first with the store and then with the restarted board, so a
        // failure tells whether the save or the load lost the number.
        written.push_back(v);
    }
    board->saveData("");
    for (size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(prefs->getInt(fields[i].key, -9), written[i]) << fields[i].key;

    startScene();
    for (size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ((*board).*fields[i].member, written[i]) << fields[i].key;
}

TEST_F(SavedGameTest, StoredKeysFollowTheTable) {
    buildRichBoard();
    forgetStoredPaths();
    const int flushes = prefs->flushCount();
    board->saveData("");
    // One flush, at the end: a save reaches the disk whole or not at all.
    EXPECT_EQ(prefs->flushCount(), flushes + 1);

    // The default -9 is none of the values expected here, so a missing key fails the check. A
    // default of -1 would not do: it is what an empty slot stores.
    EXPECT_EQ(prefs->getInt("hasData", -9), 1);
    EXPECT_EQ(prefs->getInt("star", -9), 123);
    EXPECT_EQ(prefs->getInt("level", -9), 5);
    EXPECT_EQ(prefs->getInt("pow", -9), 3);
    EXPECT_EQ(prefs->getInt("keyRemain2UpPow", -9), 7);
    EXPECT_EQ(prefs->getInt("keyTotal2UpPow", -9), 20);
    EXPECT_EQ(prefs->getInt("preShooter", -9), 2);
    EXPECT_EQ(prefs->getInt("shooter02", -9), 1);
    EXPECT_EQ(prefs->getInt("shooter16", -9), 4);
    // An empty slot is written as -1 and not as 0, since 0 is a real power: a new game starts with
    // a waiting shooter of power 0.
    EXPECT_EQ(prefs->getInt("shooter00", -9), -1);
    EXPECT_EQ(prefs->getInt("shooter15", -9), -1);
    EXPECT_EQ(prefs->getInt("bombTurnAgo", -9), 2);
    EXPECT_EQ(prefs->getInt("instantShooterTurnAgo", -9), -5);
    EXPECT_EQ(prefs->getFloat("currentX", -9), 3.25f);
    EXPECT_EQ(prefs->getInt("turn", -9), 7);
    EXPECT_EQ(prefs->getInt("delayTurn", -9), 1);

    // A key keeps the number 0; its kind is in the raw type.
    EXPECT_EQ(storedString("runner65"), "0");
    EXPECT_EQ(storedString("runnerRaw65"), "-2");
    // Each point is a row digit and a column digit, the next step first: 55, 45, 35, 25, 15, 05
    // lead from (6, 5) down to row 0.
    EXPECT_EQ(storedString("runnerPath65"), "554535251505");
    EXPECT_EQ(storedString("runner63"), "25");
    EXPECT_EQ(storedString("runnerRaw63"), "7");
    EXPECT_EQ(storedString("runnerPath63"), "5343");
    EXPECT_EQ(storedString("runner32"), "123456789");
    // Empty cells are "0" twice and get no path.
    EXPECT_EQ(storedString("runner00"), "0");
    EXPECT_EQ(storedString("runnerRaw00"), "0");
    // An absent path proves something only because forgetStoredPaths ran before the save; a key
    // left by an earlier save would still be there.
    EXPECT_FALSE(prefs->hasKey("runnerPath00"));
    EXPECT_FALSE(prefs->hasKey("runnerPath66"));
    // A runner on row 1 has one step left.
    EXPECT_EQ(storedString("runnerPath16"), "06");

    // The suggestion of a row is not kept.
    EXPECT_EQ(storedString("levelData"), "3|2|-2 0000|0|0|7|0|0|0 10 40|-2");
    // The whole pattern is stored here, from its first point (6, 3), and not just the part the big
    // boss at (3, 6) still has to walk.
    EXPECT_EQ(storedString("bossPath"), encodePoints(bossPathPattern(2)));
    EXPECT_EQ(storedString("bossPath").substr(0, 2), "63");
}

// The keys of a save are made once per tag: a save under another tag writes its own keys, and the
// untagged save is written as before.
TEST_F(SavedGameTest, SavesUnderTwoTagsKeepTheirKeysApart) {
    buildRichBoard();
    // The tagged save comes first, at level 5, and the untagged one follows at level 6. If the
    // second save reused the keys made for the first, "Otherlevel" would read 6 and "level" would
    // not.
    board->saveData("Other");
    board->level = 6;
    board->saveData("");
    EXPECT_EQ(prefs->getInt("Otherlevel", -9), 5);
    EXPECT_EQ(prefs->getInt("level", -9), 6);
    EXPECT_EQ(storedString("OtherrunnerPath65"), "554535251505");
    EXPECT_EQ(storedString("runnerPath65"), "554535251505");
    EXPECT_EQ(storedString("OtherlevelData"), storedString("levelData"));
    EXPECT_EQ(prefs->getInt("star", -9), 123) << "the star count is stored without a tag";
    EXPECT_FALSE(prefs->hasKey("Otherstar"));
}

TEST_F(SavedGameTest, ARichBoardComesBackExactly) {
    saveRichBoard();
    // A path stored with an odd length loses its last character.
    prefs->setString("runnerPath63", "53435");

    // The capture starts before the scene does, because the header line checked below is logged
    // during start-up.
    LogCapture cap;
    startScene();

    EXPECT_FALSE(board->isDieenx);
    EXPECT_EQ(board->level, 5);
    EXPECT_EQ(board->turn, 7);
    EXPECT_EQ(board->playTime, 2);
    EXPECT_EQ(board->star, 123);
    EXPECT_EQ(board->currentPow, 3);
    EXPECT_EQ(board->keyNeeded, 2);
    EXPECT_EQ(board->currentKeyNeeded, 1);
    EXPECT_EQ(board->keyRemain2UpPow, 7);
    EXPECT_EQ(board->keyTotal2UpPow, 20);
    EXPECT_EQ(board->bombTurn, 3);
    EXPECT_EQ(board->instantShooterTurn, 4);
    EXPECT_EQ(board->bombTurnAgo, 2);
    EXPECT_EQ(board->instantShooterTurnAgo, -5);
    EXPECT_EQ(board->currentX, 3.25f);
    EXPECT_EQ(board->delayTurn, 1);

    // The head-up display shows the restored game, with the normal header.
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->currentLevel->number, 5);
    EXPECT_EQ(ui->currentStep->number, 7);
    EXPECT_EQ(ui->currentStar->number, 123);
    EXPECT_EQ(ui->currentKeyNeeded->number, 1);
    EXPECT_EQ(lastHeader(cap), "hideTutorialBoard");
    ASSERT_NE(board->instantShooterOnButton.get(), nullptr);
    // The shooter on the button shows the current power, 3. The waiting shooter has power 2, so a
    // mix-up of the two would be seen.
    EXPECT_EQ(board->instantShooterOnButton->power, 3);

    EXPECT_EQ(shootersInSlots(), 2);
    ASSERT_NE(board->shooterAt(0, 2), nullptr);
    EXPECT_EQ(board->shooterAt(0, 2)->power, 1);
    ASSERT_NE(board->shooterAt(1, 6), nullptr);
    EXPECT_EQ(board->shooterAt(1, 6)->power, 4);
    ASSERT_NE(board->preShooterBlock(), nullptr);
    EXPECT_EQ(board->preShooterBlock()->power, 2);

    struct Piece {
        int row, col;
        double value, raw;
        std::vector<GridPos> path;
    };
    const std::vector<GridPos>& boss = bossPathPattern(2);
    // What must stand on the ground after the load. Pieces that were given no path of their own
    // have the straight one down their column; the runner at (6, 3) has its two points although
    // the stored text ends in a stray digit.
    const Piece pieces[] = {
        {6, 3, 25, 7, {{5, 3}, {4, 3}}},
        {6, 5, 0, LevelDesign::VALUE_KEY, column(5, 6)},
        {2, 1, 0, LevelDesign::VALUE_STAR, column(1, 2)},
        {4, 0, 0, LevelDesign::VALUE_GIFT, column(0, 4)},
        {1, 6, 3, 2, {{0, 6}}},
        {3, 2, 123456789, 1, column(2, 3)},
        {3, 6, 130, 40, std::vector<GridPos>(boss.begin() + 7, boss.end())},
    };
    // The loop below finds missing or changed pieces but not extra ones, so the total is compared
    // as well.
    EXPECT_EQ(runnersOnGround(), static_cast<int>(std::size(pieces)));
    for (const Piece& p : pieces) {
        SCOPED_TRACE(cell("cell ", p.row, p.col));
        RunningBlock* b = board->runnerAt(p.row, p.col);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->value, p.value);
        EXPECT_EQ(b->rawType, p.raw);
        EXPECT_EQ(b->path, p.path);
        EXPECT_TRUE(b->node().activeSelf());
    }
    // The kind stored as raw value also decides which component the restored node carries: key,
    // star and gift are classes of their own, not plain runners with another number.
    EXPECT_NE(board->runnerAt(6, 5)->node().get<RunningKey>(), nullptr);
    EXPECT_NE(board->runnerAt(2, 1)->node().get<RunningStar>(), nullptr);
    EXPECT_NE(board->runnerAt(4, 0)->node().get<RunningGift>(), nullptr);

    EXPECT_EQ(board->levelData, expectedRows());
    EXPECT_EQ(board->bossPath, boss);
    // Without this check the next one could pass by comparing zero lines with zero lines.
    EXPECT_GT(linesDrawn, 0);
    EXPECT_EQ(liveChildren(board->lineContainer()), linesDrawn);

    // The first segment of the record lists every restored piece twice: once as it is made, once as
    // the starting board.
    const std::string& rec = board->playback()->turnData;
    EXPECT_EQ(countAction(rec, {PlaybackData::ADD_SHOOTER, 2, -1, -1}), 2);
    EXPECT_EQ(countAction(rec, {PlaybackData::ADD_SHOOTER, 1, 0, 2}), 2);
    EXPECT_EQ(countAction(rec, {PlaybackData::ADD_SHOOTER, 4, 1, 6}), 2);
    EXPECT_EQ(countAction(rec, {PlaybackData::ADD_RUNNER, 25, 6, 3}), 2);
    // A pickup is recorded with its kind in the place of the number, since its own number is 0.
    // Runners are recorded with the number they show, 25 and 130 here, and not with their raw
    // values 7 and 40.
    EXPECT_EQ(countAction(rec, {PlaybackData::ADD_RUNNER, LevelDesign::VALUE_KEY, 6, 5}), 2);
    EXPECT_EQ(countAction(rec, {PlaybackData::ADD_RUNNER, 130, 3, 6}), 2);
    // A bar closes a segment. No move has been made since the load, so the first segment is still
    // open.
    EXPECT_EQ(rec.find('|'), std::string::npos);
}

TEST_F(SavedGameTest, ARestoredGamePlaysOn) {
    saveRichBoard();
    startScene();
    board->nextTurn();
    board->nextStep();
    EXPECT_FALSE(board->isGameOver());
    // delayTurn 1 with pieces on the ground: this turn is skipped, the pieces still step.
    EXPECT_EQ(board->turn, 7);
    // The runner went from (6, 3) to the first point of its path, (5, 3). That point is used up,
    // which is why the path saved below is "43" and no longer "5343".
    ASSERT_NE(board->runnerAt(5, 3), nullptr);
    EXPECT_EQ(board->runnerAt(5, 3)->value, 25);
    // This runner was on row 1 and has now reached row 0 with an empty path. That alone does not
    // end the game; the next step would.
    EXPECT_EQ(board->runnerAt(0, 6)->value, 3);
    // The step ended with a save of the moved board.
    EXPECT_EQ(storedString("runner53"), "25");
    EXPECT_EQ(storedString("runnerPath53"), "43");
}

// A board on which no shooter survives the load could never play another turn: it gets the waiting
// shooter a level starts with, and the rest of the saved game stays the player's.
TEST_F(SavedGameTest, AStoreWhoseShootersAreAllDamagedResumesWithAWaitingShooter) {
    saveRichBoard();
    // INT_MAX lies outside the range of shooter powers, so the load treats each of these values as
    // absent. The slots that were empty are overwritten too, which leaves no usable shooter
    // anywhere.
    prefs->setInt("preShooter", INT_MAX);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < BoardManager::MAX_WIDTH; ++c) prefs->setInt(cell("shooter", r, c), INT_MAX);

    LogCapture cap;
    startScene();
    EXPECT_TRUE(cap.contains("The stored game has no shooter left: a waiting shooter of power 3 is given"))
        << "no log line says what was done";
    EXPECT_EQ(board->level, 5);
    EXPECT_EQ(board->turn, 7);
    EXPECT_EQ(board->star, 123);
    EXPECT_EQ(shootersInSlots(), 0);
    ASSERT_NE(board->preShooterBlock(), nullptr);
    // Power 3 is the current power of the saved game. The damaged waiting shooter had power 2, so
    // this is a new shooter and not the old one recovered.
    EXPECT_EQ(board->preShooterBlock()->power, 3);

    // The player can move again: the drop plays a turn.
    frames(0.5f);
    // The position (-1, -1) stands for the place of the waiting shooter, as it does in the actions
    // of a record.
    drag(GridPos{-1, -1}, GridPos{0, 3});
    EXPECT_TRUE(runUntil([&] { return board->locking; }, 1.0f)) << "the drop played no turn";
    ASSERT_NE(board->shooterAt(0, 3), nullptr);
    EXPECT_EQ(board->shooterAt(0, 3)->power, 3);
}

// One shooter left anywhere is a board that can be played: nothing is added.
TEST_F(SavedGameTest, AStoreWithOneShooterLeftGetsNoOther) {
    // One line per kind of shooter that can survive. The kept slot (1, 6) is one that
    // saveRichBoard fills; an empty one would leave the board without shooters and set off the
    // replacement.
    struct Case {
        const char* name;
        bool keepWaiting;
        int keptRow, keptCol;  // the one slot shooter kept, (-1, -1) for none
    };
    const Case cases[] = {{"only the waiting shooter", true, -1, -1}, {"only a slot shooter", false, 1, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once per test and not once per case, so each round makes its own store and
        // repeats the start. Otherwise the damage of the first case would reach the second.
        prefs = std::make_shared<MemoryPreferences>();
        startGame(2);
        clearBoard();
        saveRichBoard();
        if (!c.keepWaiting) prefs->setInt("preShooter", INT_MAX);
        // With the kept slot at (-1, -1) no cell matches and all slots are damaged. With (1, 6)
        // that one cell keeps its power 4.
        for (int r = 0; r < 2; ++r)
            for (int col = 0; col < BoardManager::MAX_WIDTH; ++col)
                if (r != c.keptRow || col != c.keptCol) prefs->setInt(cell("shooter", r, col), INT_MAX);
        startScene();
        EXPECT_EQ(board->preShooterBlock() != nullptr, c.keepWaiting);
        EXPECT_EQ(shootersInSlots(), c.keptRow >= 0 ? 1 : 0);
    }
}

TEST_F(SavedGameTest, AnEmptyBossPathIsStoredEmptyAndRestoresEmpty) {
    saveRichBoard();
    // The store already holds a full boss path from the first save. The second save has to
    // overwrite it with an empty text; if it skipped the key, the old path would come back at the
    // next start.
    board->showBossPath({});
    board->bossPath.clear();
    board->saveData("");
    EXPECT_EQ(storedString("bossPath"), "");
    startScene();
    EXPECT_TRUE(board->bossPath.empty());
    EXPECT_EQ(liveChildren(board->lineContainer()), 0);
}

TEST_F(SavedGameTest, AFreshInstallStartsTheFirstGameWithItsTutorial) {
    // SetUp has already filled a store, so a fresh install needs a new and empty one.
    prefs = std::make_shared<MemoryPreferences>();
    LogCapture cap;
    startScene();
    EXPECT_EQ(board->level, 1);
    EXPECT_EQ(board->turn, 1);
    EXPECT_EQ(board->playTime, 1);
    EXPECT_EQ(prefs->getInt("playTime", -9), 1);
    EXPECT_EQ(board->star, 100);
    EXPECT_EQ(ui->currentStar->number, 100);
    EXPECT_EQ(lastHeader(cap), "showTutorialBoard");
    // The tutorial's first turn is not a resumable game, but the store is whole from its first flush:
    // the stars a new player starts with are in it.
    EXPECT_EQ(prefs->getInt("hasData", -9), 0);
    EXPECT_EQ(prefs->getInt("star", -9), 100);
    ASSERT_NE(board->preShooterBlock(), nullptr);
    EXPECT_EQ(board->preShooterBlock()->power, 0);
    // The waiting shooter is the first thing recorded, before any runner of the first row. The
    // position (-1, -1) marks it as waiting and not in a slot.
    EXPECT_EQ(actionsOf(board->playback()->turnData).front(), (Action{PlaybackData::ADD_SHOOTER, 0, -1, -1}));
}

TEST_F(SavedGameTest, NothingIsSavedDuringTheTutorialTurnsOfTheFirstGame) {
    struct Case {
        int playTime, level, turn;
        bool saved;
    };
    // The limit is turn 15, and it holds only when play time and level are both 1. Turn 14 is the
    // last one not saved; at turn 3 a save goes through as soon as either the level or the play
    // time is 2.
    const Case cases[] = {
        {1, 1, 1, false}, {1, 1, 10, false}, {1, 1, 14, false},
        {1, 1, 15, true}, {1, 2, 3, true},   {2, 1, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "playTime " << c.playTime << " level " << c.level << " turn " << c.turn);
        // Both keys are reset for each case, so a save of an earlier case cannot pass for one of
        // this case. A turn still at -9 shows that saveData left the store alone, and not merely
        // that it left hasData at 0.
        prefs->setInt("hasData", 0);
        prefs->setInt("turn", -9);
        board->playTime = c.playTime;
        board->level = c.level;
        board->turn = c.turn;
        board->saveData("");
        EXPECT_EQ(prefs->getInt("hasData", -9), c.saved ? 1 : 0);
        EXPECT_EQ(prefs->getInt("turn", -9), c.saved ? c.turn : -9);
    }
}

TEST_F(SavedGameTest, ClosingTheAppDuringTheTutorialReplaysItWithPlayTimeOne) {
    struct Case {
        const char* name;
        int storedPlayTime;  // as the store holds it when the app closes
    };
    // The second case: a player who never finished the tutorial is brought back to the first game.
    for (const Case c : {Case{"first game", 1}, Case{"count moved on", 3}}) {
        SCOPED_TRACE(c.name);
        prefs = std::make_shared<MemoryPreferences>();
        startScene();
        ASSERT_EQ(board->playTime, 1);
        board->turn = 10;
        // Play time 1, level 1 and turn 10 lie within the turns that are not saved, so this call
        // stores no game and the next start has nothing to resume.
        board->saveData("");  // the end of turn 10
        // Written straight into the store: the second case needs a play time of 3 beside an
        // unfinished tutorial. The start has to bring it back to 1, not count on to 4.
        prefs->setInt("playTime", c.storedPlayTime);

        LogCapture cap;
        startScene();
        EXPECT_EQ(board->level, 1);
        EXPECT_EQ(board->turn, 1);
        EXPECT_EQ(board->playTime, 1);
        EXPECT_EQ(prefs->getInt("playTime", -9), 1);
        EXPECT_EQ(lastHeader(cap), "showTutorialBoard");
    }
}

TEST_F(SavedGameTest, AfterAGameOverTheNextStartIsANewGameAtLevelOne) {
    // The values are unlike those of a new game, so each one left over would show: level 8, turn
    // 11, power 4 and a shooter in a slot. Only the 77 stars are meant to outlive the game.
    board->level = 8;
    board->turn = 11;
    board->currentPow = 4;
    board->changeStar(77);
    putShooter(4, 0, 1);
    putRunner(3, 3, 50, 5);
    board->saveData("");
    // Makes sure a stored game exists first; the 0 expected after the game over then comes from
    // the game over and not from a save that never happened.
    ASSERT_EQ(prefs->getInt("hasData", -9), 1);

    // A numbered runner on row 0 has no path left: the next step ends the game.
    putRunner(0, 3, 9, 3);
    board->nextTurn();
    board->nextStep();
    ASSERT_TRUE(board->isGameOver());
    EXPECT_EQ(prefs->getInt("hasData", -9), 0);

    startScene();
    EXPECT_EQ(board->level, 1);
    EXPECT_EQ(board->turn, 1);
    // SetUp began with play time 2, and the new game counts one more.
    EXPECT_EQ(board->playTime, 3);
    EXPECT_EQ(prefs->getInt("playTime", -9), 3);
    EXPECT_EQ(board->star, 77);
    EXPECT_EQ(ui->currentStar->number, 77);
    EXPECT_EQ(board->currentPow, 0);
    EXPECT_EQ(shootersInSlots(), 0);
    ASSERT_NE(board->preShooterBlock(), nullptr);
    EXPECT_EQ(board->preShooterBlock()->power, 0);
    EXPECT_EQ(board->bombTurnAgo, 0);
    EXPECT_EQ(board->instantShooterTurnAgo, 0);
    // The multiplier is worked out from level 1 and the new play time 3, so it does not carry over
    // from the lost game either.
    EXPECT_EQ(board->currentX, LevelDesign::getXByLevel(1, 3));
    EXPECT_EQ(prefs->getInt("1event_resetGame", 0), 1);
    // A later game is saved from its first step on.
    EXPECT_EQ(prefs->getInt("hasData", -9), 1);
    EXPECT_EQ(prefs->getInt("level", -9), 1);
}

TEST_F(SavedGameTest, ARestartClearsEveryPieceOfTheOldGame) {
    buildRichBoard();
    board->resetGame(1);
    frame();
    EXPECT_EQ(board->level, 1);
    EXPECT_EQ(board->turn, 1);
    EXPECT_EQ(board->playTime, 3);
    EXPECT_EQ(shootersInSlots(), 0);
    ASSERT_NE(board->preShooterBlock(), nullptr);
    EXPECT_EQ(board->preShooterBlock()->power, 0);
    // The new game's first row is on the ground; nothing of the old one is.
    EXPECT_GT(runnersOnGround(), 0);
    // The last row is left out because the new game's first row stands there. Any piece on the
    // rows before it could only belong to the old game.
    for (int r = 0; r < BoardManager::MAX_HEIGHT - 1; ++r)
        for (int c = 0; c < BoardManager::MAX_WIDTH; ++c) EXPECT_EQ(board->runnerAt(r, c), nullptr);
    // The old boss path is gone; a path drawn now belongs to a big boss of the new first row.
    EXPECT_NE(board->bossPath, bossPathPattern(2));
    if (board->bossPath.empty()) {
        EXPECT_EQ(liveChildren(board->lineContainer()), 0);
    }
}

TEST_F(SavedGameTest, ARecordAtStartUpLoadsNothing) {
    saveRichBoard();
    // The store holds a complete rich game at this point. The values checked below are those of a
    // board that read none of it: level 1, 100 stars and no rows to come.
    startWithRecord("2 0 -1 -1,11 3 6 2,|1 -1 -1 0 3|");

    EXPECT_TRUE(board->isDieenx);
    EXPECT_EQ(runnersOnGround(), 0);
    EXPECT_EQ(shootersInSlots(), 0);
    EXPECT_EQ(board->preShooterBlock(), nullptr);
    EXPECT_EQ(board->level, 1);
    EXPECT_EQ(board->star, 100);  // not even the star count
    EXPECT_TRUE(board->levelData.empty());
    // The stored game is still marked as resumable, so a later start without a record can go on
    // with it.
    EXPECT_EQ(prefs->getInt("hasData", -9), 1);
    EXPECT_EQ(prefs->getInt("playTime", -9), 2);  // as startGame(2) left it: no new game was counted
}

TEST_F(SavedGameTest, AReplayNeverOverwritesTheStoredGame) {
    saveRichBoard();
    const std::string levelBefore = prefs->getString("levelData", "?");
    startWithRecord("2 0 -1 -1,11 3 6 2,|1 -1 -1 0 3|");
    ASSERT_TRUE(board->isDieenx);
    // Two calls for a record of two segments: the first puts down the waiting shooter and the
    // runner, the second makes the drop.
    board->playback()->dieenx();
    board->playback()->dieenx();
    frames(2.0f);  // the replayed drop fires, the step ends in a completion check that would save
    // Saves asked for directly must be ignored in replay mode too, not only those a finished step
    // would make. The replayed board is at level 1, so a write would show in the stored level,
    // which has to stay 5.
    board->saveData("");
    EXPECT_EQ(prefs->getString("levelData", "?"), levelBefore);
    EXPECT_EQ(prefs->getInt("level", -1), 5);
}

TEST_F(SavedGameTest, ARecordThatDoesNotParseLoadsTheStoredGame) {
    saveRichBoard();
    // The x is no number, and one bad entry refuses the whole record. The start then goes on as if
    // no record had been given.
    startWithRecord("2 0 x,");
    EXPECT_FALSE(board->isDieenx);
    EXPECT_EQ(board->level, 5);
    EXPECT_GT(runnersOnGround(), 0);
}

// Damaged stores: one key at a time holds something the game never writes.
struct Damage {
    const char* name;
    // The key to overwrite. The test also uses it to leave out the one general check that this
    // damage is bound to fail.
    const char* key;
    // The type held here is part of the damage, because it selects the setter. The int 7 under
    // "runnerRaw63" is a fault although the number is right, since that key is stored as text.
    std::variant<int, float, std::string> value;
    // Runs right after the load, before the test plays a step that would move the pieces.
    std::function<void(BoardManager&)> check;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Damage. Without it a failure would print the bytes of the struct instead of the name of the
// case.
void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.name;
}

// Joins the helpers of SavedGameTest, such as saveRichBoard, with GetParam from the parameter
// interface.
class DamagedStoreTest : public SavedGameTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedStoreTest, TheValueIsTreatedAsAbsentAndTheRestIsLoaded) {
    const Damage& d = GetParam();
    saveRichBoard();
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // The branches must be if constexpr: the lambda is compiled once for each type, and an
            // ordinary if would also have to compile setInt with a string. decay_t strips the
            // const and the reference, which would make the comparisons fail.
            if constexpr (std::is_same_v<T, int>)
                prefs->setInt(d.key, v);
            else if constexpr (std::is_same_v<T, float>)
                prefs->setFloat(d.key, v);
            else
                prefs->setString(d.key, v);
        },
        d.value);

    LogCapture cap;
    startScene();
    // Falling back in silence is not enough: the log has to name the damaged key.
    EXPECT_TRUE(loggedAbout(cap, d.key)) << "no log line names " << d.key;
    d.check(*board);

    // Everything else is the saved game.
    const std::string key = d.key;
    // Whole keys are compared, since "level" is also the beginning of "levelData" and damage to
    // the rows must leave the level at 5.
    if (key != "level") {
        EXPECT_EQ(board->level, 5);
    }
    if (key != "turn") {
        EXPECT_EQ(board->turn, 7);
    }
    if (key != "star") {
        EXPECT_EQ(board->star, 123);
    }
    // Slot keys carry their row and column, as in "shooter02", so a prefix is tested here. It does
    // not match "preShooter" or "instantShooterTurn", for which both slot shooters must still be
    // there.
    if (!key.starts_with("shooter")) {
        EXPECT_EQ(shootersInSlots(), 2);
    }
    if (key != "preShooter") {
        ASSERT_NE(board->preShooterBlock(), nullptr);
    }
    // The star at (2, 1) and the runner at (3, 2) are damaged by none of the cases, so they are
    // checked without a condition.
    ASSERT_NE(board->runnerAt(2, 1), nullptr);
    EXPECT_EQ(board->runnerAt(2, 1)->path, column(1, 2));
    ASSERT_NE(board->runnerAt(3, 2), nullptr);
    EXPECT_EQ(board->runnerAt(3, 2)->value, 123456789);
    if (key != "levelData") {
        EXPECT_EQ(board->levelData, expectedRows());
    }
    if (key != "bossPath") {
        EXPECT_EQ(board->bossPath, bossPathPattern(2));
    }

    // No piece may stand or head off the board: the restored game plays a step without harm.
    for (int r = 0; r < BoardManager::MAX_HEIGHT; ++r)
        for (int c = 0; c < BoardManager::MAX_WIDTH; ++c)
            if (const RunningBlock* b = board->runnerAt(r, c))
                for (const GridPos& p : b->path) {
                    EXPECT_TRUE(p.row >= 0 && p.row < BoardManager::MAX_HEIGHT && p.col >= 0 &&
                                p.col < BoardManager::MAX_WIDTH)
                        << "a path of " << cell("runner", r, c) << " leaves the board";
                }
    // Nothing is asserted after the step, because its outcome differs from case to case. It shows
    // that a board with a missing piece or a runner without a path can still be moved without a
    // crash.
    board->nextTurn();
    board->nextStep();
}

// A runner whose kind or number cannot be used is dropped as a whole; a piece is never made from
// the half that is left.
void emptyCell63(BoardManager& b) {
    EXPECT_EQ(b.runnerAt(6, 3), nullptr);
}
// A bad path costs only the path: the runner stays with its number 25. None of the points is kept,
// so "5373" does not leave a path ending at (5, 3).
void noPath63(BoardManager& b) {
    ASSERT_NE(b.runnerAt(6, 3), nullptr);
    EXPECT_EQ(b.runnerAt(6, 3)->value, 25);
    EXPECT_TRUE(b.runnerAt(6, 3)->path.empty());
}
// One bad row discards the whole list. In "3|x|2 10" the second row is sound, and it goes as well.
void noRows(BoardManager& b) {
    EXPECT_TRUE(b.levelData.empty());
}
void noBossPath(BoardManager& b) {
    EXPECT_TRUE(b.bossPath.empty());
    EXPECT_EQ(liveChildren(b.lineContainer()), 0);
}
// The fallback is not a constant but the multiplier that belongs to the restored level 5 and play
// time 2. The level and the play time therefore have to be known before it is chosen.
void levelMultiplier(BoardManager& b) {
    EXPECT_EQ(b.currentX, LevelDesign::getXByLevel(5, 2));
}

// Some of the values parse well and fail only on their meaning. "5373" gives (5, 3) and (7, 3),
// but the rows end at 6; 99999999999 does not fit in 32 bits; and "0001|2|3|4|5|6|7|8" holds eight
// values for seven columns. The counters fall back to a fixed start value, for example 100 stars,
// level 1 or turn 0.
INSTANTIATE_TEST_SUITE_P(SavedGame, DamagedStoreTest,
                         ::testing::Values(Damage{"RawNotANumber", "runnerRaw63", std::string("abc"),
                                                  emptyCell63},
                                           Damage{"RawEmpty", "runnerRaw63", std::string(""), emptyCell63},
                                           Damage{"RawNaN", "runnerRaw63", std::string("nan"), emptyCell63},
                                           Damage{"RawOfNoPiece", "runnerRaw63", std::string("-7"),
                                                  emptyCell63},
                                           Damage{"RawNotWhole", "runnerRaw63", std::string("2.5"),
                                                  emptyCell63},
                                           Damage{"RawOfWrongType", "runnerRaw63", 7, emptyCell63},
                                           Damage{"NumberNotANumber", "runner63", std::string("25x"),
                                                  emptyCell63},
                                           Damage{"NumberZeroOnARunner", "runner63", std::string("0"),
                                                  emptyCell63},
                                           Damage{"NumberOfAKeyIsNotNeeded", "runner65", std::string("junk"),
                                                  [](BoardManager& b) {
                                                      // The kind -2 says all there is to know about a key,
                                                      // so the junk in its number is logged but the piece
                                                      // stays, together with its path.
                                                      ASSERT_NE(b.runnerAt(6, 5), nullptr);
                                                      EXPECT_NE(b.runnerAt(6, 5)->node().get<RunningKey>(),
                                                                nullptr);
                                                      EXPECT_EQ(b.runnerAt(6, 5)->path, column(5, 6));
                                                  }},
                                           Damage{"PathWithALetter", "runnerPath63", std::string("5x43"),
                                                  noPath63},
                                           Damage{"PathOffTheBoard", "runnerPath63", std::string("5373"),
                                                  noPath63},
                                           Damage{"PathNegative", "runnerPath63", std::string("-1-1"),
                                                  noPath63},
                                           Damage{"BossPathWithALetter", "bossPath", std::string("6353a3"),
                                                  noBossPath},
                                           Damage{"BossPathOffTheBoard", "bossPath", std::string("6393"),
                                                  noBossPath},
                                           Damage{"RowWithALetter", "levelData", std::string("3|x|2 10"),
                                                  noRows},
                                           Damage{"RowWithAnEmptyValue", "levelData", std::string("3||2 10"),
                                                  noRows},
                                           Damage{"RowWithAPlus", "levelData", std::string("3|+2"), noRows},
                                           Damage{"RowOutOfRange", "levelData", std::string("99999999999"),
                                                  noRows},
                                           Damage{"RowOfNoPiece", "levelData", std::string("3|-7"), noRows},
                                           Damage{"FixedRowTooLong", "levelData",
                                                  std::string("0001|2|3|4|5|6|7|8"), noRows},
                                           Damage{"MultiplierOfWrongType", "currentX", std::string("3.25"),
                                                  levelMultiplier},
                                           Damage{"MultiplierZero", "currentX", 0.0f, levelMultiplier},
                                           Damage{"LevelBelowOne", "level", -3,
                                                  [](BoardManager& b) { EXPECT_EQ(b.level, 1); }},
                                           // Counters out of the range the game keeps them in.
                                           Damage{"StarsNegative", "star", -5,
                                                  [](BoardManager& b) { EXPECT_EQ(b.star, 100); }},
                                           Damage{"TurnNegative", "turn", -1,
                                                  [](BoardManager& b) { EXPECT_EQ(b.turn, 0); }},
                                           Damage{"GamesPlayedNegative", "playTime", -3,
                                                  [](BoardManager& b) { EXPECT_EQ(b.playTime, 0); }},
                                           Damage{"PowerNegative", "pow", -1,
                                                  [](BoardManager& b) { EXPECT_EQ(b.currentPow, 0); }},
                                           Damage{"PowerAtIntMax", "pow", INT_MAX,
                                                  [](BoardManager& b) { EXPECT_EQ(b.currentPow, 0); }},
                                           Damage{
                                               "ShooterPowerAtIntMax", "shooter02", INT_MAX,
                                               [](BoardManager& b) {
                                                   // Only the damaged slot comes back empty. The
                                                   // shooter in the other slot stays, so no replacement
                                                   // is called for.
                                                   EXPECT_EQ(b.shooterAt(0, 2), nullptr);
                                                   ASSERT_NE(b.shooterAt(1, 6), nullptr);
                                               }},
                                           Damage{"ShooterPowerBelowNone", "shooter02", -7,
                                                  [](BoardManager& b) {
                                                      // Unlike -1, which is the normal mark of an empty
                                                      // slot, -7 is reported as damage. The slot is empty
                                                      // in both cases.
                                                      EXPECT_EQ(b.shooterAt(0, 2), nullptr);
                                                  }},
                                           Damage{"WaitingShooterPowerAtIntMax", "preShooter", INT_MAX,
                                                  [](BoardManager& b) {
                                                      // No waiting shooter is made up here, because the
                                                      // two slot shooters survive and the board can be
                                                      // played with them.
                                                      EXPECT_EQ(b.preShooterBlock(), nullptr);
                                                  }},
                                           Damage{"KeysPerShooterZero", "keyNeeded", 0,
                                                  [](BoardManager& b) { EXPECT_GE(b.keyNeeded, 1); }},
                                           Damage{"KeysStillNeededZero", "currentKeyNeeded", 0,
                                                  [](BoardManager& b) { EXPECT_GE(b.currentKeyNeeded, 1); }},
                                           Damage{"KeysStillNeededAtIntMin", "currentKeyNeeded", INT_MIN,
                                                  [](BoardManager& b) { EXPECT_GE(b.currentKeyNeeded, 1); }},
                                           Damage{"StageKeysZero", "keyTotal2UpPow", 0,
                                                  [](BoardManager& b) { EXPECT_GE(b.keyTotal2UpPow, 1); }},
                                           Damage{"BombsUsedNegative", "bombTurn", -1,
                                                  [](BoardManager& b) { EXPECT_EQ(b.bombTurn, 0); }},
                                           Damage{
                                               "InstantShootersUsedNegative", "instantShooterTurn", -2,
                                               [](BoardManager& b) { EXPECT_EQ(b.instantShooterTurn, 0); }},
                                           Damage{"SkippedTurnsAtIntMax", "delayTurn", INT_MAX,
                                                  [](BoardManager& b) { EXPECT_EQ(b.delayTurn, 0); }}),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names and needs them to be unique, which is why the cases are named
                             // in joined words.
                             return std::string(info.param.name);
                         });

// Counters the game counts up (or down) stop at the int limits instead of wrapping round, in play and
// in what is saved next.
struct AtTheLimit {
    const char* name;
    const char* key;
    int stored;
    // Has to push the counter past its limit by way of the game's own functions. If it left the
    // counter alone, the test would pass without showing anything.
    std::function<void(GameFixture&)> act;
    std::function<int(const BoardManager&)> field;
};

void PrintTo(const AtTheLimit& c, std::ostream* os) {
    *os << c.name;
}

class CounterLimitTest : public SavedGameTest, public ::testing::WithParamInterface<AtTheLimit> {};

TEST_P(CounterLimitTest, ACounterAtItsLimitStaysThere) {
    const AtTheLimit& c = GetParam();
    saveRichBoard();
    // The limit is put straight into the store, since no test could play that many turns. The load
    // must accept it as a valid value, or the counter would fall back to its default before act
    // runs.
    prefs->setInt(c.key, c.stored);
    startScene();
    ASSERT_EQ(c.field(*board), c.stored) << "a value at the limit is a valid stored value";
    c.act(*this);
    EXPECT_EQ(c.field(*board), c.stored);
    // The board may hold the right value and still store another, so the saved number is checked
    // as well.
    board->saveData("");
    EXPECT_EQ(prefs->getInt(c.key, 0), c.stored);
}

// Reports the removal to the board directly, without firing a volley at the key. The cell (4, 2)
// is free on the rich board, and the second of frames gives the key time to arrive and be counted.
void collectAKey(GameFixture& f) {
    RunningBlock* k = f.putRunner(4, 2, 0, LevelDesign::VALUE_KEY);
    ASSERT_NE(k, nullptr);
    f.board->onKeyRemoved(*dynamic_cast<RunningKey*>(k));
    f.frames(1.0f);
}

// The limit lies in the direction in which a counter moves: keyRemain2UpPow runs down and is
// tested at INT_MIN, while the others run up and are tested at INT_MAX.
INSTANTIATE_TEST_SUITE_P(
    SavedGame, CounterLimitTest,
    ::testing::Values(AtTheLimit{"Level", "level", INT_MAX,
                                 [](GameFixture& f) {
                                     // The ground cleared: the next level is set up (and saved) after the
                                     // reward.
                                     f.clearBoard();
                                     // checkFinishLevel sees a level as won only when the ground
                                     // is empty, so the board is cleared first.
                                     f.board->checkFinishLevel();
                                     f.frames(4.0f);
                                 },
                                 [](const BoardManager& b) { return b.level; }},
                      AtTheLimit{"Turn", "turn", INT_MAX,
                                 [](GameFixture& f) {
                                     // The saved board has delayTurn 1, with which nextTurn skips
                                     // the turn and leaves the number as it is. The limit would
                                     // then not be tested at all.
                                     f.board->delayTurn = -1;
                                     f.board->startFire();
                                     f.board->nextTurn();
                                 },
                                 [](const BoardManager& b) { return b.turn; }},
                      AtTheLimit{"Stars", "star", INT_MAX,
                                 [](GameFixture& f) {
                                     // One star would wrap round by a single step and twenty by
                                     // more; both have to stop at INT_MAX.
                                     f.board->addStar(1);
                                     f.board->addStar(20);
                                 },
                                 [](const BoardManager& b) { return b.star; }},
                      AtTheLimit{"StageKeys", "keyRemain2UpPow", INT_MIN, collectAKey,
                                 [](const BoardManager& b) { return b.keyRemain2UpPow; }},
                      AtTheLimit{"BombsUsed", "bombTurn", INT_MAX, [](GameFixture& f) { f.board->doBomb(); },
                                 [](const BoardManager& b) { return b.bombTurn; }},
                      AtTheLimit{"InstantShootersUsed", "instantShooterTurn", INT_MAX,
                                 [](GameFixture& f) {
                                     // Only without a waiting shooter: the saved one goes.
                                     f.scene->destroy(*f.board->preShooter);
                                     // The reference is let go only after destroy, which needs it
                                     // to find the node.
                                     f.board->preShooter.reset();
                                     f.board->instantAddShooter();
                                 },
                                 [](const BoardManager& b) { return b.instantShooterTurn; }}),
    [](const ::testing::TestParamInfo<AtTheLimit>& info) { return std::string(info.param.name); });

TEST_F(SavedGameTest, GamesPlayedAtTheLimitStayThereOnANewGame) {
    prefs = std::make_shared<MemoryPreferences>();
    // The store has no saved game, so the start begins a new one and would count the play time up
    // from here.
    prefs->setInt("playTime", INT_MAX);
    // With the tutorial marked as finished, the start counts on from the stored play time. An
    // unfinished one would bring it back to 1, and the limit would not be reached.
    prefs->setInt("finishTutorial", 1);
    startScene();
    EXPECT_EQ(board->playTime, INT_MAX);
    EXPECT_EQ(prefs->getInt("playTime", 0), INT_MAX);
}

TEST_F(SavedGameTest, PowerStopsAtTheStrongestShooterANumberCanShow) {
    ShootingBlock* a = putShooter(ShootingBlock::MAX_POWER, 0, 1);
    putShooter(ShootingBlock::MAX_POWER, 0, 2);
    EXPECT_TRUE(std::isfinite(a->getCount()));
    // Two shooters of equal power merge into one of the next power. At the top there is no next
    // power, so the merged shooter must stay at MAX_POWER, and its count must still be finite to
    // be shown.
    drag(a->node(), 0, 2);  // a merge
    frames(0.5f);
    ASSERT_NE(board->shooterAt(0, 2), nullptr);
    EXPECT_EQ(board->shooterAt(0, 2)->getPower(), ShootingBlock::MAX_POWER);
    EXPECT_TRUE(std::isfinite(board->shooterAt(0, 2)->getCount()));

    // A power-up at the top keeps the top.
    board->updatePow(ShootingBlock::MAX_POWER);
    board->keyRemain2UpPow = 0;
    board->currentKeyNeeded = 1;
    clearBoard();
    putShooter(ShootingBlock::MAX_POWER, 1, 0);
    board->keyRemain2UpPow = 0;
    board->currentKeyNeeded = 1;
    // No keys remain until the next power and one is needed for the next shooter, so this key is
    // the one that would raise the power beyond the top.
    collectAKey(*this);
    EXPECT_EQ(board->currentPow, ShootingBlock::MAX_POWER);
}

// The text forms on their own.

TEST(SavedGameFormat, PointsAreDigitPairs) {
    struct Case {
        const char* text;
        std::vector<GridPos> points;
    };
    const Case cases[] = {
        {"635342", {{6, 3}, {5, 3}, {4, 2}}},
        {"", {}},
        {"0006", {{0, 0}, {0, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case is run in both directions, so the encoder and the decoder cannot share a
        // mistake about the order of row and column.
        EXPECT_EQ(encodePoints(c.points), c.text);
        EXPECT_EQ(decodePoints(c.text, "k"), c.points);
    }
    LogCapture cap;
    // A trailing odd character is no point, and no fault.
    EXPECT_EQ(decodePoints("63534", "k"), (std::vector<GridPos>{{6, 3}, {5, 3}}));
    EXPECT_EQ(decodePoints("6", "k"), std::vector<GridPos>{});
    // The odd digit is dropped without a log line, unlike a letter or a point off the board.
    EXPECT_TRUE(cap.lines().empty());
}

TEST(SavedGameFormat, LevelRowsBothWays) {
    const std::vector<StepData> rows = {StepData::genData(3).d(2).d(LevelDesign::VALUE_KEY),
                                        StepData::genFixPosition().f(3, 7), StepData::genData(10)};
    // Blanks part the rows and bars the values of a row. A row with fixed positions starts with
    // "000" directly in front of its first value: "0000|0|0|7|0|0|0" is that mark and the seven
    // columns 0, 0, 0, 7, 0, 0, 0.
    EXPECT_EQ(encodeRows(rows), "3|2|-2 0000|0|0|7|0|0|0 10");
    EXPECT_EQ(decodeRows("3|2|-2 0000|0|0|7|0|0|0 10", "levelData"), rows);
    EXPECT_EQ(encodeRows({}), "");
    EXPECT_TRUE(decodeRows("", "levelData").empty());

    // A restored row never suggests the bomb.
    std::vector<StepData> suggested = {StepData::genData(5).setSuggestBomb(true)};
    const std::vector<StepData> back = decodeRows(encodeRows(suggested), "levelData");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_FALSE(back[0].hasSuggestBomb);
    EXPECT_EQ(back[0].data, std::vector<int32_t>{5});

    // Rows without values survive the trip too.
    const std::vector<StepData> sparse = {
        StepData::genData(3), StepData{}, StepData::genFixPosition(),
        StepData::genData(LevelDesign::VALUE_STAR).d(LevelDesign::VALUE_GIFT)};
    // The empty row stands between others, so it must neither vanish nor shift the rows after it,
    // and a fixed row without values must still come back as a fixed one.
    EXPECT_EQ(decodeRows(encodeRows(sparse), "levelData"), sparse);
}

TEST(SavedGameFormat, StoredNumbersParseOrAreAbsent) {
    EXPECT_EQ(parseStoredNumber("12", "k"), 12.0);
    EXPECT_EQ(parseStoredNumber("-2", "k"), -2.0);
    EXPECT_EQ(parseStoredNumber("0", "k"), 0.0);
    // A double holds whole numbers exactly up to 2^53, about 9e15, so both of these must come back
    // without rounding.
    EXPECT_EQ(parseStoredNumber(plainNumber(1e15), "k"), 1e15);
    EXPECT_EQ(parseStoredNumber(plainNumber(2147483647.0), "k"), 2147483647.0);
    // The parser takes the whole text or nothing. The usual library conversions would skip the
    // blank in " 12", stop at the x in "12x" and accept "nan", "Infinity" and "+3".
    for (const char* bad : {"", "abc", "12x", " 12", "1 2", "nan", "Infinity", "+3"}) {
        SCOPED_TRACE(bad);
        // A new capture for each text, so the log line of an earlier one cannot satisfy the check
        // for this one.
        LogCapture cap;
        EXPECT_FALSE(parseStoredNumber(bad, "runner42").has_value());
        EXPECT_TRUE(loggedAbout(cap, "runner42"));
    }
}

}  // namespace
}  // namespace mv::testing
