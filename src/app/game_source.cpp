/*
 * Feeds the running game one frame at a time and draws the controls of the developer panel. Each
 * frame first lets a replayed record step on, then gives the game either the caller's input or the
 * bot's, by a flag that the panel can flip in mid-run. The panel reads and changes the live board
 * directly, except that a new game is only asked for and gets built at the start of the next
 * frame.
 */
#include "app/game_source.h"

#include <imgui.h>

#include <string>

#include "board/board_manager.h"
#include "save/playback_data.h"

namespace mv {

void GameSource::viewSize(int pixelWidth, int pixelHeight) {
    game_.resize(pixelWidth, pixelHeight);
}

void GameSource::frame(float dt, const InputSnapshot& input) {
    // A replayed record steps one segment per Space or Enter, as the editor's space key does.
    BoardManager& b = game_.board();
    if (b.isDieenx && (input.keyDown(Key::Space) || input.keyDown(Key::Enter)))
        if (PlaybackData* rec = b.playback()) rec->dieenx();
    // With autoplay on, the caller's input goes no further, Escape included; the replay keys above
    // still work because they read it first.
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
    // Only sets a flag, so `b` stays valid for the rest of the panel.
    if (ImGui::Button("New game")) game_.requestNewGame();
    if (ImGui::CollapsingHeader("Marketing")) {
        // The scene's two text inputs hold what the marketing level reads.
        for (Node* input : {b.mktLevelText.get(), b.mktShooterCountText.get()}) {
            if (!input) continue;
            char buffer[16] = {};
            // Copies at most 15 characters; the zeroed buffer supplies the terminator. The node's
            // text changes only on an edit.
            input->render.text.copy(buffer, sizeof(buffer) - 1);
            if (ImGui::InputText(input == b.mktLevelText.get() ? "level" : "shooters", buffer,
                                 sizeof(buffer)))
                input->render.text = buffer;
        }
        if (ImGui::Button("Start")) b.startMktLevel(true);
        ImGui::SameLine();
        if (ImGui::Button("Start with extra 2s")) b.startMktLevel(false);
        for (int i = 1; i <= 4; ++i) {
            if (i > 1) ImGui::SameLine();
            if (ImGui::Button(("Picture " + std::to_string(i)).c_str())) b.doMKTImage(i);
        }
    }
    if (PlaybackData* rec = b.playback(); rec && b.isDieenx) {
        ImGui::Text("replay: %zu segments left", rec->step.size());
        if (ImGui::Button("Next segment")) rec->dieenx();
    }
}

}  // namespace mv
