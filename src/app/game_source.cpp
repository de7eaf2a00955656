#include "app/game_source.h"

#include <imgui.h>

#include "board/board_manager.h"

namespace mv {

void GameSource::frame(float dt, const InputSnapshot& input) {
    game_.frame(dt, autoplay_ ? bot_.nextInput() : input);
}

void GameSource::devPanel() {
    BoardManager& b = game_.board();
    ImGui::Text("level %d  turn %d  power %d", b.level, b.turn, b.currentPow);
    ImGui::Text("stars %d  keys needed %d  stage %d/%d", b.star, b.currentKeyNeeded,
                b.keyTotal2UpPow - b.keyRemain2UpPow, b.keyTotal2UpPow);
    ImGui::Text("game %d  rows left %zu", b.playTime, b.levelData.size());
    ImGui::Text("%s%s", b.locking ? "turn playing " : "", b.lockingAlone ? "locked" : "");
    ImGui::Checkbox("Autoplay", &autoplay_);
    if (ImGui::Button("Bomb")) b.doBomb();
    ImGui::SameLine();
    if (ImGui::Button("Instant shooter")) b.instantAddShooter();
    ImGui::SameLine();
    if (ImGui::Button("+200 stars")) b.addStar(200);
    if (ImGui::Button("New game")) game_.requestNewGame();
}

}  // namespace mv
