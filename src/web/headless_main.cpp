// The headless autoplay run for node: the same game and the same summary line as the desktop binary's
// `--headless --autoplay`. With --data-dir the game is kept in that folder (one snapshot file) and
// resumed from it, as the browser keeps it in its storage.
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "app/headless.h"
#include "platform/data_dir.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/snapshot_preferences.h"

int main(int argc, char** argv) {
    using namespace mv;
    CLI::App app{"Merge Volley headless (WebAssembly)"};
    bool headless = false, autoplay = false, verbose = false;
    AutoplayOptions o;
    std::string dataDir;
    app.add_flag("--headless", headless, "Run without a window (the only mode here)");
    app.add_flag("--autoplay", autoplay, "Let the bot play");
    app.add_option("--seed", o.seed, "Random seed of the game");
    app.add_option("--max-turns", o.maxTurns, "Turns the bot plays")->check(CLI::NonNegativeNumber);
    app.add_option("--play-time", o.playTime,
                   "When no game is stored, the new game is the P-th (1: with the tutorial)")
        ->check(CLI::PositiveNumber);
    app.add_option("--dt", o.dt, "Fixed frame step in seconds")->check(CLI::Range(0.0001f, 0.5f));
    app.add_option("--data-dir", dataDir, "Where the saved game lives");
    app.add_flag("--verbose", verbose, "Print the game's log lines");
    CLI11_PARSE(app, argc, argv);
    if (verbose) setConsoleLogLevel(spdlog::level::info);
    if (!headless || !autoplay) {
        std::cerr << "headless.js runs --headless --autoplay only\n";
        return 2;
    }
    std::shared_ptr<Preferences> store;
    if (!dataDir.empty() && ensureDir(dataDir)) {
        store = std::make_shared<SnapshotPreferences>(
            std::make_unique<FileSnapshotStorage>(dataDir + "/prefs.json"));
    } else {
        store = std::make_shared<MemoryPreferences>();
    }
    std::cout << runAutoplay(o, store).dump() << std::endl;
    return 0;
}
