/*
 * Fetches the recorded deaths over HTTP, keeps them for the page's list and replays a chosen one
 * in a Game of its own. startDeathViewer settles the address and calls load, which sends one GET
 * per tree; the last answer turns the gathered JSON into records. From then on open can build a
 * replay, which deathViewerFrame feeds segment by segment. The frame loop and the mv_deaths_*
 * exports share the one global viewer, which is null while the page is the game.
 */
#include "web/death_viewer.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <vector>

#include <emscripten.h>
#include <nlohmann/json.hpp>

#include "app/game.h"
#include "app/settings.h"
#include "board/board_manager.h"
#include "platform/http.h"
#include "platform/http_client.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "save/playback_data.h"
#include "services/upload_rules.h"
#include "tools/board_summary.h"
#include "tools/death_records.h"

namespace mv::web {

namespace {

// A segment is given at least this long, as a person watching would need: a drop floats 0.3 s
// before it lands.
constexpr float SEGMENT_SECONDS = 0.5f;
// A board still busy after this long gets its next segment anyway.
constexpr float SEGMENT_MOST_SECONDS = 10.0f;

// Either lock flag or either wait time above zero counts as busy. This holds back the next segment
// in deathViewerFrame and "finished" in mv_deaths_state.
bool busy(const BoardManager& b) {
    return b.locking || b.lockingAlone || b.waitNextTurnTime > 0 || b.waitNextTurnTime2 > 0;
}

struct Viewer {
    std::shared_ptr<AsyncHttpClient> http;
    std::optional<Url> url;
    std::string auth;
    std::string where;  // the database, as the page may show it (no token)
    std::string error;
    int pending = 0;  // answers still to come
    nlohmann::json tree = nlohmann::json::object();
    std::vector<DeathRecord> records;
    std::string openWhenRead;

    // Null while the page shows its list. The fields from here down to sinceSegment belong to one
    // replay, and open() sets them afresh.
    std::unique_ptr<Game> game;
    std::string path;  // of the record on the board
    int segments = 0;
    int played = 0;
    int moves = 0;
    bool paused = false;
    float sinceSegment = 0;
    // mv_deaths_list and mv_deaths_state both return a pointer into this string, so the page has
    // to copy a text before it calls either again.
    std::string answer;  // the last text handed to the page
};
std::unique_ptr<Viewer> viewer;

bool open(const std::string& path) {
    const auto it = std::find_if(viewer->records.begin(), viewer->records.end(),
                                 [&](const DeathRecord& r) { return r.path() == path; });
    // A refused path returns before anything is replaced, so a replay already on the board goes
    // on.
    if (it == viewer->records.end() || !it->good()) return false;
    GameOptions go;
    go.replayRecord = it->playbackData;
    // The replay gets preferences in memory, apart from the store that keeps the player's own
    // game.
    viewer->game = std::make_unique<Game>(go, std::make_shared<MemoryPreferences>());
    viewer->path = path;
    const PlaybackData* rec = viewer->game->board().playback();
    // Taken before anything is played, as the fixed total that `played` is measured against; 0
    // without a playback.
    viewer->segments = rec ? static_cast<int>(rec->step.size()) : 0;
    viewer->played = 0;
    viewer->moves = 0;
    viewer->paused = false;
    viewer->sinceSegment = 0;
    return true;
}

// Plays the next segment of the record; false when none is left.
bool playSegment() {
    if (!viewer->game) return false;
    BoardManager& board = viewer->game->board();
    PlaybackData* rec = board.playback();
    if (!rec || !board.isDieenx || rec->step.empty()) return false;
    // The front step is read before dieenx() is called on the record. A step holding two
    // MOVE_SHOOTER actions adds 2 to the moves; an empty action is skipped, as it has no front()
    // to compare.
    for (const auto& action : rec->step.front())
        if (!action.empty() && action.front() == PlaybackData::MOVE_SHOOTER) ++viewer->moves;
    rec->dieenx();
    ++viewer->played;
    viewer->sinceSegment = 0;
    return true;
}

void answered() {
    // Failed answers count down too, so one bad tree does not keep the records of the others from
    // being collected. With two requests out, the first answer takes pending from 2 to 1 and
    // returns; the second reaches 0 and goes on.
    if (--viewer->pending > 0) return;
    viewer->records = collectDeaths(viewer->tree);
    if (!viewer->openWhenRead.empty() && !open(viewer->openWhenRead))
        logWarn("no first death {} to replay", viewer->openWhenRead);
    viewer->openWhenRead.clear();
}

void load() {
    viewer->tree = nlohmann::json::object();
    viewer->records.clear();
    viewer->error.clear();
    if (!viewer->url) {
        viewer->error = "no database: set databaseUrl in settings.json or open the page with ?db=URL";
        return;
    }
    // The full count is set before the first send, because a client may answer from inside send(),
    // as FetchHttpClient does when a request cannot be started. Counting up in the loop would let
    // such an answer reach 0 too early.
    viewer->pending = static_cast<int>(std::size(DEATH_TREES));
    for (const char* name : DEATH_TREES) {
        HttpRequest req;
        req.method = "GET";
        req.server = *viewer->url;
        req.target = authTarget(*viewer->url, viewer->auth, {name});
        const std::string tree = name;
        viewer->http->send(std::move(req), [tree](HttpResponse res) {
            if (!viewer) return;
            if (!res.answered()) {
                // This text reaches the page through mv_deaths_list, so the token is passed to
                // scrubSecret to be taken out first.
                viewer->error = "no answer from " + viewer->where + ": " + scrubSecret(res.error, viewer->auth);
            } else if (!res.ok()) {
                viewer->error = viewer->where + " answered HTTP " + std::to_string(res.status);
            } else {
                // With exceptions off, a malformed body gives a discarded value instead of
                // throwing. A body of plain null is valid JSON and no error: that tree is just
                // left out.
                nlohmann::json j = nlohmann::json::parse(res.body, nullptr, false);
                if (j.is_discarded())
                    viewer->error = viewer->where + " answered something that is not JSON";
                else if (!j.is_null())
                    viewer->tree[tree] = std::move(j);
            }
            answered();
        });
    }
}

}  // namespace

void startDeathViewer(const std::string& settingsText, const std::string& databaseUrl,
                      std::shared_ptr<AsyncHttpClient> http, const std::string& openPath) {
    viewer = std::make_unique<Viewer>();
    viewer->http = std::move(http);
    viewer->openWhenRead = openPath;
    Settings settings;
    std::string error;
    // Only "v" carries settings to parse. After "n" or "e" the defaults stay, and without a
    // databaseUrl load() then reports that there is no database.
    if (!settingsText.empty() && settingsText[0] == 'v') {
        if (auto read = readSettingsText(settingsText.substr(1), "settings.json", error))
            settings = std::move(*read);
        else
            viewer->error = error;
    }
    if (!databaseUrl.empty()) settings.databaseUrl = readDatabaseUrlSetting(databaseUrl, "?db=", error);
    if (!databaseUrl.empty() && !settings.databaseUrl) viewer->error = error;
    viewer->url = settings.databaseUrl;
    viewer->auth = settings.databaseAuth;
    viewer->where = settings.databaseUrl ? settings.databaseUrl->toString() : std::string();
    // load() clears the error as it begins, so it must not run once a setting has failed, or the
    // page would lose the reason.
    if (viewer->error.empty()) load();
}

bool deathViewerOn() {
    return viewer != nullptr;
}

Game* deathViewerGame() {
    return viewer ? viewer->game.get() : nullptr;
}

void deathViewerFrame(float dt) {
    if (!viewer || !viewer->game) return;
    // The game runs even while paused, so the board can finish what the last segment began;
    // pausing only stops new segments.
    viewer->game->frame(dt, {});
    viewer->sinceSegment += dt;
    // sinceSegment goes on growing during a pause, so a replay paused for longer than
    // SEGMENT_SECONDS can play its next segment in the first frame after resuming, if the board is
    // not busy.
    if (viewer->paused || viewer->sinceSegment < SEGMENT_SECONDS) return;
    // At 0.6 s a quiet board gets its next segment and a busy one waits; at 10 s even a busy one
    // gets it.
    if (busy(viewer->game->board()) && viewer->sinceSegment < SEGMENT_MOST_SECONDS) return;
    playSegment();
}

}  // namespace mv::web

extern "C" {

// {"state": "off" | "loading" | "ready" | "error", "error", "database", "deaths": [{"path", "level",
// "dieAt", "turnLow", "key", "time", "moves", "problem"}]} of the viewer, as JSON; the newest first.
EMSCRIPTEN_KEEPALIVE const char* mv_deaths_list() {
    using mv::web::viewer;
    if (!viewer) return "{\"state\":\"off\"}";
    nlohmann::json deaths = nlohmann::json::array();
    for (const mv::DeathRecord& r : viewer->records)
        deaths.push_back({{"path", r.path()},
                          {"level", r.level},
                          {"dieAt", r.dieAt},
                          {"turnLow", r.turnLow},
                          {"key", r.key},
                          {"time", mv::keyTime(r.key)},
                          {"moves", r.good() ? mv::movesInRecord(r.playbackData) : 0},
                          {"problem", r.problem}});
    // An error outranks loading, so one failed tree shows as "error" even while other answers are
    // pending. The deaths that were collected are still listed beside it.
    const char* state = !viewer->error.empty() ? "error" : viewer->pending > 0 ? "loading" : "ready";
    viewer->answer = nlohmann::json{{"state", state},
                                    {"error", viewer->error},
                                    {"database", viewer->where},
                                    {"deaths", deaths}}
                         .dump();
    return viewer->answer.c_str();
}

// Replays the record at `path` from its start; 0 when there is no such good record.
EMSCRIPTEN_KEEPALIVE int mv_deaths_open(const char* path) {
    return mv::web::viewer && path && mv::web::open(path) ? 1 : 0;
}

// 0: play on, 1: pause, 2: one segment (and stay paused), 3: back to the list.
EMSCRIPTEN_KEEPALIVE void mv_deaths_control(int command) {
    using mv::web::viewer;
    if (!viewer || !viewer->game) return;
    switch (command) {
        case 0:
            viewer->paused = false;
            break;
        case 1:
            viewer->paused = true;
            break;
        case 2:
            // Pausing first keeps the frame loop from playing a further segment on its own. A step
            // asks neither busy() nor the minimum time, so quick presses play segments back to
            // back.
            viewer->paused = true;
            mv::web::playSegment();
            break;
        default:
            // Only the replay is let go: the records stay, and the list can be shown again without
            // another request.
            viewer->game.reset();
            viewer->path.clear();
            break;
    }
}

// {"path", "segment" (played), "segments", "moves", "paused", "finished", "board": {"ground",
// "shooters", "waiting"}} of the replay on the board, or {"path": null}.
EMSCRIPTEN_KEEPALIVE const char* mv_deaths_state() {
    using mv::web::viewer;
    if (!viewer || !viewer->game) return "{\"path\":null}";
    const mv::BoardManager& b = viewer->game->board();
    // Playing the last segment is not the end: with 12 of 12 played, this stays false until the
    // board has settled.
    const bool finished = viewer->played >= viewer->segments && !mv::web::busy(b);
    viewer->answer = nlohmann::json{{"path", viewer->path},
                                    {"segment", viewer->played},
                                    {"segments", viewer->segments},
                                    {"moves", viewer->moves},
                                    {"paused", viewer->paused},
                                    {"finished", finished},
                                    {"board", mv::describeBoard(b)}}
                         .dump();
    return viewer->answer.c_str();
}

}  // extern "C"
