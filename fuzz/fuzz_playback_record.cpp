// The playback record (a record handed to the game is replayed): any text either parses or is refused
// whole, and a record that parses replays on a real board without breaking it.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "board/board_manager.h"
#include "fuzz_support.h"
#include "platform/preferences.h"
#include "platform/scene.h"
#include "save/playback_data.h"
#include "scene/game_scene.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mv::fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string record(reinterpret_cast<const char*>(data), size);
    mv::PlaybackData parser;
    parser.turnData = record;
    const bool ok = parser.process();
    if (!ok && !parser.step.empty()) std::abort();  // a refused record keeps nothing
    // Replaying costs a game per input: only records that parse, and not the longest ones.
    if (!ok || size > 4096) return 0;

    mv::MemoryPreferences prefs;
    prefs.setInt("playTime", 1);
    prefs.setInt("finishTutorial", 1);
    mv::Scene scene(1);
    scene.preferences = &prefs;
    mv::BoardManager& board = mv::buildGameScene(scene);
    board.playback()->turnData = record;
    scene.start();
    for (int i = 0; i < 600; ++i) scene.frame(1.0f / 60.0f, mv::InputSnapshot{});
    return 0;
}
