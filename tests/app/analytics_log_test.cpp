// What the board reports to analytics while the bot plays, event by event in the order sent: the
// tutorial's turns, first and later plays of each level, the first game's death and its record in the
// database, the new game after it, star purchases and the interstitials after collected wins. A fixed
// log per game, so that a change to how the board announces its events cannot reorder, drop or
// double one of them.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/headless.h"
#include "platform/preferences.h"
#include "services/local_analytics.h"
#include "support/temp_dir.h"

namespace mv {
namespace {

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The names in the analytics file, in order.
std::vector<std::string> loggedNames(const std::string& dataDir) {
    std::vector<std::string> out;
    for (const std::string& line : JsonLinesLog(dataDir + "/" + ANALYTICS_FILE_NAME).lines())
        out.push_back(nlohmann::json::parse(line).at("name").get<std::string>());
    return out;
}

// "FirstDie_1/20to25" for every record in the local database.
std::vector<std::string> recordPlaces(const std::string& dataDir) {
    std::vector<std::string> out;
    const std::filesystem::path file = std::filesystem::path(dataDir) / DATABASE_FILE_NAME;
    if (!std::filesystem::exists(file)) return out;
    std::ifstream in(file);
    const nlohmann::json tree = nlohmann::json::parse(in);
    for (const auto& [top, ranges] : tree.items())
        for (const auto& [range, users] : ranges.items()) out.push_back(top + "/" + range);
    return out;
}

#define TUTORIAL                                                                                          \
    "Tutorial_1 Tutorial_2 Tutorial_3 Tutorial_4 Tutorial_5 Tutorial_6 Tutorial_7 Tutorial_8 Tutorial_9 " \
    "Tutorial_10 Tutorial_11 Tutorial_12 Tutorial_13"
#define INTERSTITIAL "tryShowInterstitial ShowInterstitial Inter_collectwin"

TEST(AnalyticsLog, BotGamesReportTheSameEventsInTheSameOrder) {
    struct Case {
        const char* what;
        BotStrategy bot;
        uint64_t seed;
        int playTime;
        int turns;
        const char* events;
        const char* records;
    };
    const Case cases[] = {
        {"a first game lost on level 1", BotStrategy::Random, 1, 1, 40,
         TUTORIAL " firstTimeDie_1_20to25 resetGame", "FirstDie_1/20to25"},
        {"a first game lost on level 4", BotStrategy::Greedy, 3, 1, 300,
         TUTORIAL " firstPlay_Level2 " INTERSTITIAL " firstPlay_Level3 " INTERSTITIAL
                  " firstPlay_Level4 " INTERSTITIAL " firstTimeDie_4 resetGame afterPlay_Level2 " INTERSTITIAL
                  " afterPlay_Level3 " INTERSTITIAL,
         ""},
        {"a later game with a star purchase", BotStrategy::Greedy, 5, 2, 300,
         "resetGame afterPlay_Level2 " INTERSTITIAL " afterPlay_Level3 " INTERSTITIAL
         " afterPlay_Level4 " INTERSTITIAL " afterPlay_Level5 " INTERSTITIAL " " INTERSTITIAL
         " afterPlay_Level6 star4InstantShooter afterPlay_Level7 " INTERSTITIAL,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir;
        AutoplayOptions o;
        o.seed = c.seed;
        o.maxTurns = c.turns;
        o.playTime = c.playTime;
        o.bot = c.bot;
        o.dataDir = dir.path();
        runAutoplay(o, std::make_shared<MemoryPreferences>());
        EXPECT_EQ(loggedNames(dir.path()), words(c.events));
        EXPECT_EQ(recordPlaces(dir.path()), words(c.records));
    }
}

}  // namespace
}  // namespace mv
