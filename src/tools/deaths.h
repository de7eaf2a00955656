#pragma once
// The designer's view of the uploaded first deaths: list them, show one decoded, replay one on the
// board (in the window, or headless to its end with a summary of the board at the death).
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/board_summary.h"
#include "tools/death_records.h"

namespace CLI {
class App;
}

namespace mv {

class BoardManager;
class HttpClient;
struct Settings;

// Replays the record on a fresh board to its end: {"path", "level", "dieAt", "turn" (moves played),
// "segments", "ground" (rows 0 to 6, columns 0 to 6: a number, "key", "star", "gift" or null),
// "shooters" (slot rows 0 and 1: shooter numbers or null), "waiting" (the start slot's number or null),
// "breakthrough" ({"col", "value", "levelRow"}: the runner in front of the slots that ended the game,
// the level row being the level's turn it came in on; null when none stands there)}.
nlohmann::json replayDeathHeadless(const DeathRecord& record, float dt = 1.0f / 60.0f);

// `deaths report`: replays every good record and writes `dir`/deaths.csv (one row per record, bad ones
// with their problem), `dir`/boards.jsonl (the replay summaries) and, through the report script,
// `dir`/report.html. Returns the records replayed; throws std::runtime_error when `dir` cannot be
// written.
int writeDeathsReport(const std::vector<DeathRecord>& records, const std::string& dir, std::ostream& err);
extern const char* const DEATHS_HEADER;


// Reads the uploaded records: from the hosted database the settings name, else from the local tree
// file in `dataDir`. Fills `error` and returns a discarded value when they cannot be read.
nlohmann::json readDeathsTree(const Settings& settings, const std::string& dataDir, HttpClient* http,
                              std::string& error);

// `mergevolley deaths list|show KEY|replay KEY [--headless]|report --out DIR` with the settings flags
// `--settings F`, `--database-url U` and `--data-dir D`.
struct DeathsArgs {
    enum class Action { None, List, Show, Replay, Report };
    Action action = Action::None;
    std::string key;
    bool headless = false;
    std::string settingsFile;
    std::string databaseUrl;
    std::string dataDir;
    std::string outDir;  // report
};

struct DeathsParse {
    std::optional<DeathsArgs> args;  // empty: stop at once with exitCode
    int exitCode = 0;
    std::string out;  // the help
    std::string err;  // what was wrong
};

// Reads the command's arguments, argv[0] being "deaths".
DeathsParse parseDeathsCommand(int argc, const char* const* argv);

// Runs the command; the exit code.
int runDeaths(const DeathsArgs& args, std::ostream& out, std::ostream& err);

// Both, printing to the standard streams.
int deathsCommand(int argc, const char* const* argv);

}  // namespace mv
