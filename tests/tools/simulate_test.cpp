// The balance lab: rows that do not depend on the number of jobs or on sharding, crash-safe resume,
// the bookkeeping of one game, the report and the comparison.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "board/board_manager.h"

#include "support/temp_dir.h"
#include "tools/death_records.h"
#include "tools/simulate.h"

namespace mv::sim {
namespace {

namespace fs = std::filesystem;

// A fresh directory per test, removed afterwards.
using mv::testing::TempDir;

// A file that cannot be opened reads as an empty string, which lets the polling loops below call
// this before the child process has created its output.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The fields of one CSV line.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string x; std::getline(ss, x, ',');) f.push_back(x);
    return f;
}

// A last piece without a newline still counts as a line, so a torn row is included; empty text
// gives no lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    std::string l;
    while (std::getline(ss, l)) out.push_back(l);
    return out;
}

// games.csv without its last column (wall seconds, the one measurement that differs between runs).
std::string withoutWall(const std::string& gamesCsv) {
    std::string out;
    // Cuts at the last comma, so "40,greedy,1.5" becomes "40,greedy". The header loses its last
    // column in the same way, which keeps both sides of a comparison alike.
    for (const auto& l : lines(gamesCsv)) out += l.substr(0, l.rfind(',')) + "\n";
    return out;
}

// Equality compares the full text of the three files, so the order of the rows counts as well as
// their content.
struct RunFiles {
    std::string games, levels, turns;
    bool operator==(const RunFiles&) const = default;
};

RunFiles filesOf(const std::string& dir) {
    return {withoutWall(readFile(dir + "/games.csv")), readFile(dir + "/levels.csv"),
            readFile(dir + "/turns.csv")};
}

// Seed base 40 with 8 games gives seeds 40 to 47. Tests below rely on these numbers when they look
// up or forge rows, so changing them here means changing the literals there.
RunOptions tinyRun(const std::string& dir, int jobs) {
    RunOptions o;
    o.settings.maxTurns = 25;
    o.settings.playTime = 2;
    o.seedBase = 40;
    o.games = 8;
    o.jobs = jobs;
    o.outDir = dir;
    return o;
}

TEST(Simulate, JobsDoNotChangeTheRows) {
    TempDir tmp;
    const RunSummary one = runSimulation(tinyRun(tmp / "j1", 1));
    const RunSummary four = runSimulation(tinyRun(tmp / "j4", 4));
    EXPECT_EQ(one.played, 8);
    EXPECT_EQ(four.played, 8);
    const RunFiles a = filesOf(tmp / "j1");
    EXPECT_EQ(a, filesOf(tmp / "j4"));
    // Rows in seed order, one per game.
    const auto rows = lines(a.games);
    // The header plus eight games.
    ASSERT_EQ(rows.size(), 9u);
    // Starts at 1 to skip the header: row 1 must hold seed 40 and row 8 seed 47. Finished games
    // must therefore be written in seed order even when four jobs complete them in another order.
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(seedOfLine(rows[i]), 40 + i - 1);
}

TEST(Simulate, ShardsMergedEqualTheWholeRun) {
    TempDir tmp;
    runSimulation(tinyRun(tmp / "whole", 2));
    std::vector<std::string> shards;
    std::set<uint64_t> seen;
    for (int k = 1; k <= 3; ++k) {
        RunOptions o = tinyRun(tmp / ("shard" + std::to_string(k)), 2);
        o.shard = {k, 3};
        runSimulation(o);
        shards.push_back(o.outDir);
        for (const auto& l : lines(readFile(o.outDir + "/games.csv"))) {
            if (auto s = seedOfLine(l)) {
                EXPECT_TRUE(seen.insert(*s).second) << "seed " << *s << " in two shards";
            }
        }
    }
    EXPECT_EQ(seen.size(), 8u);
    // Given in any order, a shard twice: the same data set.
    const MergeSummary m = mergeRuns({shards[2], shards[0], shards[1], shards[0]}, tmp / "merged");
    EXPECT_EQ(m.games, 8);
    EXPECT_TRUE(m.missing.empty());
    EXPECT_EQ(filesOf(tmp / "whole"), filesOf(tmp / "merged"));

    // Two of three shards: the seeds of the third are named and nothing is written, unless a partial
    // data set is asked for; then its run.json says what is missing.
    const MergeSummary refused = mergeRuns({shards[0], shards[1]}, tmp / "partial");
    EXPECT_FALSE(refused.written);
    EXPECT_EQ(refused.games, 6);
    EXPECT_EQ(refused.missingSeeds, 2u);
    EXPECT_EQ(refused.missing, (std::vector<SeedRange>{{42, 42}, {45, 45}}));
    EXPECT_FALSE(fs::exists(tmp / "partial/games.csv"));
    EXPECT_TRUE(fs::is_empty(tmp / "partial"));
    const MergeSummary partial = mergeRuns({shards[0], shards[1]}, tmp / "partial", true);
    EXPECT_TRUE(partial.written);
    EXPECT_EQ(lines(readFile(tmp / "partial/games.csv")).size(), 7u);
    EXPECT_NE(readFile(tmp / "partial/run.json").find("\"missing\""), std::string::npos);
    EXPECT_EQ(readFile(tmp / "merged/run.json").find("\"missing\""), std::string::npos);
}

TEST(Simulate, MissingSeedsAreNamedAsRanges) {
    struct Case {
        MergeSummary m;
        const char* says;
    };
    std::vector<SeedRange> many;
    for (uint64_t s = 10; s < 100; s += 10) many.push_back({s, s + 1});
    const Case cases[] = {
        {{.missingSeeds = 666, .missing = {{1335, 2000}}}, "666 seeds missing: 1335-2000"},
        {{.missingSeeds = 1, .missing = {{7, 7}}}, "1 seed missing: 7"},
        {{.missingSeeds = 4, .missing = {{4, 4}, {9, 9}, {12, 13}}}, "4 seeds missing: 4, 9, 12-13"},
        {{.missingSeeds = 18, .missing = many},
         "18 seeds missing: 10-11, 20-21, 30-31, 40-41, 50-51, 60-61, 70-71, 80-81 and 1 more ranges"},
    };
    for (const Case& c : cases) EXPECT_EQ(describeMissing(c.m), c.says);
}

TEST(Simulate, MergeRefusesRunsThatDoNotBelongTogether) {
    TempDir tmp;
    runSimulation(tinyRun(tmp / "a", 2));
    RunOptions other = tinyRun(tmp / "b", 2);
    // The turn limit is the one setting that differs; seeds and bot are the same, so the refusal
    // has to come from comparing the settings.
    other.settings.maxTurns = 30;
    runSimulation(other);
    EXPECT_THROW(mergeRuns({tmp / "a", tmp / "b"}, tmp / "m"), std::runtime_error);
    EXPECT_THROW(mergeRuns({tmp / "a", tmp / "nothing"}, tmp / "m"), std::runtime_error);

    // The same seed with another result in two directories is a fault, not a duplicate.
    fs::copy(tmp / "a", tmp / "c", fs::copy_options::recursive);
    std::string games = readFile(tmp / "c/games.csv");
    // The leading newline ties the match to the start of a row, and the +1 steps over it. If
    // nothing is found, npos + 1 wraps round to 0, which the next assertion catches.
    const size_t row = games.find("\n40,greedy,") + 1;
    ASSERT_NE(row, 0u);
    const size_t field = games.find(",", games.find(",", row) + 1);  // after seed and bot
    // Overwrites the first character of the third column, so the row keeps its shape and its seed
    // but disagrees with the copy in a. This needs the old character to be something other than 7.
    games.replace(field + 1, 1, "7");
    // The temporary stream is destroyed at the end of the statement, so the changed file is
    // flushed and closed before mergeRuns reads it.
    std::ofstream(tmp / "c/games.csv", std::ios::trunc) << games;
    EXPECT_THROW(mergeRuns({tmp / "a", tmp / "c"}, tmp / "m"), std::runtime_error);
}

TEST(Simulate, RerunResumesAndRefusesOtherSettings) {
    TempDir tmp;
    RunOptions o = tinyRun(tmp / "run", 2);
    o.games = 5;
    runSimulation(o);
    const RunFiles five = filesOf(tmp / "run");
    // More games in the same directory: the first five are kept, three are played.
    o.games = 8;
    const RunSummary more = runSimulation(o);
    EXPECT_EQ(more.alreadyDone, 5);
    EXPECT_EQ(more.played, 3);
    runSimulation(tinyRun(tmp / "clean", 2));
    // A run extended from five to eight games must be indistinguishable from one that played all
    // eight in one go.
    EXPECT_EQ(filesOf(tmp / "run"), filesOf(tmp / "clean"));
    // Shows that the second run really added rows; five was read before it started.
    EXPECT_NE(filesOf(tmp / "run"), five);
    // Nothing left to play.
    EXPECT_EQ(runSimulation(o).played, 0);

    RunOptions other = o;
    other.settings.bot = BotStrategy::Random;
    // Caught by hand instead of with EXPECT_THROW because the message matters too: it has to name
    // the setting that differs.
    try {
        runSimulation(other);
        FAIL() << "a run with another bot was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("bot"), std::string::npos) << e.what();
    }
}

// A writer killed in the middle leaves a torn line and the rows of a game whose games.csv row never
// came; the rerun drops both and plays that game again.
TEST(Simulate, ResumeDropsTornLinesAndRowsOfUnfinishedGames) {
    TempDir tmp;
    RunOptions o = tinyRun(tmp / "run", 2);
    o.games = 4;
    runSimulation(o);
    {
        std::ofstream(tmp / "run/levels.csv", std::ios::app) << "44,1,cleared,12,0,3,0,2,15,0,0,0,1,0,2,0.500,,,\n";
        std::ofstream(tmp / "run/turns.csv", std::ios::app) << "44,1,1,1,100,0,0,3,4,5\n44,2,1";
        std::ofstream(tmp / "run/games.csv", std::ios::app) << "44,greedy,0,1,";
    }
    o.games = 8;
    EXPECT_EQ(runSimulation(o).played, 4);
    runSimulation(tinyRun(tmp / "clean", 2));
    EXPECT_EQ(filesOf(tmp / "run"), filesOf(tmp / "clean"));
}

// The real thing: the tool as a child process, killed with SIGKILL while it writes; the same command
// again completes the run with every seed exactly once.
TEST(Simulate, KilledRunResumesWithoutDuplicates) {
    TempDir tmp;
    const std::string out = tmp / "run";
    const std::string exe = std::string(MV_BINARY_DIR) + "/mergevolley";
    auto start = [&] {
        const pid_t pid = fork();
        if (pid == 0) {
            std::freopen("/dev/null", "w", stderr);
            execl(exe.c_str(), exe.c_str(), "simulate", "--games", "16", "--seed-base", "100", "--max-turns",
                  "30", "--play-time", "2", "--jobs", "2", "--no-report", "--out", out.c_str(), nullptr);
            _exit(127);
        }
        return pid;
    };
    const pid_t pid = start();
    ASSERT_GT(pid, 0);
    // Kill it once some games are written (or at the latest after a while).
    for (int i = 0; i < 2000; ++i) {
        if (lines(readFile(out + "/games.csv")).size() > 3) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    const size_t before = lines(readFile(out + "/games.csv")).size();
    EXPECT_LT(before, 17u) << "the run ended before it was killed";

    const pid_t again = start();
    waitpid(again, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::vector<uint64_t> seeds;
    for (const auto& l : lines(readFile(out + "/games.csv")))
        if (auto s = seedOfLine(l)) seeds.push_back(*s);
    ASSERT_EQ(seeds.size(), 16u) << "rows before the rerun: " << before;
    for (size_t i = 0; i < seeds.size(); ++i) EXPECT_EQ(seeds[i], 100 + i);
    // Turn rows of each game exactly once: as many as the game's turns.
    std::map<uint64_t, int> turnRows;
    for (const auto& l : lines(readFile(out + "/turns.csv")))
        if (auto s = seedOfLine(l)) ++turnRows[*s];
    for (const auto& l : lines(readFile(out + "/games.csv"))) {
        if (!seedOfLine(l)) continue;
        const std::vector<std::string> f = fieldsOf(l);
        EXPECT_EQ(turnRows[*seedOfLine(l)], std::stoi(f[5])) << l;
    }
}

TEST(Simulate, InterruptStopsCleanlyAndKeepsTheRows) {
    TempDir tmp;
    const std::string out = tmp / "run";
    const std::string exe = std::string(MV_BINARY_DIR) + "/mergevolley";
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stderr);
        // 400 games are far more than can finish before the signal, which is sent once a few rows
        // exist.
        execl(exe.c_str(), exe.c_str(), "simulate", "--games", "400", "--max-turns", "60", "--play-time", "2",
              "--jobs", "2", "--no-report", "--out", out.c_str(), nullptr);
        _exit(127);
    }
    for (int i = 0; i < 2000; ++i) {
        if (lines(readFile(out + "/games.csv")).size() > 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "the tool died of the signal instead of stopping";
    // 130 is 128 plus 2, the number of SIGINT, the usual shell convention for a command ended by
    // an interrupt.
    EXPECT_EQ(WEXITSTATUS(status), 130);
    const std::string games = readFile(out + "/games.csv");
    // back() on an empty string is undefined, so the test stops here if nothing was written.
    ASSERT_FALSE(games.empty());
    EXPECT_EQ(games.back(), '\n');  // no torn line
    const auto rows = lines(games);
    EXPECT_GT(rows.size(), 1u);
    // 401 lines would be the header and all 400 games, meaning that the interrupt had no effect.
    EXPECT_LT(rows.size(), 401u);
}

// The rows of one game tell one consistent story.
TEST(Simulate, OneGamesRowsAgree) {
    struct Case {
        BotStrategy bot;
        uint64_t seed;
        int maxTurns;
        int playTime;
    };
    const Case cases[] = {
        {BotStrategy::Random, 3, 200, 2}, {BotStrategy::Greedy, 3, 70, 2}, {BotStrategy::Greedy, 1, 40, 1}};
    std::vector<GameResult> results;
    for (const Case& c : cases) {
        GameSettings s;
        s.bot = c.bot;
        s.maxTurns = c.maxTurns;
        s.playTime = c.playTime;
        // The reference points into the vector and is valid until the next emplace_back may
        // reallocate it, so it must not outlive this pass of the loop.
        const GameResult& r = results.emplace_back(playGame(c.seed, s));
        const GameRow& g = r.game;
        SCOPED_TRACE(toCsv(g));
        ASSERT_FALSE(r.levels.empty());
        EXPECT_EQ(static_cast<int>(r.turns.size()), g.turns);
        EXPECT_LE(g.turns, c.maxTurns);
        // The converse is not checked: a game may also end in another way on its last allowed
        // turn.
        if (g.end == End::TurnLimit) {
            EXPECT_EQ(g.turns, c.maxTurns);
        }
        int cleared = 0, keys = 0;
        for (const LevelRow& l : r.levels) {
            cleared += l.outcome == "cleared";
            keys += l.keys;
            EXPECT_GE(l.turns, 0);
        }
        EXPECT_EQ(cleared, g.levelsCleared);
        EXPECT_EQ(keys, g.keys);
        // The last level row describes where the game stopped, so its outcome is the name of the
        // game's end and its turns equal g.turn, while g.turns counts the whole game.
        const LevelRow& last = r.levels.back();
        EXPECT_EQ(last.level, g.level);
        EXPECT_EQ(last.outcome, endName(g.end));
        EXPECT_EQ(last.turns, g.turn);
        for (size_t i = 1; i < r.turns.size(); ++i) {
            // Turn numbers run on without gaps across level changes; they do not restart with a
            // level. Keys are a running total and may not fall.
            EXPECT_EQ(r.turns[i].turn, r.turns[i - 1].turn + 1);
            EXPECT_GE(r.turns[i].keys, r.turns[i - 1].keys);
        }
    }
    // The random bot loses level 1; the greedy one clears it.
    EXPECT_EQ(results[0].game.end, End::Death);
    EXPECT_EQ(results[0].game.level, 1);
    EXPECT_GE(results[1].game.levelsCleared, 1);
    EXPECT_EQ(results[1].levels.front().outcome, "cleared");
}

// Where a game was lost and how close its board came: a death names the column the runner broke
// through, its number and the level row it came with, and the level's closest row and worst pressure
// are those of its turns.
TEST(Simulate, RowsSayWhereTheGameWasLostAndHowCloseItCame) {
    GameSettings s;
    s.bot = BotStrategy::Random;
    s.playTime = 2;
    s.maxTurns = 200;
    const GameResult r = playGame(3, s);
    ASSERT_EQ(r.game.end, End::Death);
    const LevelRow& lost = r.levels.back();
    SCOPED_TRACE(toCsv(lost));
    EXPECT_GE(lost.deathCol, 0);
    EXPECT_LT(lost.deathCol, BoardManager::MAX_WIDTH);
    EXPECT_GT(lost.deathValue, 0);
    // It walked all seven rows down to the slots before it broke through: the row counts the board's
    // turns, and the board breaks through in the turn after the last one played.
    EXPECT_GE(lost.deathRow, 1);
    EXPECT_LE(lost.deathRow + BoardManager::MAX_HEIGHT, lost.turns + 1);
    EXPECT_EQ(lost.closestRow, 0);
    int closest = -1;
    double worst = 0;
    for (const TurnRow& t : r.turns) {
        if (t.level != lost.level) continue;
        EXPECT_EQ(t.nearestRow < 0, t.runnerTotal == 0) << toCsv(t);
        if (t.nearestRow >= 0 && (closest < 0 || t.nearestRow < closest)) closest = t.nearestRow;
        worst = std::max(worst, BoardPressure{t.nearestRow, t.firepower, t.runnerTotal}.ratio());
    }
    EXPECT_EQ(closest, lost.closestRow);
    EXPECT_NEAR(worst, lost.maxPressure, 1e-9);
    const std::string csv = toCsv(lost);
    EXPECT_EQ(csv.substr(csv.rfind(',', csv.rfind(',', csv.rfind(',') - 1) - 1)),
              fmt::format(",{},{},{}", lost.deathCol, lost.deathValue, lost.deathRow));

    // A cleared level has no breakthrough: its last three fields are empty.
    GameSettings g;
    g.maxTurns = 70;
    g.playTime = 2;
    const GameResult cleared = playGame(3, g);
    ASSERT_EQ(cleared.levels.front().outcome, "cleared");
    const std::string row = toCsv(cleared.levels.front());
    EXPECT_EQ(row.substr(row.size() - 3), ",,,") << row;
}

// A turn belongs to one level in every file: the rows of turns.csv filed under a level, its row in
// levels.csv and the level's playback record (one shooter move per turn) count the same turns, across
// level changes (where the board's own counter waits at 0 while the reward walks off) and at a death.
TEST(Simulate, EveryFileCountsTheSameTurnsPerLevel) {
    struct Case {
        BotStrategy bot;
        uint64_t seed;
        int playTime;
        int maxTurns;
    };
    const Case cases[] = {
        {BotStrategy::Greedy, 188, 1, 120},  // the first game: level 1 cleared, a death in level 2
        {BotStrategy::Greedy, 117, 1, 120},
        {BotStrategy::Greedy, 1, 2, 100},   // two levels cleared, the third cut off by the turn limit
        {BotStrategy::Random, 3, 2, 100},   // a death in level 1
    };
    TempDir tmp;
    bool sawLaterDeath = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        RunOptions o;
        o.settings.bot = c.bot;
        o.settings.playTime = c.playTime;
        o.settings.maxTurns = c.maxTurns;
        o.seedBase = c.seed;
        o.games = 1;
        o.outDir = tmp / std::to_string(c.seed);
        runSimulation(o);
        std::map<int, int> turnRows;
        for (const auto& l : lines(readFile(o.outDir + "/turns.csv"))) {
            if (!seedOfLine(l)) continue;
            const std::vector<std::string> f = fieldsOf(l);
            const int level = std::stoi(f[2]);
            ++turnRows[level];
            EXPECT_EQ(std::stoi(f[3]), turnRows[level]) << l;  // numbered within the level, from 1
        }
        const GameResult r = playGame(c.seed, o.settings);
        std::map<int, int> levelRows;
        int total = 0;
        for (const auto& l : lines(readFile(o.outDir + "/levels.csv"))) {
            if (!seedOfLine(l)) continue;
            const std::vector<std::string> f = fieldsOf(l);
            const int level = std::stoi(f[1]);
            levelRows[level] = std::stoi(f[3]);
            EXPECT_EQ(std::stoi(f[4]), total) << "turns before level " << level;
            total += levelRows[level];
        }
        ASSERT_EQ(r.levels.size(), levelRows.size());
        for (const LevelRow& l : r.levels) {
            SCOPED_TRACE(l.level);
            EXPECT_EQ(levelRows[l.level], turnRows[l.level]);
            EXPECT_EQ(movesInRecord(l.record), turnRows[l.level]);
            EXPECT_GT(turnRows[l.level], 0);
            sawLaterDeath = sawLaterDeath || (l.outcome == "death" && l.level > 1);
        }
        EXPECT_EQ(total, r.game.turns);
        EXPECT_EQ(r.game.turn, r.levels.back().turns);
    }
    EXPECT_TRUE(sawLaterDeath) << "no case died beyond level 1: choose another seed";
}

TEST(Simulate, TheBotTakesTheRevivesItIsGiven) {
    GameSettings s;
    s.bot = BotStrategy::Random;
    s.playTime = 2;
    s.maxTurns = 300;
    const GameResult none = playGame(5, s);
    s.revives = 1;
    // Same seed and settings as the first game apart from the revive, so the extra turns come from
    // playing on after the first death.
    const GameResult one = playGame(5, s);
    EXPECT_EQ(none.game.revives, 0);
    EXPECT_EQ(one.game.revives, 1);
    EXPECT_EQ(one.game.end, End::Death);  // the second death ends it
    EXPECT_GT(one.game.turns, none.game.turns);
}

TEST(Simulate, ShardsAndSeeds) {
    struct Case {
        const char* text;
        bool ok;
    };
    for (const Case c : {Case{"1/1", true}, Case{"3/4", true}, Case{"0/4", false}, Case{"5/4", false},
                         Case{"1/0", false}, Case{"2", false}, Case{"1/2x", false}, Case{"-1/2", false}})
        EXPECT_EQ(parseShard(c.text).has_value(), c.ok) << c.text;
    EXPECT_EQ(seedsOf(10, 7, {2, 3}), (std::vector<uint64_t>{11, 14}));
    EXPECT_EQ(seedsOf(10, 3, {1, 1}), (std::vector<uint64_t>{10, 11, 12}));
    EXPECT_EQ(seedsOf(10, 1, {2, 3}), (std::vector<uint64_t>{}));
    // The largest run is worked out, never listed.
    const SeedSlice big{1, INT_MAX, {3, 4}};
    EXPECT_EQ(big.size(), 536870912u);
    EXPECT_EQ(big.at(0), 3u);
    EXPECT_EQ(big.at(big.size() - 1), 2147483647u);
    EXPECT_TRUE(big.holds(7));
    EXPECT_FALSE(big.holds(8));
    EXPECT_FALSE(big.holds(2147483651u));
    EXPECT_FALSE(big.holds(0));
}

TEST(Simulate, ReportIsWrittenWithItsPlots) {
    TempDir tmp;
    RunOptions o = tinyRun(tmp / "run", 2);
    o.games = 4;
    o.settings.bot = BotStrategy::Random;  // deaths, so that every plot has data
    runSimulation(o);
    std::string error;
    ASSERT_EQ(writeReport(tmp / "run", &error), 0) << error;
    const std::string html = readFile(tmp / "run/report.html");
    EXPECT_NE(html.find("<table>"), std::string::npos);
    EXPECT_NE(html.find("median level reached"), std::string::npos);
    for (const char* png : {"survival.png", "death_turns.png", "economy.png", "turns_to_clear.png", "difficulty.png",
                            "level_survival.png", "death_map.png", "closeness.png", "economy_levels.png"}) {
        const std::string data = readFile(tmp / (std::string("run/") + png));
        ASSERT_GT(data.size(), 1000u) << png;
        EXPECT_EQ(data.substr(1, 3), "PNG") << png;
    }
    EXPECT_NE(html.find("data:image/png;base64,"), std::string::npos);
}

TEST(Simulate, CompareFindsARealDifferenceAndIsRepeatable) {
    TempDir tmp;
    RunOptions greedy = tinyRun(tmp / "greedy", 2);
    runSimulation(greedy);
    RunOptions random = greedy;
    random.outDir = tmp / "random";
    random.settings.bot = BotStrategy::Random;
    runSimulation(random);

    std::ostringstream first, second, same;
    compareRuns(tmp / "greedy", tmp / "random", first);
    compareRuns(tmp / "greedy", tmp / "random", second);
    EXPECT_EQ(first.str(), second.str());
    EXPECT_NE(first.str().find("paired by seed"), std::string::npos);
    // Level 1: the random bot dies far more often, and the interval says so.
    const auto rows = lines(first.str());
    auto levelOne = std::find_if(rows.begin(), rows.end(),
                                 [](const std::string& l) { return l.rfind("    1 ", 0) == 0; });
    ASSERT_NE(levelOne, rows.end()) << first.str();
    EXPECT_NE(levelOne->find("]*"), std::string::npos) << *levelOne;

    compareRuns(tmp / "greedy", tmp / "greedy", same);
    EXPECT_EQ(same.str().find("]*"), std::string::npos) << same.str();
    EXPECT_THROW(compareRuns(tmp / "greedy", tmp / "nothing", same), std::runtime_error);

    // The same two runs drawn on the same axes, levels where nobody died or cleared included.
    std::string error;
    ASSERT_EQ(writeCompareReport(tmp / "greedy", tmp / "random", tmp / "cmp", &error), 0) << error;
    const std::string html = readFile(tmp / "cmp/compare.html");
    for (const char* png : {"compare_levels.png", "compare_economy.png", "compare_first_deaths.png",
                            "compare_death_columns.png"}) {
        EXPECT_GT(readFile(tmp / (std::string("cmp/") + png)).size(), 1000u) << png;
        EXPECT_NE(html.find(png), std::string::npos) << png;
    }
    EXPECT_NE(writeCompareReport(tmp / "greedy", tmp / "nothing", tmp / "cmp2", &error), 0);
}

}  // namespace
}  // namespace mv::sim

namespace mv::sim {
namespace {

// The command line as a user meets it: the binary, its output and its exit status.
struct Ran {
    // Stays -1 when the tool cannot be started; runTool also sets it when a signal ended the
    // process.
    int status = -1;
    std::string output;  // stdout and stderr
};

// The arguments go through a shell, which splits them at spaces, and stderr is folded into stdout
// so that error messages can be searched too.
Ran runTool(const std::string& args) {
    const std::string cmd = std::string(MV_BINARY_DIR) + "/mergevolley " + args + " 2>&1";
    Ran r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

TEST(SimulateCommandLine, BadArgumentsAreClearErrors) {
    struct Case {
        const char* args;
        const char* says;
    };
    const Case cases[] = {
        {"simulate --games 2 --shard 3/2 --out /tmp/never", "--shard must be K/M"},
        {"simulate --games 2", "--out DIR is needed"},
        {"simulate --games 2 --bot smart --out /tmp/never", "--bot"},
        {"--headless --autoplay --bot smart", "--bot"},
        {"simulate --games 0x10 --out /tmp/never", "--games"},
        {"simulate --games 010x --out /tmp/never", "--games"},
        {"simulate --games 4 --seed-base -1 --out /tmp/never", "--seed-base"},
        {"simulate --games 4 --max-turns 1e3 --out /tmp/never", "--max-turns"},
        {"simulate bench --jobs-list 1,x", "--jobs-list"},
        {"simulate compare /nonexistent-a /nonexistent-b", "holds neither a simulate run nor a deaths report"},
    };
    for (const Case& c : cases) {
        const Ran r = runTool(c.args);
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
    }
    EXPECT_FALSE(fs::exists("/tmp/never"));
}

TEST(SimulateCommandLine, AMergeOfSomeShardsFailsUnlessAPartialOneIsAsked) {
    TempDir tmp;
    for (const char* k : {"1", "2"}) {
        const Ran r = runTool(fmt::format("simulate --games 6 --max-turns 3 --play-time 2 --shard {}/3 --no-report "
                                          "--jobs 2 --out {}/shard-{}",
                                          k, tmp.path(), k));
        ASSERT_EQ(r.status, 0) << r.output;
    }
    const std::string shards = tmp.path() + "/shard-1 " + tmp.path() + "/shard-2";
    const Ran refused = runTool("simulate merge " + shards + " --out " + tmp.path() + "/all");
    EXPECT_EQ(refused.status, 2) << refused.output;
    EXPECT_NE(refused.output.find("2 seeds missing: 3, 6;"), std::string::npos) << refused.output;
    EXPECT_FALSE(fs::exists(tmp / "all/report.html"));

    const Ran partial = runTool("simulate merge " + shards + " --allow-partial --out " + tmp.path() + "/all");
    EXPECT_EQ(partial.status, 0) << partial.output;
    EXPECT_NE(partial.output.find("partial data set, 2 seeds missing: 3, 6"), std::string::npos)
        << partial.output;
    EXPECT_NE(readFile(tmp / "all/report.html")
                  .find("<h1>Merge Volley balance report (partial: 2 of 6 seeds missing)</h1>"),
              std::string::npos);
}

// A run far too long to finish is walked seed by seed: it starts playing at once, in little memory,
// and stops cleanly when asked.
TEST(SimulateCommandLine, TheLargestGameCountPlaysWithoutListingItsSeeds) {
    TempDir tmp;
    const std::string out = tmp / "run";
    const std::string exe = std::string(MV_BINARY_DIR) + "/mergevolley";
    const pid_t pid = fork();
    if (pid == 0) {
#ifndef __SANITIZE_ADDRESS__
        // Listing two billion seeds takes 16 GiB; the game itself needs a small part of this.
        const rlimit limit{size_t{2} << 30, size_t{2} << 30};
        setrlimit(RLIMIT_AS, &limit);
#endif
        std::freopen("/dev/null", "w", stderr);
        execl(exe.c_str(), exe.c_str(), "simulate", "--games", "2147483647", "--max-turns", "1", "--play-time",
              "2", "--jobs", "2", "--no-report", "--out", out.c_str(), nullptr);
        _exit(127);
    }
    for (int i = 0; i < 6000; ++i) {
        if (lines(readFile(out + "/games.csv")).size() > 4) break;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) FAIL() << "the run ended on its own, status " << status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGINT);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    const auto rows = lines(readFile(out + "/games.csv"));
    ASSERT_GT(rows.size(), 4u);
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(seedOfLine(rows[i]), i);
    EXPECT_LT(usage.ru_maxrss, 1024 * 1024) << "KiB at the peak";
}

TEST(SimulateCommandLine, HeadlessRunNamesItsBot) {
    const Ran r = runTool("--headless --autoplay --seed 4 --max-turns 10 --play-time 2 --bot random");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\"bot\":\"random\""), std::string::npos) << r.output;
    // Without --bot the output must name the greedy bot, which pins the default.
    EXPECT_NE(runTool("--headless --autoplay --seed 4 --max-turns 3 --play-time 2")
                  .output.find("\"bot\":\"greedy\""),
              std::string::npos);
}

}  // namespace
}  // namespace mv::sim
