/*
 * Runs the deaths command from its arguments to an exit code. Control goes from parseDeathsCommand
 * to runDeaths, which loads the settings, reads the tree with readDeathsTree, turns it into
 * records with collectDeaths and then branches on the action. Replays in the report and in
 * headless mode go through replayDeathHeadless, which builds its own scene for each record, so one
 * replay leaves nothing behind for the next. A plain replay opens the game window instead. Exit
 * code 2 stands for bad arguments or settings, and 1 for records that cannot be read, found or
 * used.
 */
#include "tools/deaths.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "app/game.h"
#include "app/game_source.h"
#include "app/settings.h"
#include "board/board_manager.h"
#include "desktop/httplib_client.h"
#include "pieces/running_block.h"
#include "pieces/shooting_block.h"
#include "platform/data_dir.h"
#include "platform/preferences.h"
#include "platform/scene.h"
#include "desktop/window_loop.h"
#include "save/playback_data.h"
#include "scene/game_scene.h"
#include "services/local_analytics.h"
#include "services/rest_database.h"
#include "tools/board_summary.h"
#include "tools/simulate.h"

namespace mv {

namespace fs = std::filesystem;

namespace {

// The board still has something under way while either lock is held or either turn timer is above
// 0.
bool busy(const BoardManager& b) {
    return b.locking || b.lockingAlone || b.waitNextTurnTime > 0 || b.waitNextTurnTime2 > 0;
}

}  // namespace

nlohmann::json replayDeathHeadless(const DeathRecord& record, float dt) {
    MemoryPreferences prefs;  // a replay never touches a stored game
    Scene scene(1);
    scene.preferences = &prefs;
    BoardManager& board = buildGameScene(scene);
    PlaybackData* rec = board.playback();
    // The text has to be in place before start(), as the segments are read from `step` directly
    // after it.
    rec->turnData = record.playbackData;
    scene.start();
    // Taken before the loop, which runs until `step` is empty, so the size would be lost
    // afterwards.
    const size_t segments = rec->step.size();

    // Runs frames for at least `atLeast` seconds, then on until the board is idle or `atMost` is
    // reached, so a board that stays busy cannot hang the replay. At 60 frames a second, play(0.5,
    // 10) is about 30 to 600 frames. dt must be above 0, or the time never advances.
    const auto play = [&](float atLeast, float atMost) {
        float t = 0;
        do {
            scene.frame(dt, {});
            t += dt;
        } while (t < atLeast || (busy(board) && t < atMost));
    };
    // Each segment plays out before the next: a drop floats 0.3 s, the volley and the turn timers follow.
    // The pieces a segment brings in entered on the turn after the moves played so far.
    int moves = 0;
    // The replay ends when the segments run out or when the board drops isDieenx, whichever comes
    // first.
    while (board.isDieenx && !rec->step.empty()) {
        const auto& segment = rec->step.front();
        // The moves are counted before dieenx() is called, because `segment` refers to the front
        // of `step` and must not be used once that list may have changed.
        moves += static_cast<int>(std::count_if(segment.begin(), segment.end(), [](const std::vector<int>& a) {
            return !a.empty() && a.front() == PlaybackData::MOVE_SHOOTER;
        }));
        rec->dieenx();
        play(0.5f, 10.0f);
        // Only pieces whose levelRow is still 0 are stamped, so a piece keeps the turn it came in
        // on. Those found after a first segment without moves get 1, and those first found after
        // one move get 2.
        for (int r = 0; r < BoardManager::MAX_HEIGHT; ++r)
            for (int c = 0; c < BoardManager::MAX_WIDTH; ++c)
                if (RunningBlock* p = board.runnerAt(r, c); p && p->levelRow == 0) p->levelRow = moves + 1;
    }
    // The last segment gets a longer minimum, so that what follows it has played out before the
    // board is read.
    play(2.0f, 10.0f);

    nlohmann::json out = describeBoard(board);
    const auto broke = breakthroughOf(board);
    // A board without a numbered runner on row 0 gives null here, and writeDeathsReport tells the
    // two cases apart with is_object().
    out["breakthrough"] = broke ? nlohmann::json{{"col", broke->col}, {"value", broke->value},
                                                 {"levelRow", broke->levelRow}}
                                : nlohmann::json();
    out["path"] = record.path();
    out["level"] = record.level;
    out["dieAt"] = record.dieAt;
    // This is the number of moves, not the turn of death, which is one higher. It is counted from
    // the whole text, so it does not depend on how far the loop above got.
    out["turn"] = movesInRecord(record.playbackData);
    out["segments"] = segments;
    out["version"] = record.version;
    return out;
}

// The names must stay in the order in which writeDeathsReport writes its fields, as nothing else
// ties the two together.
const char* const DEATHS_HEADER =
    "path,level,die_at,turn,death_col,death_value,death_row,moves,segments,version,problem";

namespace {

// A CSV field: quoted when it holds a comma, a quote or a line break (names come from the database).
std::string csvField(const std::string& text) {
    // Text without special characters goes out as it is. Otherwise it is wrapped in quotes and
    // each inner quote is doubled, so a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (const char ch : text) {
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + "\"";
}

}  // namespace

// Both files are written under .tmp names and renamed only once they are complete, so a failure
// midway leaves the files of an earlier report as they were.
int writeDeathsReport(const std::vector<DeathRecord>& records, const std::string& dir, std::ostream& err) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    // The error code from create_directories is not looked at, as this test settles the matter: a
    // directory that was already there is fine, and a path that is no directory throws.
    if (!fs::is_directory(dir)) throw std::runtime_error("cannot create " + dir);
    const fs::path csvPath = fs::path(dir) / "deaths.csv", boardsPath = fs::path(dir) / "boards.jsonl";
    std::ofstream csv(csvPath.string() + ".tmp", std::ios::trunc), boards(boardsPath.string() + ".tmp", std::ios::trunc);
    if (!csv || !boards) throw std::runtime_error("cannot write in " + dir);
    csv << DEATHS_HEADER << "\n";
    int replayed = 0;
    // Oldest first, so that a report of the same records is the same file.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const DeathRecord& r = *it;
        std::string col, value, row, moves, segments, turn;
        if (r.good()) {
            const nlohmann::json summary = replayDeathHeadless(r);
            boards << summary.dump() << "\n";
            const int played = summary.value("turn", 0);
            moves = std::to_string(played);
            // The first turn is played before any move; each move plays the next.
            turn = std::to_string(played + 1);
            segments = std::to_string(summary.value("segments", 0));
            // `summary` is const, so operator[] needs the key to exist; the replay sets it each
            // time, to null when no runner broke through.
            if (const auto& b = summary["breakthrough"]; b.is_object()) {
                col = std::to_string(b.value("col", -1));
                // std::to_string would write six decimals, 64.000000 for 64; fmt writes the
                // shortest form that reads back as the same number.
                value = fmt::format("{}", b.value("value", 0.0));
                // A levelRow of 0 means unknown, and its column stays empty so that it is not read
                // as a turn.
                if (const int lr = b.value("levelRow", 0); lr > 0) row = std::to_string(lr);
            }
            ++replayed;
        }
        csv << csvField(r.path()) << ',' << r.level << ',' << csvField(r.dieAt) << ',' << turn << ',' << col << ','
            << value << ',' << row << ',' << moves << ',' << segments << ',' << csvField(r.version) << ','
            << csvField(r.problem) << "\n";
    }
    // Closing flushes what is still buffered, so the streams are tested after it: a full disk may
    // show up only here, and the renames must not follow then.
    csv.close();
    boards.close();
    if (!csv || !boards) throw std::runtime_error("cannot write in " + dir);
    fs::rename(csvPath.string() + ".tmp", csvPath);
    fs::rename(boardsPath.string() + ".tmp", boardsPath);
    std::string error;
    // A failed report page is only a message, because both data files are already in place. The
    // caller still gets its count.
    if (sim::writeReport(dir, &error) != 0) err << "deaths: no report: " << error << " (deaths.csv is complete)\n";
    return replayed;
}

// An empty tree and a failed read are different answers: no uploads give an empty object, while a
// failure gives a discarded value with `error` filled. Callers must test is_discarded() before
// using the tree.
nlohmann::json readDeathsTree(const Settings& settings, const std::string& dataDir, HttpClient* http,
                              std::string& error) {
    if (!settings.databaseUrl) {
        const std::string path = (fs::path(dataDir) / DATABASE_FILE_NAME).string();
        std::error_code ec;
        if (!fs::exists(path, ec)) return nlohmann::json::object();  // nothing uploaded yet
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        // The false argument turns exceptions off, so malformed text comes back as a discarded
        // value and is handled together with valid JSON that is not an object.
        nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
        if (j.is_discarded() || !j.is_object()) {
            error = "the local database " + path + " is not a JSON tree";
            return nlohmann::json::value_t::discarded;
        }
        return j;
    }
    // A caller may pass its own client; with null one is made here, and `own` keeps it alive while
    // the raw pointer is in use.
    std::shared_ptr<HttpClient> own;
    if (!http) {
        own = std::make_shared<HttplibClient>();
        http = own.get();
    }
    nlohmann::json tree = nlohmann::json::object();
    for (const char* name : DEATH_TREES) {
        nlohmann::json part =
            readHostedTree(*http, *settings.databaseUrl, settings.databaseAuth, {name}, error);
        // One failed tree fails the whole read, so half of the records are never presented as all
        // of them.
        if (part.is_discarded()) return part;
        // A null answer means nothing is stored under that name. Leaving it out matters, as
        // collectDeaths would report a null entry as a bad record.
        if (!part.is_null()) tree[name] = std::move(part);
    }
    return tree;
}

// Neither prints nor exits: help and errors come back as text with an exit code, and `args` is set
// only when the command should go on to run.
DeathsParse parseDeathsCommand(int argc, const char* const* argv) {
    DeathsArgs args;
    CLI::App app{"The uploaded first deaths: list, show or replay them", "mergevolley deaths"};
    // One subcommand is required, which the choice of action below relies on.
    app.require_subcommand(1);
    app.add_option("--settings", args.settingsFile,
                   "Settings file (JSON; default: settings.json in the data directory)");
    app.add_option("--database-url", args.databaseUrl, "Hosted database to read (over the settings)");
    app.add_option("--data-dir", args.dataDir, "Data directory (settings.json, the local database.json)");
    CLI::App* list = app.add_subcommand("list", "One line per record, newest first");
    CLI::App* show = app.add_subcommand("show", "Print a record decoded");
    CLI::App* replay =
        app.add_subcommand("replay", "Replay a record on the board (Space or Enter: next segment)");
    CLI::App* report = app.add_subcommand(
        "report", "Replay every record and write deaths.csv and report.html: where first games are lost");
    report->add_option("--out", args.outDir, "Directory of the report")->required();
    for (CLI::App* sub : {list, show, replay, report}) sub->fallthrough();  // the settings flags may follow
    for (CLI::App* sub : {show, replay})
        sub->add_option("KEY", args.key,
                        "The run key (after --, as keys begin with -), or FirstDie_L/RANGE/KEY")
            ->required();
    replay->add_flag("--headless", args.headless, "Replay to the end and print a JSON summary of the board");

    DeathsParse result;
    try {
        // The parser writes straight into `args` through the references given above, so `args` is
        // moved into the result only after this call.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        result.out = app.help();
        return result;
    } catch (const CLI::CallForAllHelp&) {
        result.out = app.help("", CLI::AppFormatMode::All);
        return result;
    } catch (const CLI::ParseError& e) {
        // The two help requests are also ParseErrors in CLI11, so their handlers have to stand
        // before this one, or asking for help would end with code 2.
        result.exitCode = 2;
        result.err = std::string(e.what()) + "\nRun with --help for more information.\n";
        return result;
    }
    // A subcommand tests true when it was given. One of the four must have been, so what is
    // neither list, show nor report is replay.
    args.action = *list     ? DeathsArgs::Action::List
                  : *show   ? DeathsArgs::Action::Show
                  : *report ? DeathsArgs::Action::Report
                            : DeathsArgs::Action::Replay;
    result.args = std::move(args);
    return result;
}

int deathsCommand(int argc, const char* const* argv) {
    const DeathsParse p = parseDeathsCommand(argc, argv);
    std::cout << p.out;
    std::cerr << p.err;
    // Help and bad arguments both stop here, with 0 and 2; their text has been printed above.
    if (!p.args) return p.exitCode;
    return runDeaths(*p.args, std::cout, std::cerr);
}

int runDeaths(const DeathsArgs& args, std::ostream& out, std::ostream& err) {
    SettingsSources src;
    src.settingsFlag = args.settingsFile;
    src.databaseUrlFlag = args.databaseUrl;
    // The data directory is settled first because the default settings file and the local tree are
    // both looked up in it.
    src.dataDir = resolveDataDir(args.dataDir);
    Settings settings;
    try {
        settings = loadSettings(src);
    } catch (const SettingsError& e) {
        err << e.what() << "\n";
        return 2;
    }
    std::string error;
    const nlohmann::json tree = readDeathsTree(settings, src.dataDir, nullptr, error);
    if (tree.is_discarded()) {
        err << "deaths: cannot read the records: " << error << "\n";
        return 1;
    }
    const std::vector<DeathRecord> records = collectDeaths(tree);
    // List and report work on all the records, so they are handled before the key is looked up.
    if (args.action == DeathsArgs::Action::List) {
        printDeathList(out, records);
        return 0;
    }
    if (args.action == DeathsArgs::Action::Report) {
        try {
            const int replayed = writeDeathsReport(records, args.outDir, err);
            out << fmt::format("deaths: {} records, {} replayed, in {}\n", records.size(), replayed,
                               (fs::path(args.outDir) / "report.html").string());
        } catch (const std::exception& e) {
            err << "deaths: " << e.what() << "\n";
            return 1;
        }
        return 0;
    }
    const auto found = findDeaths(records, args.key);
    if (found.empty()) {
        err << "deaths: no record " << args.key << " in " << settings.describeDatabase() << "\n";
        return 1;
    }
    // The user gets the full paths to choose from, since a path can name a single record where the
    // key cannot.
    if (found.size() > 1) {
        err << "deaths: " << args.key << " names " << found.size() << " records; give one of:\n";
        for (const DeathRecord* r : found) err << "  " << r->path() << "\n";
        return 1;
    }
    const DeathRecord& r = *found.front();
    // A bad record is still printed as far as it goes, but the exit code tells a script that it is
    // not usable.
    if (args.action == DeathsArgs::Action::Show) return printDeath(out, r) ? 0 : 1;

    // Both kinds of replay need text that parses, so a bad record is refused before a board or a
    // window is made.
    if (!r.good()) {
        err << "deaths: " << r.path() << " cannot be replayed: " << r.problem << "\n";
        return 1;
    }
    if (args.headless) {
        out << replayDeathHeadless(r).dump() << std::endl;
        return 0;
    }
    GameOptions go;
    go.replayRecord = r.playbackData;
    // The window replay gets in-memory preferences as well, so playing a record does not write
    // over the player's saved game.
    Game game(go, std::make_shared<MemoryPreferences>());
    GameSource source(game, false);
    WindowOptions wo;
    wo.title = "Merge Volley: replay of " + r.path();
    wo.dev = true;  // the panel's "Next segment" and the counters
    wo.logicalWidth = wo.width;
    wo.logicalHeight = wo.height;
    return runWindow(source, wo);
}

}  // namespace mv
