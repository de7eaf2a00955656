// "Replay tutorial" in the settings, pressed as a player presses it, in the game the app builds: the next
// game plays the tutorial, yet for a player who had played before it is no first game for the
// telemetry (no tutorial steps, no first-play events, no first death uploaded), while a player who is
// still in the very first game stays in it.
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/game.h"
#include "board/board_manager.h"
#include "pieces/running_block.h"
#include "platform/preferences.h"
#include "services/analytic_manager.h"
#include "services/local_analytics.h"
#include "support/app_runs.h"
#include "support/temp_dir.h"
#include "ui/settings_popup.h"
#include "ui/ui_button.h"

namespace mv {
namespace {

using testing::TempDir;

constexpr float DT = 1.0f / 60.0f;

// A finger's tap on a button where the screen shows it; false when another button would take it.
bool tap(Game& game, const std::string& path) {
    Node* n = game.scene().find(path);
    UiButton* b = n ? n->get<UiButton>() : nullptr;
    if (!b || !n->activeInHierarchy()) return false;
    const Vec2 at = b->screenCenter();
    if (UiEventSystem::buttonAt(game.scene(), at) != b) return false;
    InputSnapshot down, up;
    down.touches.push_back(Touch{TouchPhase::Began, at, 0});
    up.touches.push_back(Touch{TouchPhase::Ended, at, 0});
    game.frame(DT, down);
    game.frame(DT, up);
    return true;
}

// The database is set up once the analytics check, which runs on a worker thread, has come back.
bool waitForDatabase(Game& game) {
    for (int i = 0; i < 3000; ++i) {
        if (game.board().ana && game.board().ana->database) return true;
        game.frame(DT, {});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

std::vector<std::string> eventsSent(const std::string& dir) {
    std::vector<std::string> names;
    for (const std::string& line : JsonLinesLog(dir + "/" + ANALYTICS_FILE_NAME).lines())
        names.push_back(nlohmann::json::parse(line).value("name", ""));
    return names;
}

bool anyStartsWith(const std::vector<std::string>& names, const std::string& prefix) {
    for (const std::string& n : names)
        if (n.starts_with(prefix)) return true;
    return false;
}

TEST(ReplayedTutorial, IsAFirstGameForTheTelemetryOnlyForAPlayerStillInTheFirstGame) {
    struct Case {
        const char* name;
        int gamesPlayed;     // the store's game count before the app starts
        int finishTutorial;  // and whether the tutorial was finished
        bool restart;        // the app is closed during the replayed tutorial and started again
        bool firstGame;      // the replayed game counts as the player's first
    };
    const Case cases[] = {
        {"a player of three games", 3, 1, false, false},
        {"a player who finished the tutorial and lost once", 1, 1, false, false},
        {"closed during the replay and started again", 3, 1, true, false},
        {"a new player still in the tutorial", 0, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto store = std::make_shared<MemoryPreferences>();
        store->setInt("playTime", c.gamesPlayed);
        store->setInt("finishTutorial", c.finishTutorial);
        GameOptions go;
        go.dataDir = dir.path();
        auto game = std::make_unique<Game>(go, store);
        ASSERT_EQ(game->board().playTime, c.gamesPlayed + 1);
        ASSERT_TRUE(waitForDatabase(*game));
        const size_t sentBefore = eventsSent(dir.path()).size();

        ASSERT_TRUE(tap(*game, "ScreenLayer/Settings/SettingsButton"));
        const std::string button = "ScreenLayer/LayoutPopup/PopupSettings/TutorialButton";
        ASSERT_TRUE(tap(*game, button));
        ASSERT_TRUE(tap(*game, button));  // asked once more: a new game
        game->frame(DT, {});
        ASSERT_EQ(game->scenesBuilt(), 2);
        if (c.restart) {
            game.reset();
            game = std::make_unique<Game>(go, store);
        }
        BoardManager& b = game->board();
        // The tutorial plays, as in a first game.
        EXPECT_EQ(b.playTime, 1);
        EXPECT_EQ(b.level, 1);
        EXPECT_EQ(b.turn, 1);
        EXPECT_EQ(store->getInt("finishTutorial", -1), 0);
        EXPECT_EQ(store->getInt("hasData", -1), 0);
        ASSERT_TRUE(waitForDatabase(*game));

        // A level won, then a death on the next one, in the same game.
        b.nextLevel();
        game->frame(DT, {});
        b.turn = 7;
        if (RunningBlock* r = b.generateBlockTo(0, 4, 7, 7, false)) r->setPath({});
        b.nextStep();
        ASSERT_TRUE(b.isGameOver());
        b.ana->database->flush();

        std::vector<std::string> events = eventsSent(dir.path());
        ASSERT_GE(events.size(), sentBefore);
        events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(sentBefore));
        // (A new player's tutorial steps went out before the replay, once.)
        if (!c.firstGame) {
            EXPECT_FALSE(anyStartsWith(events, "Tutorial_"));
        }
        EXPECT_EQ(anyStartsWith(events, "firstPlay_Level2"), c.firstGame);
        EXPECT_EQ(anyStartsWith(events, "afterPlay_Level2"), !c.firstGame);
        EXPECT_EQ(anyStartsWith(events, "firstTimeDie_2_"), c.firstGame);
        const std::string tree = testing::readFile(dir.path() + "/" + DATABASE_FILE_NAME);
        const nlohmann::json db = nlohmann::json::parse(tree.empty() ? "{}" : tree, nullptr, false);
        EXPECT_EQ(db.is_object() && db.contains("FirstDie_2"), c.firstGame) << tree;
    }
}

}  // namespace
}  // namespace mv
