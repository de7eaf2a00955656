#pragma once
// The balance lab: many bot games, each from its own seed, played in parallel, written as CSV rows
// (games, levels, per-turn samples) that a report script turns into tables and plots.
#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "app/bot.h"
#include "tools/board_summary.h"

namespace mv::sim {

// What one game is played with. Game i of a run uses the seed seedBase + i.
struct GameSettings {
    BotStrategy bot = BotStrategy::Greedy;
    int maxTurns = 300;
    int playTime = 0;  // 0: a fresh store, as a fresh headless run (the first game, with the tutorial)
    int revives = 0;   // revive offers the bot takes per game
    float dt = 1.0f / 60.0f;
    // A game whose board makes no turn for this much game time is given up as stalled.
    double stallSeconds = 120.0;
};

enum class End { Death, TurnLimit, Stalled, Stopped };
const char* endName(End e);

struct GameRow {
    uint64_t seed = 0;
    std::string bot;
    int levelsCleared = 0;
    int level = 1;  // level reached
    int turn = 0;   // turns played in the last level (its row's turns in levels.csv)
    int turns = 0;  // turns played in the whole game
    End end = End::TurnLimit;
    int stars = 0;  // balance at the end
    int keys = 0;   // keys collected
    int power = 0;
    int bombs = 0;
    int instantShooters = 0;
    int revives = 0;
    double gameSeconds = 0;
    double wallSeconds = 0;  // the only column that differs between two runs of one seed
};

struct LevelRow {
    uint64_t seed = 0;
    int level = 0;
    std::string outcome;  // cleared, death, turn_limit, stalled
    int turns = 0;        // turns played in the level: to clear it, to the death, or until the game stopped
    int startTurn = 0;    // turns of the game played before this level
    int starsEarned = 0;
    int starsSpent = 0;
    int keys = 0;
    double largestRunner = 0;  // the largest runner number on the ground when the shooters fired
    // Added later, so written after the columns above.
    int bombs = 0;             // bomb strikes while the level was on the board, free ones included
    int instantShooters = 0;   // instant shooters
    int boostersBought = 0;    // of them, bought with stars
    int shootersFromKeys = 0;  // new shooters the keys paid for
    int powerUps = 0;
    // How close the board came to being lost: the nearest row a numbered runner stood on when the
    // shooters fired (0: in front of the slots; -1: no runner ever), and the most the runners on the
    // ground held against one volley of every shooter.
    int closestRow = -1;
    double maxPressure = 0;
    // For a death: the column the runner broke through, its number, and the level row it came with
    // (the level's turn on which it entered; 0: unknown).
    int deathCol = -1;
    double deathValue = 0;
    int deathRow = 0;
    // The level's playback record as the game kept it when the level ended (not written to the CSV):
    // one shooter move per turn of the level.
    std::string record;
};

// One sample per turn, taken when the shooters fire.
struct TurnRow {
    uint64_t seed = 0;
    int turn = 0;  // of the game, from 1
    int level = 0;
    int levelTurn = 0;  // the turn's number within its level, from 1
    int stars = 0;
    int keys = 0;  // collected so far in the game
    int power = 0;
    // The board as the volley leaves (see BoardPressure): -1 for no runner on the ground.
    int nearestRow = -1;
    double firepower = 0;
    double runnerTotal = 0;
};



struct GameResult {
    GameRow game;
    std::vector<LevelRow> levels;
    std::vector<TurnRow> turns;
};

// Plays one game from its seed until the first death the bot does not revive, the turn limit, or a
// stall. Deterministic: the same seed and settings give the same rows (but wallSeconds). `stop` is
// polled every frame; a stopped game comes back with End::Stopped and is not to be written.
GameResult playGame(uint64_t seed, const GameSettings& settings, const std::atomic<bool>* stop = nullptr);

// ---- CSV ----
extern const char* const GAMES_HEADER;
extern const char* const LEVELS_HEADER;
extern const char* const TURNS_HEADER;
std::string toCsv(const GameRow& r);
std::string toCsv(const LevelRow& r);
std::string toCsv(const TurnRow& r);
// The seed of a data line (its first field), or none for a header, a blank or a torn line.
std::optional<uint64_t> seedOfLine(const std::string& line);

// ---- Runs ----
struct Shard {
    int index = 1;  // 1 … count
    int count = 1;
};
// "K/M" with 1 <= K <= M; none otherwise.
std::optional<Shard> parseShard(const std::string& text);

struct RunOptions {
    GameSettings settings;
    uint64_t seedBase = 1;
    int games = 100;
    int jobs = 0;  // 0: one per core
    Shard shard;
    std::string outDir;
    std::ostream* progress = nullptr;  // where progress lines go (stderr in the tool)
    bool progressBar = false;          // a bar redrawn in place, for a terminal
    double progressEverySeconds = 5.0;
    const std::atomic<bool>* stop = nullptr;
};

struct RunSummary {
    int alreadyDone = 0;  // rows found from an earlier run and kept
    int played = 0;
    int wanted = 0;
    bool stopped = false;
    double wallSeconds = 0;
};

// The seeds of a run's slice, worked out one at a time: a run of two billion games lists none of them.
struct SeedSlice {
    uint64_t seedBase = 1;
    int games = 0;
    Shard shard;
    uint64_t size() const;
    uint64_t at(uint64_t k) const;  // the k-th seed of the slice, k < size()
    bool holds(uint64_t seed) const;
};

// The seeds of the run's slice, in order.
std::vector<uint64_t> seedsOf(uint64_t seedBase, int games, Shard shard);

// Plays the slice's seeds that `outDir` does not hold yet and appends their rows in seed order, each
// game's rows flushed as soon as every earlier seed is written. Throws std::runtime_error with a clear
// message when the directory holds a run with other settings or cannot be written.
RunSummary runSimulation(const RunOptions& options);

// Joins the data of several run directories (shards of one run) into `outDir`, rows in seed order.
// Throws when the runs were made with other settings or disagree on a seed. When seeds of the whole
// run are missing nothing is written unless `allowPartial`; a partial data set says so in its run.json
// (and so in its report).
struct SeedRange {
    uint64_t first = 0, last = 0;  // both included
    bool operator==(const SeedRange&) const = default;
};
struct MergeSummary {
    int games = 0;
    int duplicates = 0;
    uint64_t missingSeeds = 0;        // seeds of the whole run that no directory holds
    std::vector<SeedRange> missing;   // the same, as runs of consecutive seeds
    bool written = false;             // false: seeds were missing and a partial merge was not allowed
};
MergeSummary mergeRuns(const std::vector<std::string>& dirs, const std::string& outDir,
                       bool allowPartial = false);
// "666 seeds missing: 1335-2000", "3 seeds missing: 4, 9, 12-13"; at most `shown` ranges are named.
std::string describeMissing(const MergeSummary& m, size_t shown = 8);

// Runs the report script on a run directory or a deaths report; returns its exit status (0:
// report.html written).
int writeReport(const std::string& dir, std::string* error = nullptr);
// The two data sets (runs or deaths reports) on the same axes: `outDir`/compare.html.
int writeCompareReport(const std::string& dirA, const std::string& dirB, const std::string& outDir,
                       std::string* error = nullptr);

// ---- Compare ----
struct CompareOptions {
    int resamples = 1000;
    uint64_t bootstrapSeed = 20261224;
    double confidence = 0.95;
};
// Prints, per level, death rate and median turns to clear of A and B with bootstrap confidence
// intervals of the difference B - A. Throws when a directory holds no games.
void compareRuns(const std::string& dirA, const std::string& dirB, std::ostream& out,
                 const CompareOptions& options = {});

// The `mergevolley simulate …` command line; argv[0] is "simulate".
int simulateCommand(int argc, char** argv);

}  // namespace mv::sim
