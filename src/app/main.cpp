// Merge Volley: the window, the headless autoplay, the designer's level report and screenshots.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "app/game.h"
#include "app/game_source.h"
#include "app/headless.h"
#include "board/board_manager.h"
#include "level/level_report.h"
#include "platform/data_dir.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/sqlite_preferences.h"
#include "render/frame_source.h"
#include "render/offscreen.h"
#include "render/window_loop.h"

namespace {

using namespace mv;

// `diskDir` receives the data directory when the store is kept on disk there.
std::shared_ptr<Preferences> openStore(const std::string& dataDirFlag, bool memoryWhenNoFlag,
                                       std::string* diskDir = nullptr) {
    // Without a directory flag, runs that ask for it get a store that vanishes with the process,
    // so they leave a player's saved game alone.
    if (dataDirFlag.empty() && memoryWhenNoFlag) return std::make_shared<MemoryPreferences>();
    const std::string dir = resolveDataDir(dataDirFlag);
    if (!ensureDir(dir)) return std::make_shared<MemoryPreferences>();
    // Set only once the directory exists. After a fall back to memory the caller's string stays as
    // it was, so an empty one keeps the services off the disk too.
    if (diskDir) *diskDir = dir;
    return std::shared_ptr<Preferences>(SqlitePreferences::open(prefsPathIn(dir)));
}

// Both numbers must be read and lie in 1 to 8192. The outputs may already be overwritten when this
// returns false, so use them only on success.
bool parseSize(const std::string& s, int& w, int& h) {
    return std::sscanf(s.c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 8192 && h <= 8192;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Merge Volley: drag, merge and shoot to stop the runners"};
    bool headless = false, autoplay = false, dev = false, verbose = false;
    uint64_t seed = 1;
    int maxTurns = 100, playTime = 0, frames = 120;
    float dt = 1.0f / 60.0f;
    std::string dataDir, screenshot, size = "720x1280";
    app.add_flag("--headless", headless, "Run without a window");
    app.add_flag("--autoplay", autoplay, "Let the bot play");
    app.add_option("--seed", seed, "Random seed of the game");
    app.add_option("--max-turns", maxTurns, "Turns the bot plays (headless)")->check(CLI::NonNegativeNumber);
    // Zero fails the check, so playTime is 0 only when the option is absent, which leaves the
    // store's count alone. With 3 and no stored game, Game writes a count of 2 and marks the
    // tutorial finished.
    app.add_option("--play-time", playTime,
                   "When no game is stored, the new game is the P-th (1: with the tutorial)")
        ->check(CLI::PositiveNumber);
    app.add_option("--dt", dt, "Fixed frame step in seconds (headless)")->check(CLI::Range(0.0001f, 0.5f));
    app.add_option("--data-dir", dataDir, "Where the saved game lives");
    app.add_option("--screenshot", screenshot, "Render offscreen and write a PNG");
    app.add_option("--frames", frames, "Frames played before the screenshot")->check(CLI::NonNegativeNumber);
    app.add_option("--size", size, "Screen size WxH");
    app.add_flag("--dev", dev, "Developer panel");
    bool title = false;
    app.add_flag("--title", title, "Show the title screen in a screenshot");
    int botFrames = -1;
    app.add_option("--bot-frames", botFrames, "With --autoplay: the bot plays only the first K frames")
        ->check(CLI::NonNegativeNumber);
    app.add_flag("--verbose", verbose, "Print the game's log lines");

    auto* levelCmd = app.add_subcommand("level", "Print a level's multiplier and rows");
    int level = 1, play = 2;
    levelCmd->add_option("L", level, "Level number")->required();
    levelCmd->add_option("--play", play, "Play count (1: the first game)");

    // Returns from main on a parse error or after printing the help, so nothing below sees
    // half-read options.
    CLI11_PARSE(app, argc, argv);
    if (verbose) setConsoleLogLevel(spdlog::level::info);

    // Handled before the size check and before a store is opened: the report needs neither.
    if (*levelCmd) {
        printLevel(std::cout, level, play);
        return 0;
    }

    int width = 720, height = 1280;
    if (!parseSize(size, width, height)) {
        std::cerr << "--size must look like 720x1280\n";
        return 2;
    }

    if (headless) {
        if (!autoplay) {
            std::cerr << "--headless needs --autoplay (there is nobody to play)\n";
            return 2;
        }
        AutoplayOptions o;
        o.seed = seed;
        // Also bounds the run in game time: 100 turns at the default 120 seconds per turn end the
        // main loop by 120 * 101 = 12120 seconds. With 0 no frame is played and the summary shows
        // the fresh board.
        o.maxTurns = maxTurns;
        o.playTime = playTime;
        o.dt = dt;
        const auto result = runAutoplay(o, openStore(dataDir, true));
        std::cout << result.dump() << std::endl;
        return 0;
    }

    GameOptions go;
    go.seed = seed;
    go.playTime = playTime;
    go.width = width;
    go.height = height;
    go.showFps = dev;
    // A player starts at the title screen; the bot goes straight to the game.
    go.showTitle = !autoplay && (screenshot.empty() || title);

    if (!screenshot.empty()) {
        // Must come before the Game is made, since this call fills go.dataDir and Game takes its
        // own copy of the options.
        auto store = openStore(dataDir, true, &go.dataDir);
        Game game(go, store);
        GameSource source(game, autoplay);
        GameSource idle(game, false);  // after --bot-frames: nobody touches the game (a popup stays up)
        // With --frames 120 --bot-frames 30, frames 0 to 29 go to the bot and 30 to 119 get empty
        // input. Both sources drive the same game, so the switch loses no state.
        for (int i = 0; i < frames; ++i)
            (botFrames < 0 || i < botFrames ? source : idle).frame(dt, InputSnapshot{});
        if (!renderToPng(game.scene(), width, height, screenshot)) return 1;
        std::cout << "wrote " << screenshot << std::endl;
        return 0;
    }

    // Unlike the other modes, the window resolves a data directory even without the flag, so a
    // player's game is kept between runs.
    auto store = openStore(dataDir, false, &go.dataDir);
    Game game(go, store);
    // Holds a reference to the game, so the game must be declared first and outlive it.
    GameSource source(game, autoplay);
    WindowOptions wo;
    wo.width = width;
    wo.height = height;
    wo.dev = dev;
    wo.logicalWidth = width;
    wo.logicalHeight = height;
    return runWindow(source, wo);
}
