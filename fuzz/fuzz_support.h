#pragma once
// What the fuzz targets share: quiet logs, a saved game written as text, and a short headless game.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/preferences.h"

namespace mv::fuzz {

// Log lines cost the fuzzer most of its time; nothing is printed (captures still see them).
void quietLogs();

// A saved game as text, one value per line: "i KEY VALUE", "f KEY VALUE" or "s KEY VALUE" (the rest of
// the line, "\n" written as "\\n"). Lines that do not parse are skipped: the target is the game, not
// this format.
void readValues(std::string_view text, Preferences& into);
std::string writeValues(const MemoryPreferences& prefs);

// A folder of this process's own under the temporary directory, made at the first call and removed
// with everything in it when the process exits (libFuzzer ends a timed run through exit()), so that
// runs of a target leave nothing behind.
const std::string& scratchDir(std::string_view name);

// Starts the game over `store` (the start-up load) and lets the bot play `frames` frames.
void playStoredGame(std::shared_ptr<Preferences> store, int frames, uint64_t seed = 1);

}  // namespace mv::fuzz
