/*
 * Turns the board's announcements into named analytics events, built from the board's state at the
 * moment of the call. BoardManager::announce makes a fresh object for every event, so nothing is
 * remembered here between events. Each handler does nothing when the board has no AnalyticManager.
 */
#include "board/board_analytics.h"

#include <algorithm>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "board/board_manager.h"
#include "save/playback_data.h"
#include "services/analytic_manager.h"

namespace mv {

void BoardAnalytics::onNextLevel() {
    AnalyticManager* ana = board_.ana.get();
    if (!ana) return;
    char event[40];  // "afterPlay_Level" and a level number: written in place
    const auto written =
        fmt::format_to_n(event, sizeof event, "{}{}",
                         board_.firstGame() ? "firstPlay_Level" : "afterPlay_Level", board_.level);
    // format_to_n reports the uncut length even when the text was cut, so the view is capped at
    // the buffer.
    ana->onEvent(std::string_view(event, std::min(written.size, sizeof event)), true);
}

void BoardAnalytics::onBreakthrough() {
    if (!board_.firstGame()) return;
    const int level = board_.level;
    // Integer division groups turns by five: turn 13 gives low 10 and the label 10to15, while turn
    // 15 begins 15to20.
    const int low = (board_.turn / 5) * 5;
    const std::string dieAt = std::to_string(low) + "to" + std::to_string(static_cast<long long>(low) + 5);
    AnalyticManager* ana = board_.ana.get();
    if (!ana) return;
    if (level > 2) {
        ana->onEvent("firstTimeDie_" + std::to_string(level), true);
    } else {
        // The early levels add the turn group, as in firstTimeDie_2_10to15.
        ana->onEvent("firstTimeDie_" + std::to_string(level) + "_" + dieAt, true);
        const std::string record = board_.playback() ? board_.playback()->turnData : std::string();
        if (level == 1) ana->pushDieDatabase1(dieAt, record);
        if (level == 2) ana->pushDieDatabase2(dieAt, record);
    }
}

void BoardAnalytics::onNewGame() {
    // A player's first game is no reset, so it sends nothing.
    if (board_.playTime > 1)
        if (AnalyticManager* ana = board_.ana.get()) ana->onEvent("resetGame", true);
}

void BoardAnalytics::onTutorialTurn(int turn) {
    if (board_.firstGame())
        if (AnalyticManager* ana = board_.ana.get()) ana->onEvent("Tutorial_" + std::to_string(turn), true);
}

void BoardAnalytics::onBoughtWithStars() {
    // Both star purchases report under the same name.
    if (AnalyticManager* ana = board_.ana.get()) ana->onEvent("star4InstantShooter", false);
}

void BoardAnalytics::onVideoAsked(Video what) {
    // Indexed by the Video enum, so both must keep the same order: TripleWin, value 4, gives
    // reward4CollectX3.
    static constexpr const char* NAMES[] = {"reward4Bomb", "reward4InstantShooter", "reward4Stars",
                                            "reward4Revive", "reward4CollectX3"};
    if (AnalyticManager* ana = board_.ana.get()) ana->onEvent(NAMES[static_cast<int>(what)], false);
}

}  // namespace mv
