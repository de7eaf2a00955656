// The headless autoplay run for node: the same game and the same summary line as the desktop binary's
// `--headless --autoplay`, read from the same command line with the same messages and exit codes.
// With --data-dir the game is kept in that folder (one snapshot file) and resumed from it, as the
// browser keeps it in its storage, and the game's services keep their files there as the desktop's
// run does: the analytics log and the first-death records' database.
#include <iostream>
#include <memory>
#include <string>

#include "app/command_line.h"
#include "app/headless.h"
#include "platform/data_dir.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/snapshot_preferences.h"

int main(int argc, char** argv) {
    using namespace mv;
    const CommandLineResult cl = parseCommandLine(argc, argv);
    std::cout << cl.out;
    std::cerr << cl.err;
    if (!cl.options) return cl.exitCode;
    const CommandLine& o = *cl.options;
    if (!o.headless) {
        std::cerr << "headless.js runs --headless --autoplay only\n";
        return EXIT_BAD_COMMAND_LINE;
    }
    if (const std::string flag = flagBeyondAutoplay(o); !flag.empty()) {
        std::cerr << flag << " needs the desktop binary: headless.js runs --headless --autoplay only\n";
        return EXIT_BAD_COMMAND_LINE;
    }
    if (o.verbose) setConsoleLogLevel(spdlog::level::info);
    AutoplayOptions ao;
    ao.seed = o.seed;
    ao.maxTurns = o.maxTurns;
    ao.playTime = o.playTime;
    ao.dt = o.dt;
    ao.bot = *parseBotStrategy(o.bot);
    std::shared_ptr<Preferences> store;
    // A folder that cannot be made plays in memory, as on the desktop (ensureDir says why).
    if (!o.dataDir.empty() && ensureDir(o.dataDir)) {
        store = std::make_shared<SnapshotPreferences>(
            std::make_unique<FileSnapshotStorage>(o.dataDir + "/prefs.json"));
        ao.dataDir = o.dataDir;
    } else {
        store = std::make_shared<MemoryPreferences>();
    }
    std::cout << runAutoplay(ao, store).dump() << std::endl;
    return 0;
}
