// Frame time of a headless game (the bot playing at a fixed step) while a first-death upload is held
// unanswered by a stalled server on the loopback, against the same game with no database at all.
// Reported per run: the median and the 99th percentile of the frame time, in microseconds.
//
// Also: the main thread's cost of handing one record to the hosted database (the outbox file write).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "app/bot.h"
#include "app/game.h"
#include "board/board_manager.h"
#include "desktop/httplib_client.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "save/playback_data.h"
#include "services/analytic_manager.h"
#include "services/rest_database.h"
#include "support/net/json_tree_server.h"

namespace {

using namespace mv;
using Clock = std::chrono::steady_clock;

constexpr int FRAMES = 6000;  // 100 s of game at 60 frames a second

struct TempDir {
    std::string path;
    TempDir() {
        std::string tmpl = "/tmp/mv-dbbench-XXXXXX";
        if (mkdtemp(tmpl.data())) path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

std::shared_ptr<RestDatabase> stalledDatabase(testing::JsonTreeServer& server, const std::string& dir) {
    server.stall();
    RestDatabaseOptions o;
    o.url = *parseBaseUrl(server.url()).url;
    o.auth = "bench";
    o.outboxDir = dir + "/outbox";
    o.requestTimeoutSeconds = 3600;  // the upload stays in flight for the whole run
    return std::make_shared<RestDatabase>(o, std::make_shared<HttplibClient>());
}

struct Sample {
    std::vector<double> times;  // microseconds per frame

    double at(double q) {
        std::sort(times.begin(), times.end());
        return times[static_cast<size_t>(q * static_cast<double>(times.size() - 1))];
    }
};

// One headless game of FRAMES frames, its frame times appended to `out`. The same game either way:
// timing starts once the analytics check is through, and with `db` a record is in flight throughout
// (the first game with `db` uploads it; the server holds it for every later game too).
void playGame(const std::shared_ptr<RestDatabase>& db, testing::JsonTreeServer& server, Sample& out) {
    GameOptions go;
    go.seed = 1;
    go.playTime = 2;
    Game game(go, std::make_shared<MemoryPreferences>());
    AnalyticManager* ana = game.board().ana.get();
    ana->openDatabase = [db](const std::string&) -> std::shared_ptr<JsonDatabase> { return db; };
    Bot bot(game);
    while (!ana->analyticsReady) {
        game.frame(0, {});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (db && server.waiting() == 0) {
        ana->pushDieDatabase1("10to15", game.board().playback()->turnData);
        server.waitForHeld(1, 10);
    }
    for (int i = 0; i < FRAMES; ++i) {
        const InputSnapshot in = bot.nextInput();
        const auto t0 = Clock::now();
        game.frame(1.0f / 60, in);
        out.times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
}

// The two cases take turns, game by game, so that a change in the machine's load hits both alike.
void BM_FrameTimeUploadInFlightVsNoDatabase(benchmark::State& state) {
    setConsoleLogLevel(spdlog::level::off);
    TempDir dir;
    testing::JsonTreeServer server;
    const auto db = stalledDatabase(server, dir.path);
    Sample none, upload;
    for (auto _ : state) {
        playGame(nullptr, server, none);
        playGame(db, server, upload);
    }
    const double p99None = none.at(0.99), p99Upload = upload.at(0.99);
    state.counters["none_median_us"] = none.at(0.5);
    state.counters["none_p99_us"] = p99None;
    state.counters["upload_median_us"] = upload.at(0.5);
    state.counters["upload_p99_us"] = p99Upload;
    state.counters["p99_ratio"] = p99Upload / p99None;
    server.release();
    db->close(5);
}
BENCHMARK(BM_FrameTimeUploadInFlightVsNoDatabase)->Iterations(20)->Unit(benchmark::kMillisecond);

// The frame that hands over a record pays for its outbox file (written whole, synced, renamed).
void BM_QueueOneRecord(benchmark::State& state) {
    setConsoleLogLevel(spdlog::level::off);
    TempDir dir;
    testing::JsonTreeServer server;
    const auto db = stalledDatabase(server, dir.path);
    const std::string record(2000, '1');
    int n = 0;
    for (auto _ : state) {
        db->setChildren({"FirstDie_1", "10to15", std::string("k").append(std::to_string(n++))},
                        {{"PlaybackData", record}, {"Version", "0.1.0"}});
        state.PauseTiming();
        if (db->stats().pending > 32) {  // keep the queue from filling: let the server take them
            server.release();
            db->waitIdle(10);
            server.stall();
        }
        state.ResumeTiming();
    }
    server.release();
    db->close(5);
}
BENCHMARK(BM_QueueOneRecord)->Unit(benchmark::kMicrosecond);

}  // namespace
