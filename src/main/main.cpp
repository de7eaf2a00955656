// Merge Volley: the window, the headless autoplay, the designer's level report and screenshots.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "app/command_line.h"
#include "app/game.h"
#include "app/game_source.h"
#include "app/headless.h"
#include "app/settings.h"
#include "audio/audio_engine.h"
#include "audio/openal_device.h"
#include "audio/wav_file.h"
#include "board/board_manager.h"
#include "desktop/window_loop.h"
#include "level/level_report.h"
#include "platform/data_dir.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/sqlite_preferences.h"
#include "render/frame_source.h"
#include "render/offscreen.h"
#include "scene/icon_scene.h"
#include "tools/deaths.h"
#include "tools/simulate.h"

namespace {

using namespace mv;

// The store of one run. A data directory on disk is locked for the run (unless `lock` holds it already),
// so that a second game cannot overwrite the first one's saves; with `noSave` the stored game is read
// but nothing is ever written. Null (after a message naming the directory) when another game holds it.
// `diskDir` receives the data directory when the services may keep files there.
std::shared_ptr<Preferences> openStore(const std::string& dataDirFlag, bool memoryWhenNoFlag, bool noSave,
                                       DataDirLock& lock, std::string* diskDir = nullptr) {
    if (dataDirFlag.empty() && memoryWhenNoFlag) return std::make_shared<MemoryPreferences>();
    const std::string dir = resolveDataDir(dataDirFlag);
    if (noSave) {
        return std::shared_ptr<Preferences>(
            SqlitePreferences::open(prefsPathIn(dir), SqlitePreferences::Access::ReadOnly));
    }
    if (!ensureDir(dir)) return std::make_shared<MemoryPreferences>();
    std::string holder;
    if (!lock.held() && DataDirLock::acquire(dir, lock, holder) == DataDirLock::Result::Held) {
        std::cerr << "The data directory " << dir << " is in use by another Merge Volley game (" << holder
                  << "). Close that game first, or pass --no-save to play here without saving.\n";
        return nullptr;
    }
    if (diskDir) *diskDir = dir;
    return std::shared_ptr<Preferences>(SqlitePreferences::open(prefsPathIn(dir)));
}

// Exit code when another game holds the data directory.
constexpr int EXIT_IN_USE = 3;

}  // namespace

int main(int argc, char** argv) {
    // The balance lab has a command line of its own.
    if (argc > 1 && std::string(argv[1]) == "simulate") return mv::sim::simulateCommand(argc - 1, argv + 1);
    if (argc > 1 && std::string(argv[1]) == "deaths") return mv::deathsCommand(argc - 1, argv + 1);
    const CommandLineResult cl = parseCommandLine(argc, argv);
    std::cout << cl.out;
    std::cerr << cl.err;
    if (!cl.options) return cl.exitCode;
    const CommandLine& o = *cl.options;
    if (o.verbose) setConsoleLogLevel(spdlog::level::info);

    if (!o.iconPath.empty()) {
        Scene scene;
        buildIconScene(scene, o.iconSize);
        OffscreenTarget target(o.iconSize, o.iconSize);
        target.sceneRenderer().background = Color{0, 0, 0, 1};
        target.render(scene);
        return target.savePng(o.iconPath) ? 0 : 1;
    }

    if (o.levelReport) {
        printLevel(std::cout, o.level, o.play);
        return 0;
    }

    const uint64_t seed = o.seed;
    const int playTime = o.playTime, frames = o.frames, width = o.width, height = o.height;
    const float dt = o.dt;
    const bool autoplay = o.autoplay, dev = o.dev;
    const std::string& dataDir = o.dataDir;
    const std::string& screenshot = o.screenshot;

    // Headless runs and screenshots keep nothing on disk unless told where: they read the data
    // directory's settings.json only then.
    const bool usesDataDir = !dataDir.empty() || (!o.headless && screenshot.empty());
    // The data directory, held for the whole run by whoever uses it first: the hosted database's outbox
    // or the store.
    DataDirLock lock;
    AppServices services;
    try {
        services = openAppServices(o.settingsFile, o.databaseUrl, dataDir, usesDataDir, lock);
    } catch (const SettingsError& e) {
        std::cerr << e.what() << "\n";
        return EXIT_BAD_COMMAND_LINE;
    }

    if (o.headless) {
        AutoplayOptions ao;
        ao.seed = seed;
        ao.maxTurns = o.maxTurns;
        ao.playTime = playTime;
        ao.dt = dt;
        ao.bot = *parseBotStrategy(o.bot);
        ao.database = services.database;
        ao.adUnits = services.settings.adUnits;
        auto store = openStore(dataDir, true, o.noSave, lock, &ao.dataDir);
        if (!store) return EXIT_IN_USE;
        std::unique_ptr<audio::AudioEngine> sound;
        audio::WavWriter* wav = nullptr;
        if (!o.audioOut.empty()) {
            std::string error;
            auto writer = audio::WavWriter::open(o.audioOut, audio::SAMPLE_RATE, &error);
            if (!writer) {
                std::cerr << "--audio-out: " << error << "\n";
                return EXIT_BAD_COMMAND_LINE;
            }
            wav = writer.get();
            sound = std::make_unique<audio::AudioEngine>(std::move(writer));
            ao.sound = sound.get();
        }
        auto result = runAutoplay(ao, store);
        if (auto uploads = closeAppServices(services); !uploads.is_null()) result["uploads"] = uploads;
        if (wav && !wav->finish()) {
            std::cerr << "--audio-out: writing " << o.audioOut << " failed\n";
            return 1;
        }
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
    go.showTitle = !autoplay && (screenshot.empty() || o.title);
    go.database = services.database;
    go.adUnits = services.settings.adUnits;

    if (!screenshot.empty()) {
        auto store = openStore(dataDir, true, o.noSave, lock, &go.dataDir);
        if (!store) return EXIT_IN_USE;
        Game game(go, store);
        GameSource source(game, autoplay);
        GameSource idle(game, false);  // after --bot-frames: nobody touches the game (a popup stays up)
        for (int i = 0; i < frames; ++i)
            (o.botFrames < 0 || i < o.botFrames ? source : idle).frame(dt, InputSnapshot{});
        closeAppServices(services);
        if (!renderToPng(game.scene(), width, height, screenshot)) return 1;
        std::cout << "wrote " << screenshot << std::endl;
        return 0;
    }

    auto store = openStore(dataDir, false, o.noSave, lock, &go.dataDir);
    if (!store) return EXIT_IN_USE;
    // The sounds are made while the window opens; one asked for before it is made is not heard.
    audio::BackgroundSounds sounds;
    audio::AudioEngine sound(audio::openSoundOutput(), sounds.bank());
    go.sound = &sound;
    Game game(go, store);
    GameSource source(game, autoplay);
    WindowOptions wo;
    wo.width = width;
    wo.height = height;
    wo.dev = dev;
    wo.logicalWidth = width;
    wo.logicalHeight = height;
    const int status = runWindow(source, wo);
    closeAppServices(services);  // the window is closed: up to 5 s for uploads in flight
    return status;
}
