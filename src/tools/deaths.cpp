#include "tools/deaths.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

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

namespace mv {

namespace fs = std::filesystem;

namespace {

constexpr const char* TREES[] = {"FirstDie_1", "FirstDie_2"};

// The parsed segments of a record, or nullopt when it does not parse.
std::optional<std::vector<std::vector<std::vector<int32_t>>>> parseRecord(const std::string& text) {
    PlaybackData p;
    p.turnData = text;
    if (!p.process()) return std::nullopt;
    return p.step;
}

int movesIn(const std::vector<std::vector<std::vector<int32_t>>>& steps) {
    int n = 0;
    for (const auto& segment : steps)
        for (const auto& a : segment) n += !a.empty() && a[0] == PlaybackData::MOVE_SHOOTER;
    return n;
}

std::string cell(int32_t r, int32_t c) {
    return r < 0 || c < 0 ? std::string("the start slot")
                          : "(" + std::to_string(r) + ", " + std::to_string(c) + ")";
}

std::string describeAction(const std::vector<int32_t>& a) {
    const auto arg = [&](size_t i) { return i < a.size() ? a[i] : 0; };
    const auto needs = [&](size_t n) { return a.size() >= n; };
    std::ostringstream s;
    switch (a.empty() ? 0 : a[0]) {
        case PlaybackData::MOVE_SHOOTER:
            if (!needs(5)) break;
            s << "move shooter " << cell(arg(1), arg(2)) << " -> " << cell(arg(3), arg(4));
            return s.str();
        case PlaybackData::ADD_SHOOTER:
            if (!needs(4)) break;
            s << "add shooter of power " << arg(1) << " at " << cell(arg(2), arg(3));
            return s.str();
        case PlaybackData::BOMBARD:
            return "bomb";
        case PlaybackData::INSTANTSHOOTER:
            if (!needs(2)) break;
            s << "instant shooter of power " << arg(1);
            return s.str();
        case PlaybackData::ADD_RUNNER: {
            if (!needs(4)) break;
            const int32_t v = arg(1);
            if (v == -2)
                s << "add key";
            else if (v == -3)
                s << "add star";
            else if (v == -4)
                s << "add gift";
            else
                s << "add runner " << v;
            s << " at " << cell(arg(2), arg(3));
            return s.str();
        }
        case PlaybackData::MOVE_RUNNER:
            if (!needs(5)) break;
            s << "step " << cell(arg(1), arg(2)) << " -> " << cell(arg(3), arg(4));
            return s.str();
        case PlaybackData::REMOVE_RUNNER:
            if (!needs(3)) break;
            s << "remove " << cell(arg(1), arg(2));
            return s.str();
        default:
            break;
    }
    s << "unknown action:";
    for (const int32_t v : a) s << ' ' << v;
    return s.str();
}

bool busy(const BoardManager& b) {
    return b.locking || b.lockingAlone || b.waitNextTurnTime > 0 || b.waitNextTurnTime2 > 0;
}

}  // namespace

nlohmann::json describeBoard(const BoardManager& b) {
    nlohmann::json ground = nlohmann::json::array();
    for (int r = 0; r < BoardManager::MAX_HEIGHT; ++r) {
        nlohmann::json row = nlohmann::json::array();
        for (int c = 0; c < BoardManager::MAX_WIDTH; ++c) {
            const RunningBlock* p = b.runnerAt(r, c);
            if (!p)
                row.push_back(nullptr);
            else if (p->rawType == -2)
                row.push_back("key");
            else if (p->rawType == -3)
                row.push_back("star");
            else if (p->rawType == -4)
                row.push_back("gift");
            else
                row.push_back(p->value);
        }
        ground.push_back(row);
    }
    nlohmann::json shooters = nlohmann::json::array();
    for (int r = 0; r < 2; ++r) {
        nlohmann::json row = nlohmann::json::array();
        for (int c = 0; c < BoardManager::MAX_WIDTH; ++c) {
            const ShootingBlock* s = b.shooterAt(r, c);
            row.push_back(s ? nlohmann::json(s->count) : nlohmann::json(nullptr));
        }
        shooters.push_back(row);
    }
    const ShootingBlock* w = b.preShooterBlock();
    return {{"ground", ground},
            {"shooters", shooters},
            {"waiting", w ? nlohmann::json(w->count) : nlohmann::json()}};
}

std::string keyTime(const std::string& key) {
    static constexpr std::string_view CHARS =
        "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
    if (key.size() < 8) return "";
    uint64_t ms = 0;
    for (size_t i = 0; i < 8; ++i) {
        const size_t d = CHARS.find(key[i]);
        if (d == std::string_view::npos) return "";
        ms = ms * 64 + d;
    }
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    if (!gmtime_r(&secs, &utc) || utc.tm_year + 1900 < 2000 || utc.tm_year + 1900 > 2200) return "";
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buf;
}

std::vector<DeathRecord> collectDeaths(const nlohmann::json& tree) {
    std::vector<DeathRecord> out;
    if (!tree.is_object()) return out;
    static const std::regex RANGE(R"(([0-9]{1,9})to([0-9]{1,9}))");
    for (const char* name : TREES) {
        if (!tree.contains(name)) continue;
        const nlohmann::json& byRange = tree[name];
        DeathRecord base;
        base.tree = name;
        base.level = name[9] - '0';
        if (!byRange.is_object()) {
            base.problem = "not a tree of turn ranges";
            out.push_back(base);
            continue;
        }
        for (const auto& [dieAt, byKey] : byRange.items()) {
            DeathRecord range = base;
            range.dieAt = dieAt;
            std::smatch m;
            if (std::regex_match(dieAt, m, RANGE)) {
                range.turnLow = std::stoi(m[1]);
                range.turnHigh = std::stoi(m[2]);
            }
            const bool rangeOk =
                range.turnLow >= 0 && range.turnLow % 5 == 0 && range.turnHigh == range.turnLow + 5;
            if (!byKey.is_object()) {
                range.problem = "not a tree of run keys";
                out.push_back(range);
                continue;
            }
            for (const auto& [key, rec] : byKey.items()) {
                DeathRecord r = range;
                r.key = key;
                if (!rangeOk) r.problem = "turn range " + dieAt + " is not <n>to<n+5>";
                if (!rec.is_object()) {
                    if (r.good()) r.problem = "not a record";
                    out.push_back(r);
                    continue;
                }
                if (rec.contains("PlaybackData") && rec["PlaybackData"].is_string())
                    r.playbackData = rec["PlaybackData"].get<std::string>();
                else if (r.good())
                    r.problem = "no PlaybackData text";
                if (rec.contains("Version") && rec["Version"].is_string())
                    r.version = rec["Version"].get<std::string>();
                else if (r.good())
                    r.problem = "no Version text";
                if (r.good() && !parseRecord(r.playbackData)) r.problem = "PlaybackData does not parse";
                out.push_back(r);
            }
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const DeathRecord& a, const DeathRecord& b) {
        if (a.key != b.key) return a.key > b.key;
        return a.path() < b.path();
    });
    return out;
}

void printDeathList(std::ostream& out, const std::vector<DeathRecord>& records) {
    for (const DeathRecord& r : records) {
        out << r.tree << "  " << (r.dieAt.empty() ? "-" : r.dieAt) << "  " << (r.key.empty() ? "-" : r.key);
        if (!r.good()) {
            out << "  bad record: " << r.problem << "\n";
            continue;
        }
        out << "  turns " << r.turnLow << "-" << r.turnHigh << "  " << r.playbackData.size()
            << " bytes  version " << r.version;
        if (const std::string t = keyTime(r.key); !t.empty()) out << "  " << t;
        out << "\n";
    }
}

bool printDeath(std::ostream& out, const DeathRecord& r) {
    out << r.path() << "\n";
    if (!r.good()) {
        out << "bad record: " << r.problem << "\n";
        if (!r.playbackData.empty()) out << "PlaybackData: " << r.playbackData << "\n";
        return false;
    }
    const auto steps = parseRecord(r.playbackData);
    out << "level " << r.level << ", died on a turn from " << r.turnLow << " to " << r.turnHigh - 1
        << ", version " << r.version << ", " << r.playbackData.size() << " bytes, " << steps->size()
        << " segments, " << movesIn(*steps) << " moves";
    if (const std::string t = keyTime(r.key); !t.empty()) out << ", run started " << t;
    out << "\n";
    for (size_t i = 0; i < steps->size(); ++i) {
        const auto& segment = (*steps)[i];
        out << "segment " << i << ":" << (segment.empty() ? " (empty)" : "") << "\n";
        for (const auto& a : segment) out << "  " << describeAction(a) << "\n";
    }
    return true;
}

std::vector<const DeathRecord*> findDeaths(const std::vector<DeathRecord>& records,
                                           const std::string& selector) {
    std::vector<const DeathRecord*> out;
    for (const DeathRecord& r : records)
        if (r.key == selector || r.path() == selector) out.push_back(&r);
    return out;
}

nlohmann::json replayDeathHeadless(const DeathRecord& record, float dt) {
    MemoryPreferences prefs;  // a replay never touches a stored game
    Scene scene(1);
    scene.preferences = &prefs;
    BoardManager& board = buildGameScene(scene);
    PlaybackData* rec = board.playback();
    rec->turnData = record.playbackData;
    scene.start();
    const size_t segments = rec->step.size();

    const auto play = [&](float atLeast, float atMost) {
        float t = 0;
        do {
            scene.frame(dt, {});
            t += dt;
        } while (t < atLeast || (busy(board) && t < atMost));
    };
    // Each segment plays out before the next: a drop floats 0.3 s, the volley and the turn timers follow.
    while (board.isDieenx && !rec->step.empty()) {
        rec->dieenx();
        play(0.5f, 10.0f);
    }
    play(2.0f, 10.0f);

    nlohmann::json out = describeBoard(board);
    const auto steps = parseRecord(record.playbackData);
    out["path"] = record.path();
    out["level"] = record.level;
    out["dieAt"] = record.dieAt;
    out["turn"] = steps ? movesIn(*steps) : 0;
    out["segments"] = segments;
    out["version"] = record.version;
    return out;
}

nlohmann::json readDeathsTree(const Settings& settings, const std::string& dataDir, HttpClient* http,
                              std::string& error) {
    if (!settings.databaseUrl) {
        const std::string path = (fs::path(dataDir) / DATABASE_FILE_NAME).string();
        std::error_code ec;
        if (!fs::exists(path, ec)) return nlohmann::json::object();  // nothing uploaded yet
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
        if (j.is_discarded() || !j.is_object()) {
            error = "the local database " + path + " is not a JSON tree";
            return nlohmann::json::value_t::discarded;
        }
        return j;
    }
    std::shared_ptr<HttpClient> own;
    if (!http) {
        own = std::make_shared<HttplibClient>();
        http = own.get();
    }
    nlohmann::json tree = nlohmann::json::object();
    for (const char* name : TREES) {
        nlohmann::json part =
            readHostedTree(*http, *settings.databaseUrl, settings.databaseAuth, {name}, error);
        if (part.is_discarded()) return part;
        if (!part.is_null()) tree[name] = std::move(part);
    }
    return tree;
}

DeathsParse parseDeathsCommand(int argc, const char* const* argv) {
    DeathsArgs args;
    CLI::App app{"The uploaded first deaths: list, show or replay them", "mergevolley deaths"};
    app.require_subcommand(1);
    app.add_option("--settings", args.settingsFile,
                   "Settings file (JSON; default: settings.json in the data directory)");
    app.add_option("--database-url", args.databaseUrl, "Hosted database to read (over the settings)");
    app.add_option("--data-dir", args.dataDir, "Data directory (settings.json, the local database.json)");
    CLI::App* list = app.add_subcommand("list", "One line per record, newest first");
    CLI::App* show = app.add_subcommand("show", "Print a record decoded");
    CLI::App* replay =
        app.add_subcommand("replay", "Replay a record on the board (Space or Enter: next segment)");
    for (CLI::App* sub : {list, show, replay}) sub->fallthrough();  // the settings flags may follow
    for (CLI::App* sub : {show, replay})
        sub->add_option("KEY", args.key,
                        "The run key (after --, as keys begin with -), or FirstDie_L/RANGE/KEY")
            ->required();
    replay->add_flag("--headless", args.headless, "Replay to the end and print a JSON summary of the board");

    DeathsParse result;
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        result.out = app.help();
        return result;
    } catch (const CLI::CallForAllHelp&) {
        result.out = app.help("", CLI::AppFormatMode::All);
        return result;
    } catch (const CLI::ParseError& e) {
        result.exitCode = 2;
        result.err = std::string(e.what()) + "\nRun with --help for more information.\n";
        return result;
    }
    args.action = *list   ? DeathsArgs::Action::List
                  : *show ? DeathsArgs::Action::Show
                          : DeathsArgs::Action::Replay;
    result.args = std::move(args);
    return result;
}

int deathsCommand(int argc, const char* const* argv) {
    const DeathsParse p = parseDeathsCommand(argc, argv);
    std::cout << p.out;
    std::cerr << p.err;
    if (!p.args) return p.exitCode;
    return runDeaths(*p.args, std::cout, std::cerr);
}

int runDeaths(const DeathsArgs& args, std::ostream& out, std::ostream& err) {
    SettingsSources src;
    src.settingsFlag = args.settingsFile;
    src.databaseUrlFlag = args.databaseUrl;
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
    if (args.action == DeathsArgs::Action::List) {
        printDeathList(out, records);
        return 0;
    }
    const auto found = findDeaths(records, args.key);
    if (found.empty()) {
        err << "deaths: no record " << args.key << " in " << settings.describeDatabase() << "\n";
        return 1;
    }
    if (found.size() > 1) {
        err << "deaths: " << args.key << " names " << found.size() << " records; give one of:\n";
        for (const DeathRecord* r : found) err << "  " << r->path() << "\n";
        return 1;
    }
    const DeathRecord& r = *found.front();
    if (args.action == DeathsArgs::Action::Show) return printDeath(out, r) ? 0 : 1;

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
