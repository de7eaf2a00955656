#include "tools/simulate.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/game.h"
#include "board/board_manager.h"
#include "pieces/running_block.h"
#include "platform/preferences.h"
#include "save/playback_data.h"
#include "ui/ui_manager.h"

#ifndef MV_TOOLS_DIR
// A relative fallback, found only from a directory that contains "tools". The environment variable
// of the same name overrides it in writeReport.
#define MV_TOOLS_DIR "tools"
#endif

// Passed to posix_spawnp so that the report script inherits this process's environment.
extern char** environ;

namespace mv::sim {

namespace fs = std::filesystem;

// These words go into the CSV files, both as a game's end and as the outcome of a level left
// unfinished, so changing one changes the data that readers of the files see.
const char* endName(End e) {
    switch (e) {
        case End::Death:
            return "death";
        case End::TurnLimit:
            return "turn_limit";
        case End::Stalled:
            return "stalled";
        case End::Stopped:
            return "stopped";
    }
    return "stopped";
}

// ---- One game ----

namespace {

// True when a turn limit may end the game: no volley or turn timer is running, the game is not
// over and no layout blocks touches. A board without a ui passes the last test.
bool resting(const BoardManager& b) {
    if (b.locking || b.lockingAlone || b.isGameOver()) return false;
    if (b.waitNextTurnTime > 0 || b.waitNextTurnTime2 > 0) return false;
    return !(b.ui && b.ui->isLayoutPreventTouch());
}

// Only pieces with a positive rawType count, which leaves out the special ones with negative
// codes. A ground without numbers gives 0.
double largestRunnerOnGround(const BoardManager& b) {
    double largest = 0;
    for (int r = 0; r < BoardManager::MAX_HEIGHT; ++r)
        for (int c = 0; c < BoardManager::MAX_WIDTH; ++c)
            if (const RunningBlock* rb = b.runnerAt(r, c); rb && rb->rawType > 0)
                largest = std::max(largest, rb->value);
    return largest;
}

}  // namespace

GameResult playGame(uint64_t seed, const GameSettings& s, const std::atomic<bool>* stop) {
    const auto wallStart = std::chrono::steady_clock::now();
    GameOptions go;
    go.seed = seed;
    go.playTime = s.playTime;
    Game game(go, std::make_shared<MemoryPreferences>());
    Bot bot(game, s.bot, seed);
    bot.setRevives(s.revives);

    GameResult result;
    GameRow& g = result.game;
    g.seed = seed;
    g.bot = botStrategyName(s.bot);
    std::map<int, LevelRow> levels;
    auto rowFor = [&](int level) -> LevelRow& {
        LevelRow& r = levels[level];
        if (r.level == 0) {
            r.seed = seed;
            r.level = level;
            r.startTurn = g.turns;
        }
        return r;
    };

    // The board's state as the row shows it; taken at a death too, since a declined revive rebuilds
    // the scene for a new game.
    auto snapshot = [&g](const BoardManager& b) {
        g.level = b.level;
        g.turn = b.turn;
        g.stars = b.star;
        g.power = b.currentPow;
        g.bombs = b.bombTurn;
        g.instantShooters = b.instantShooterTurn;
    };

    BoardManager* board = &game.board();
    const int scenes = game.scenesBuilt();
    auto keepRecord = [&board](LevelRow& r) {
        if (const PlaybackData* rec = board->playback()) r.record = rec->turnData;
    };
    bool dead = false;
    // The board's events, written into the game's and the level's rows.
    using RowFor = decltype(rowFor);
    using Snapshot = decltype(snapshot);
    using KeepRecord = decltype(keepRecord);
    struct Watcher final : BoardListener {
        Watcher(GameRow& g, bool& dead, BoardManager& board, RowFor& rowFor, Snapshot& snapshot,
                KeepRecord& keepRecord)
            : g(g), dead(dead), board(board), rowFor(rowFor), snapshot(snapshot), keepRecord(keepRecord) {}
        void onLevelCleared() override {
            ++g.levelsCleared;
            LevelRow& r = rowFor(board.level);
            r.outcome = "cleared";
            keepRecord(r);
        }
        void onGameOver() override {
            dead = true;
            LevelRow& r = rowFor(board.level);
            r.outcome = "death";
            keepRecord(r);
            if (const auto b = breakthroughOf(board)) {
                r.deathCol = b->col;
                r.deathValue = b->value;
                r.deathRow = b->levelRow;
            }
            snapshot(board);
        }
        void onKeyCollected() override {
            ++g.keys;
            LevelRow& r = rowFor(board.level);
            ++r.keys;
            // The key that takes the count of missing keys to 0 pays for a new shooter.
            if (board.currentKeyNeeded == 1) ++r.shootersFromKeys;
        }
        void onStarChanged(int delta) override {
            LevelRow& r = rowFor(board.level);
            (delta > 0 ? r.starsEarned : r.starsSpent) += std::abs(delta);
            if (delta < 0) ++r.boostersBought;  // stars are only ever paid for a booster
        }
        void onRevive() override {
            ++g.revives;
            dead = false;
        }
        GameRow& g;
        bool& dead;
        BoardManager& board;
        RowFor& rowFor;
        Snapshot& snapshot;
        KeepRecord& keepRecord;
    } watcher(g, dead, *board, rowFor, snapshot, keepRecord);
    board->addListener(watcher);
    rowFor(board->level);

    // Boosters and power are counted from the board's own counters, level by level.
    int seenBombs = board->bombTurn, seenInstants = board->instantShooterTurn, seenPow = board->currentPow;
    auto countBoosters = [&] {
        LevelRow& r = rowFor(board->level);
        r.bombs += std::max(0, board->bombTurn - seenBombs);
        r.instantShooters += std::max(0, board->instantShooterTurn - seenInstants);
        r.powerUps += std::max(0, board->currentPow - seenPow);
        seenBombs = board->bombTurn;
        seenInstants = board->instantShooterTurn;
        seenPow = board->currentPow;
    };
    bool wasLocking = board->locking;
    double lastTurnAt = 0;
    bool sceneKept = true;
    End end = End::TurnLimit;
    for (;;) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            end = End::Stopped;
            break;
        }
        if (g.turns >= s.maxTurns && resting(*board)) {
            end = End::TurnLimit;
            break;
        }
        const int levelBefore = board->level;
        game.frame(s.dt, bot.nextInput());
        if (game.scenesBuilt() != scenes) {  // the revive was declined or not offered: a new game began
            sceneKept = false;
            end = End::Death;
            break;
        }
        if (dead && g.revives >= s.revives) {
            end = End::Death;
            break;
        }
        if (board->level == levelBefore) {
            countBoosters();
        } else {  // a new level starts its counts afresh
            seenBombs = board->bombTurn;
            seenInstants = board->instantShooterTurn;
            seenPow = board->currentPow;
        }
        const bool lockingNow = board->locking;
        if (lockingNow && !wasLocking) {  // the shooters fired: a turn is played
            // A turn belongs to the level on the board when the shooters fire, as the level's record
            // holds its move. (The board's own counter stays at 0 for the first turns of a new level,
            // while the last level's reward walks off, and counts the turn in which a level ends.)
            LevelRow& r = rowFor(board->level);
            ++g.turns;
            ++r.turns;
            lastTurnAt = game.gameSeconds();
            r.largestRunner = std::max(r.largestRunner, largestRunnerOnGround(*board));
            const BoardPressure p = pressureOf(*board);
            if (p.nearestRow >= 0 && (r.closestRow < 0 || p.nearestRow < r.closestRow)) r.closestRow = p.nearestRow;
            r.maxPressure = std::max(r.maxPressure, p.ratio());
            TurnRow t{seed, g.turns, board->level, r.turns, board->star, g.keys, board->currentPow};
            t.nearestRow = p.nearestRow;
            t.firepower = p.firepower;
            t.runnerTotal = p.runnerTotal;
            result.turns.push_back(t);
        }
        wasLocking = lockingNow;
        if (game.gameSeconds() - lastTurnAt > s.stallSeconds) {
            end = End::Stalled;
            break;
        }
    }
    if (sceneKept && end != End::Death) {
        snapshot(*board);
        LevelRow& r = rowFor(board->level);
        if (r.outcome.empty()) {
            r.outcome = endName(end);
            keepRecord(r);
        }
        // The watcher lives in this frame; the scene goes with the game below.
        board->removeListener(watcher);
    }
    g.end = end;
    g.turn = rowFor(g.level).turns;
    g.gameSeconds = game.gameSeconds();
    for (auto& [level, row] : levels)
        if (!row.outcome.empty()) result.levels.push_back(row);
    g.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    return result;
}

// ---- CSV ----

const char* const GAMES_HEADER =
    "seed,bot,levels_cleared,level_reached,turn_reached,turns,end,stars,keys,power,bombs,"
    "instant_shooters,boosters_used,revives,game_seconds,wall_seconds";
const char* const LEVELS_HEADER =
    "seed,level,outcome,turns,start_turn,stars_earned,stars_spent,keys,largest_runner,bombs,"
    "instant_shooters,boosters_bought,shooters_from_keys,power_ups,closest_row,max_pressure,death_col,"
    "death_value,death_row";
const char* const TURNS_HEADER =
    "seed,turn,level,level_turn,stars,keys,power,nearest_row,firepower,runner_total";

// The fields must match GAMES_HEADER in order and number, since RowReader drops a row with another
// field count. boosters_used is not stored but summed from bombs and instant shooters.
// wall_seconds has to stay last because mergeRuns cuts off the text after the last comma when it
// compares games.
std::string toCsv(const GameRow& r) {
    return fmt::format("{},{},{},{},{},{},{},{},{},{},{},{},{},{},{:.4f},{:.4f}", r.seed, r.bot,
                       r.levelsCleared, r.level, r.turn, r.turns, endName(r.end), r.stars, r.keys, r.power,
                       r.bombs, r.instantShooters, r.bombs + r.instantShooters, r.revives, r.gameSeconds,
                       r.wallSeconds);
}

namespace {
// An optional number: empty when it does not apply.
std::string optionalField(bool has, double v) {
    return has ? fmt::format("{}", v) : std::string();
}
}  // namespace

std::string toCsv(const LevelRow& r) {
    const bool death = r.deathCol >= 0;
    return fmt::format("{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{:.3f},{},{},{}", r.seed, r.level, r.outcome,
                       r.turns, r.startTurn, r.starsEarned, r.starsSpent, r.keys, r.largestRunner, r.bombs,
                       r.instantShooters, r.boostersBought, r.shootersFromKeys, r.powerUps,
                       optionalField(r.closestRow >= 0, r.closestRow), r.maxPressure,
                       optionalField(death, r.deathCol), optionalField(death, r.deathValue),
                       optionalField(death && r.deathRow > 0, r.deathRow));
}

std::string toCsv(const TurnRow& r) {
    return fmt::format("{},{},{},{},{},{},{},{},{},{}", r.seed, r.turn, r.level, r.levelTurn, r.stars, r.keys,
                       r.power, optionalField(r.nearestRow >= 0, r.nearestRow), r.firepower, r.runnerTotal);
}

// Accepts only digits from the first character up to a comma: "12,x" gives 12, while "12", "12x,"
// and a header line give nothing.
std::optional<uint64_t> seedOfLine(const std::string& line) {
    if (line.empty() || line.front() < '0' || line.front() > '9') return std::nullopt;
    uint64_t v = 0;
    size_t i = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        // Tested before the multiplication, so v * 10 + 9 cannot wrap around.
        if (v > (UINT64_MAX - 9) / 10) return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(line[i] - '0');
    }
    if (i >= line.size() || line[i] != ',') return std::nullopt;
    return v;
}

// ---- Run directories ----

namespace {

// The files' layout: 2 added the pressure, booster and breakthrough columns.
constexpr int RUN_FORMAT = 2;

// Counts commas and knows no quoting, so no field may contain a comma.
size_t fieldCount(const std::string& line) {
    return static_cast<size_t>(std::count(line.begin(), line.end(), ',')) + 1;
}

// Reads the complete data lines of a CSV file one at a time, so that files of millions of rows pass
// through in constant memory. A torn last line (no newline: the writer died in it), the header and a
// line with another number of fields are left out.
class RowReader {
  public:
    // A file that is missing or cannot be opened leaves the stream failed, and next() then returns
    // false at once, as for an empty file.
    RowReader(const fs::path& path, const char* header)
        : in_(path, std::ios::binary), header_(header), fields_(fieldCount(header)) {}
    bool next(std::string& line) {
        while (std::getline(in_, line)) {
            if (in_.eof()) return false;  // no newline after it
            // A line that gets past this test has a valid seed, which is why callers dereference
            // seedOfLine without checking it.
            if (line == header_ || !seedOfLine(line) || fieldCount(line) != fields_) continue;
            return true;
        }
        return false;
    }

  private:
    std::ifstream in_;
    std::string header_;
    size_t fields_;
};

// Writes a file beside its final name and puts it in place only once it is complete.
class AtomicWriter {
  public:
    AtomicWriter(fs::path path, const char* header) : path_(std::move(path)), tmp_(path_.string() + ".tmp") {
        out_.open(tmp_, std::ios::binary | std::ios::trunc);
        if (!out_) throw std::runtime_error("cannot write " + tmp_.string());
        out_ << header << '\n';
    }
    void row(const std::string& line) { out_ << line << '\n'; }
    // Drops what was written; the final name is left as it was.
    void abandon() {
        out_.close();
        std::error_code ec;
        fs::remove(tmp_, ec);
    }
    void commit() {
        out_.flush();
        if (!out_) throw std::runtime_error("cannot write " + tmp_.string());
        out_.close();
        fs::rename(tmp_, path_);
    }

  private:
    // path_ must be declared before tmp_, because members are initialised in this order and tmp_
    // is built from path_.
    fs::path path_, tmp_;
    std::ofstream out_;
};

void writeFileAtomically(const fs::path& path, const std::string& content) {
    const fs::path tmp = path.string() + ".tmp";
    {
        // The inner block closes the stream before the rename below.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << content;
        out.flush();
        if (!out) throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::rename(tmp, path);
}

// Rewrites a CSV file with only the rows `keep` accepts.
void keepRows(const fs::path& path, const char* header, const std::function<bool(const std::string&)>& keep) {
    // Reader and writer can share one path because the output goes to the .tmp file until commit()
    // replaces the original.
    AtomicWriter out(path, header);
    RowReader in(path, header);
    for (std::string line; in.next(line);)
        if (keep(line)) out.row(line);
    out.commit();
}

// Joins files whose rows are in seed order into one in seed order, streaming (a k-way merge); ties go
// to the earlier input. `take` sees every row and says whether it goes out.
void mergeSorted(const std::vector<fs::path>& inputs, const char* header, AtomicWriter& out,
                 const std::function<bool(size_t input, uint64_t seed, const std::string& line)>& take) {
    // For each input, `current` holds its next row, or nothing at its end, and `last` holds that
    // row's seed. Only one row per input is in memory.
    std::vector<std::unique_ptr<RowReader>> readers;
    std::vector<std::optional<std::string>> current(inputs.size());
    std::vector<uint64_t> last(inputs.size(), 0);
    auto advance = [&](size_t i) {
        std::string line;
        if (readers[i]->next(line)) {
            const uint64_t seed = *seedOfLine(line);
            // Equal seeds are allowed, as a game has many level and turn rows. A smaller seed
            // would break the merge, so it raises an error instead of giving disordered output.
            if (seed < last[i])
                throw std::runtime_error(inputs[i].string() + " is not in seed order (seed " +
                                         std::to_string(seed) + " after " + std::to_string(last[i]) + ")");
            last[i] = seed;
            current[i] = std::move(line);
        } else {
            current[i].reset();
        }
    };
    for (size_t i = 0; i < inputs.size(); ++i) {
        readers.push_back(std::make_unique<RowReader>(inputs[i], header));
        advance(i);
    }
    for (;;) {
        // best equal to inputs.size() means no row was found. The strict comparison gives ties to
        // the lower index: with next seeds 3, 1 and 1, input 1 is chosen, and it goes on being
        // chosen until its rows of seed 1 are used up.
        size_t best = inputs.size();
        for (size_t i = 0; i < inputs.size(); ++i)
            if (current[i] && (best == inputs.size() || last[i] < last[best])) best = i;
        if (best == inputs.size()) break;
        if (take(best, last[best], *current[best])) out.row(*current[best]);
        advance(best);
    }
}

// The settings a run's rows depend on; two directories join or resume only when these agree.
nlohmann::json settingsJson(const GameSettings& s, uint64_t seedBase) {
    // The number of games is left out on purpose of comparison: a rerun with a larger count
    // extends the same run instead of being refused.
    return {{"bot", botStrategyName(s.bot)}, {"seedBase", seedBase}, {"maxTurns", s.maxTurns},
            {"playTime", s.playTime},        {"revives", s.revives}, {"dt", s.dt},
            {"stallSeconds", s.stallSeconds}};
}

// Null means that there is no readable file. One that exists but does not parse throws, so a
// damaged run is not taken for a new directory.
nlohmann::json readRunJson(const fs::path& dir) {
    std::ifstream in(dir / "run.json");
    if (!in) return nullptr;
    try {
        return nlohmann::json::parse(in);
    } catch (const std::exception& e) {
        throw std::runtime_error((dir / "run.json").string() + " does not parse: " + e.what());
    }
}

void describeDifference(const nlohmann::json& a, const nlohmann::json& b, std::string& out) {
    for (auto it = a.begin(); it != a.end(); ++it)
        if (!b.contains(it.key()) || b[it.key()] != it.value())
            out += fmt::format(" {} {} vs {};", it.key(), it.value().dump(),
                               b.contains(it.key()) ? b[it.key()].dump() : "none");
}

// Appends lines to a file and flushes each batch to the kernel, so a killed process loses at most the
// game in flight.
class Appender {
  public:
    // Append mode keeps the rows already there, and the header is written only to a new or empty
    // file, so resuming does not repeat it.
    Appender(const fs::path& path, const char* header) : path_(path) {
        const bool fresh = !fs::exists(path) || fs::file_size(path) == 0;
        f_ = std::fopen(path.c_str(), "ab");
        if (!f_) throw std::runtime_error("cannot open " + path.string() + " for writing");
        if (fresh) write(std::string(header) + "\n");
    }
    ~Appender() {
        if (f_) {
            std::fflush(f_);
            // write() hands its data to the kernel only; this asks for it to reach the disk once,
            // at the end, instead of after each game.
            fsync(fileno(f_));
            std::fclose(f_);
        }
    }
    // A copy would close the same FILE twice.
    Appender(const Appender&) = delete;
    Appender& operator=(const Appender&) = delete;
    void write(const std::string& text) {
        if (std::fwrite(text.data(), 1, text.size(), f_) != text.size() || std::fflush(f_) != 0)
            throw std::runtime_error("cannot write " + path_.string());
    }

  private:
    fs::path path_;
    std::FILE* f_ = nullptr;
};

std::string formatSeconds(double s) {
    // Written as a negation so that NaN is caught too, along with the -1 that report() passes when
    // it has no rate yet.
    if (!(s >= 0) || s > 1e7) return "?";
    // Rounds to the nearest second before splitting: 59.6 becomes 60 and prints as "1:00", and
    // 3725 prints as "1:02:05".
    const auto t = static_cast<long>(s + 0.5);
    if (t >= 3600) return fmt::format("{}:{:02}:{:02}", t / 3600, (t / 60) % 60, t % 60);
    return fmt::format("{}:{:02}", t / 60, t % 60);
}

}  // namespace

std::optional<Shard> parseShard(const std::string& text) {
    int k = 0, m = 0;
    char tail = 0;
    // The extra %c detects trailing text: "2/8" converts two items and passes, "2/8x" converts
    // three and is refused, and "2" converts only one.
    if (std::sscanf(text.c_str(), "%d/%d%c", &k, &m, &tail) != 2) return std::nullopt;
    if (m < 1 || k < 1 || k > m) return std::nullopt;
    return Shard{k, m};
}

uint64_t SeedSlice::size() const {
    const auto first = static_cast<uint64_t>(shard.index - 1);
    const auto all = static_cast<uint64_t>(std::max(games, 0));
    return all > first ? (all - first + static_cast<uint64_t>(shard.count) - 1) / static_cast<uint64_t>(shard.count)
                       : 0;
}

uint64_t SeedSlice::at(uint64_t k) const {
    return seedBase + static_cast<uint64_t>(shard.index - 1) + k * static_cast<uint64_t>(shard.count);
}

bool SeedSlice::holds(uint64_t seed) const {
    if (seed < seedBase) return false;
    const uint64_t i = seed - seedBase;
    return i < static_cast<uint64_t>(std::max(games, 0)) &&
           i % static_cast<uint64_t>(shard.count) == static_cast<uint64_t>(shard.index - 1);
}

std::vector<uint64_t> seedsOf(uint64_t seedBase, int games, Shard shard) {
    const SeedSlice slice{seedBase, games, shard};
    std::vector<uint64_t> seeds;
    for (uint64_t k = 0; k < slice.size(); ++k) seeds.push_back(slice.at(k));
    return seeds;
}

RunSummary runSimulation(const RunOptions& o) {
    const auto wallStart = std::chrono::steady_clock::now();
    if (o.outDir.empty()) throw std::runtime_error("--out is needed");
    if (o.games > 0 && o.seedBase > UINT64_MAX - static_cast<uint64_t>(o.games - 1))
        throw std::runtime_error("--seed-base + --games goes past the largest seed");
    const fs::path dir(o.outDir);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir)) throw std::runtime_error("cannot create " + dir.string());

    // The run's identity: a rerun resumes it, a run with other settings is refused.
    nlohmann::json wantedSettings = settingsJson(o.settings, o.seedBase);
    wantedSettings["shard"] = fmt::format("{}/{}", o.shard.index, o.shard.count);
    nlohmann::json stored = readRunJson(dir);
    if (!stored.is_null() && stored.value("format", 1) != RUN_FORMAT)
        throw std::runtime_error(dir.string() + " holds a run of an older mergevolley (fewer columns); choose another --out");
    if (!stored.is_null()) {
        nlohmann::json storedSettings = stored.value("settings", nlohmann::json::object());
        if (storedSettings != wantedSettings) {
            std::string diff;
            describeDifference(wantedSettings, storedSettings, diff);
            throw std::runtime_error(dir.string() + " holds a run with other settings (" + diff +
                                     " ); choose another --out");
        }
    } else if (fs::exists(dir / "games.csv")) {
        throw std::runtime_error(dir.string() + " holds games.csv but no run.json; choose another --out");
    }
    const int games = std::max(o.games, stored.is_null() ? 0 : stored.value("games", 0));
    writeFileAtomically(
        dir / "run.json",
        nlohmann::json{{"format", RUN_FORMAT}, {"settings", wantedSettings}, {"games", games}}.dump(2) + "\n");

    // Keep the complete games of an earlier run, and only their level and turn rows: a game's rows are
    // written levels and turns first, its games.csv row last, so a game without it was cut short.
    std::set<uint64_t> done;
    if (fs::exists(dir / "games.csv"))
        keepRows(dir / "games.csv", GAMES_HEADER,
                 [&](const std::string& line) { return done.insert(*seedOfLine(line)).second; });
    for (const auto& [file, header] :
         {std::pair{"levels.csv", LEVELS_HEADER}, std::pair{"turns.csv", TURNS_HEADER}})
        if (fs::exists(dir / file))
            keepRows(dir / file, header,
                     [&](const std::string& line) { return done.count(*seedOfLine(line)) > 0; });

    // The slice is walked position by position; the seeds an earlier run finished are passed over.
    const SeedSlice slice{o.seedBase, o.games, o.shard};
    const uint64_t positions = slice.size();
    uint64_t alreadyDone = 0;
    for (uint64_t s : done) alreadyDone += slice.holds(s);
    const uint64_t todoCount = positions - alreadyDone;

    RunSummary summary;
    summary.wanted = static_cast<int>(positions);
    summary.alreadyDone = static_cast<int>(alreadyDone);

    Appender gamesOut(dir / "games.csv", GAMES_HEADER);
    Appender levelsOut(dir / "levels.csv", LEVELS_HEADER);
    Appender turnsOut(dir / "turns.csv", TURNS_HEADER);

    int jobs = o.jobs > 0 ? o.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    jobs = static_cast<int>(std::max<uint64_t>(1, std::min<uint64_t>(static_cast<uint64_t>(jobs), todoCount)));

    std::atomic<uint64_t> next{0};  // the next position of the slice a worker takes
    std::atomic<bool> workerStop{false};
    std::mutex mutex;
    std::condition_variable ready, room;
    std::map<uint64_t, GameResult> finished;  // results by position, waiting for every earlier seed
    uint64_t toWrite = 0;                     // the position whose result is written next
    // Workers run at most this many positions ahead of the writer, so the results waiting stay few
    // however many games the run has.
    const uint64_t ahead = 64 * static_cast<uint64_t>(jobs);
    int running = jobs;
    std::string workerError;
    auto passDone = [&] {
        while (toWrite < positions && done.count(slice.at(toWrite))) ++toWrite;
    };
    passDone();

    auto stopAsked = [&] { return (o.stop && o.stop->load()) || workerStop.load(); };
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; ++j) {
        workers.emplace_back([&] {
            try {
                for (;;) {
                    {
                        std::unique_lock<std::mutex> lock(mutex);
                        while (!stopAsked() && next.load() >= toWrite + ahead)
                            room.wait_for(lock, std::chrono::milliseconds(200));
                    }
                    if (stopAsked()) break;
                    const uint64_t i = next.fetch_add(1);
                    if (i >= positions) break;
                    const uint64_t seed = slice.at(i);
                    if (done.count(seed)) continue;
                    GameResult r = playGame(seed, o.settings, o.stop ? o.stop : &workerStop);
                    if (r.game.end == End::Stopped) break;
                    std::lock_guard<std::mutex> lock(mutex);
                    finished.emplace(i, std::move(r));
                    ready.notify_one();
                }
            } catch (const std::exception& e) {
                std::lock_guard<std::mutex> lock(mutex);
                if (workerError.empty()) workerError = e.what();
                workerStop = true;
            }
            std::lock_guard<std::mutex> lock(mutex);
            --running;
            ready.notify_one();
        });
    }

    size_t written = 0;
    auto lastReport = std::chrono::steady_clock::now();
    auto report = [&](bool final) {
        if (!o.progress) return;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        const double rate = elapsed > 0 ? static_cast<double>(written) / elapsed : 0;
        const int doneNow = summary.alreadyDone + static_cast<int>(written);
        const double left = rate > 0 ? static_cast<double>(todoCount - written) / rate : -1;
        if (o.progressBar) {
            constexpr int width = 30;
            const int filled = summary.wanted > 0 ? doneNow * width / summary.wanted : width;
            *o.progress << fmt::format("\r[{}{}] {}/{} games  {:.1f} games/s  {} left ",
                                       std::string(filled, '#'), std::string(width - filled, '.'), doneNow,
                                       summary.wanted, rate, formatSeconds(left));
            if (final) *o.progress << "\n";
        } else {
            *o.progress << fmt::format("simulate: {}/{} games, {:.1f} games/s, {} left\n", doneNow,
                                       summary.wanted, rate, formatSeconds(left));
        }
        o.progress->flush();
    };
    if (o.progressBar) report(false);

    std::string writeError;
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            ready.wait_for(lock, std::chrono::milliseconds(200));
            // Write every result whose earlier seeds are all written, in seed order.
            while (!finished.empty() && finished.begin()->first == toWrite) {
                GameResult r = std::move(finished.begin()->second);
                finished.erase(finished.begin());
                lock.unlock();
                try {
                    std::string levels, turns;
                    for (const auto& t : r.turns) turns += toCsv(t) + "\n";
                    for (const auto& l : r.levels) levels += toCsv(l) + "\n";
                    turnsOut.write(turns);
                    levelsOut.write(levels);
                    gamesOut.write(toCsv(r.game) + "\n");
                } catch (const std::exception& e) {
                    writeError = e.what();
                    workerStop = true;
                }
                lock.lock();
                if (!writeError.empty()) break;
                ++written;
                ++toWrite;
                passDone();
                room.notify_all();
            }
            const auto now = std::chrono::steady_clock::now();
            const double sinceReport = std::chrono::duration<double>(now - lastReport).count();
            if (sinceReport >= (o.progressBar ? 0.25 : o.progressEverySeconds)) {
                lastReport = now;
                lock.unlock();
                report(false);
                lock.lock();
            }
            if (!writeError.empty() ||
                (running == 0 && (finished.empty() || finished.begin()->first != toWrite)))
                break;
        }
    }
    for (auto& w : workers) w.join();
    if (!writeError.empty()) throw std::runtime_error(writeError);
    if (!workerError.empty()) throw std::runtime_error(workerError);

    summary.played = static_cast<int>(written);
    summary.stopped = written < todoCount;
    summary.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    report(true);
    return summary;
}

// ---- Merge ----

MergeSummary mergeRuns(const std::vector<std::string>& dirs, const std::string& outDir, bool allowPartial) {
    if (dirs.empty()) throw std::runtime_error("simulate merge needs at least one directory");
    nlohmann::json settings;
    int games = 0;
    for (const auto& d : dirs) {
        const fs::path dir(d);
        const nlohmann::json run = readRunJson(dir);
        if (run.is_null()) throw std::runtime_error(dir.string() + " holds no run (run.json is missing)");
        if (run.value("format", 1) != RUN_FORMAT)
            throw std::runtime_error(dir.string() + " holds a run of an older mergevolley (fewer columns)");
        nlohmann::json s = run.value("settings", nlohmann::json::object());
        s.erase("shard");
        if (settings.is_null()) {
            settings = s;
        } else if (s != settings) {
            std::string diff;
            describeDifference(settings, s, diff);
            throw std::runtime_error(dir.string() + " was made with other settings than " + dirs[0] + " (" +
                                     diff + " )");
        }
        games = std::max(games, run.value("games", 0));
    }
    const fs::path out(outDir);
    std::error_code ec;
    fs::create_directories(out, ec);
    if (!fs::is_directory(out)) throw std::runtime_error("cannot create " + out.string());

    auto inputs = [&](const char* file) {
        std::vector<fs::path> paths;
        for (const auto& d : dirs) paths.push_back(fs::path(d) / file);
        return paths;
    };
    // Every input is in seed order, so the join streams: memory grows with the number of games (the
    // directory each seed comes from), never with the rows.
    MergeSummary summary;
    std::map<uint64_t, size_t> sourceOf;
    std::string previous;
    AtomicWriter gamesOut(out / "games.csv", GAMES_HEADER);
    mergeSorted(
        inputs("games.csv"), GAMES_HEADER, gamesOut, [&](size_t d, uint64_t seed, const std::string& line) {
            auto [it, inserted] = sourceOf.emplace(seed, d);
            if (inserted) {
                previous = line;
                return true;
            }
            // The same game in two directories is fine when it is the same game (wall time aside).
            auto withoutWall = [](const std::string& r) { return r.substr(0, r.rfind(',')); };
            if (withoutWall(previous) != withoutWall(line))
                throw std::runtime_error(
                    fmt::format("seed {} differs between {} and {}", seed, dirs[it->second], dirs[d]));
            ++summary.duplicates;
            return false;
        });
    // The seeds of the whole run that no directory holds, as ranges: the seeds found are in order.
    const auto seedBase = settings.value("seedBase", uint64_t{1});
    const uint64_t end = seedBase + static_cast<uint64_t>(std::max(games, 0));  // one past the last seed
    uint64_t expected = seedBase;
    auto gap = [&](uint64_t upTo) {
        if (upTo > expected) {
            summary.missing.push_back({expected, upTo - 1});
            summary.missingSeeds += upTo - expected;
        }
    };
    for (const auto& [seed, d] : sourceOf) {
        if (seed >= end) break;
        if (seed >= expected) {
            gap(seed);
            expected = seed + 1;
        }
    }
    gap(end);
    summary.games = static_cast<int>(sourceOf.size());
    if (summary.missingSeeds > 0 && !allowPartial) {
        gamesOut.abandon();
        return summary;
    }

    // Level and turn rows of each seed from the directory its game row came from.
    auto fromSource = [&](size_t d, uint64_t seed, const std::string&) {
        const auto it = sourceOf.find(seed);
        return it != sourceOf.end() && it->second == d;
    };
    AtomicWriter levelsOut(out / "levels.csv", LEVELS_HEADER);
    mergeSorted(inputs("levels.csv"), LEVELS_HEADER, levelsOut, fromSource);
    AtomicWriter turnsOut(out / "turns.csv", TURNS_HEADER);
    mergeSorted(inputs("turns.csv"), TURNS_HEADER, turnsOut, fromSource);
    levelsOut.commit();
    turnsOut.commit();
    gamesOut.commit();  // last: the games rows are what a resume trusts
    settings["shard"] = "1/1";
    nlohmann::json runJson{{"format", RUN_FORMAT}, {"settings", settings}, {"games", games}};
    if (summary.missingSeeds > 0) {
        nlohmann::json ranges = nlohmann::json::array();
        for (const SeedRange& r : summary.missing) ranges.push_back({r.first, r.last});
        runJson["missing"] = {{"seeds", summary.missingSeeds}, {"ranges", ranges}};
    }
    writeFileAtomically(out / "run.json", runJson.dump(2) + "\n");
    summary.written = true;
    return summary;
}

std::string describeMissing(const MergeSummary& m, size_t shown) {
    std::string out = fmt::format("{} seed{} missing: ", m.missingSeeds, m.missingSeeds == 1 ? "" : "s");
    for (size_t i = 0; i < m.missing.size() && i < shown; ++i) {
        const SeedRange& r = m.missing[i];
        if (i > 0) out += ", ";
        out += r.first == r.last ? fmt::format("{}", r.first) : fmt::format("{}-{}", r.first, r.last);
    }
    if (m.missing.size() > shown) out += fmt::format(" and {} more ranges", m.missing.size() - shown);
    return out;
}

// ---- Report ----

namespace {

// The plots are matplotlib's: the script reads the CSV files and writes the PNGs and the page.
int runReportScript(std::vector<std::string> scriptArgs, std::string* error) {
    std::string toolsDir = MV_TOOLS_DIR;
    if (const char* env = std::getenv("MV_TOOLS_DIR"); env && *env) toolsDir = env;
    const std::string script = (fs::path(toolsDir) / "simulate_report.py").string();
    if (!fs::exists(script)) {
        if (error) *error = "report script not found: " + script + " (set MV_TOOLS_DIR)";
        return 127;
    }
    // The system's interpreter, where Debian's matplotlib lives, unless MV_PYTHON names another (a
    // python3 found first on PATH may be a private installation without it).
    std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    if (const char* env = std::getenv("MV_PYTHON"); env && *env) python = env;
    // Started without a shell, so a directory name is never read as a command.
    std::vector<std::string> args{python, script};
    args.insert(args.end(), scriptArgs.begin(), scriptArgs.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, python.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        if (error) *error = "cannot start " + python + " (install python3-matplotlib)";
        return 127;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (code != 0 && error) *error = fmt::format("the report script failed (exit status {})", code);
    return code;
}

}  // namespace

int writeReport(const std::string& dir, std::string* error) {
    return runReportScript({dir}, error);
}

int writeCompareReport(const std::string& dirA, const std::string& dirB, const std::string& outDir,
                       std::string* error) {
    return runReportScript({"--compare", dirA, dirB, outDir}, error);
}

}  // namespace mv::sim
