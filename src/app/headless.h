#pragma once
// The headless autoplay run: the bot plays the very same game at a fixed frame step.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/bot.h"
#include "services/ad_client.h"

namespace mv {

class Preferences;
class JsonDatabase;
class SoundSink;

struct AutoplayOptions {
    uint64_t seed = 1;
    int maxTurns = 100;
    int playTime = 0;
    float dt = 1.0f / 60.0f;
    BotStrategy bot = BotStrategy::Greedy;
    // Safety net against a run that can make no move: stop after this much game time per turn asked.
    double maxGameSecondsPerTurn = 120.0;
    // The services (see GameOptions): their files in dataDir, as the window keeps them; empty: none.
    std::string dataDir;
    std::shared_ptr<JsonDatabase> database;
    std::optional<AdUnitIds> adUnits;
    // Hears the game in game time (a WAV writer, say); none: silent.
    SoundSink* sound = nullptr;
};

// Plays until maxTurns turns have been played and the board is free again; returns the summary.
nlohmann::json runAutoplay(const AutoplayOptions& options, std::shared_ptr<Preferences> store);

}  // namespace mv
