// A frame of the real game, rendered offscreen, shows the board: slots, runners and the HUD.
#include <gtest/gtest.h>

#include <cmath>

#include "app/game.h"
#include "board/board_manager.h"
#include "pieces/running_block.h"
#include "platform/preferences.h"
#include "render/offscreen.h"

namespace mv {
namespace {

int difference(Rgba8 a, Rgba8 b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

TEST(GameScreenshot, ShowsTheSlotsARunnerAndTheHud) {
    GameOptions o;
    o.playTime = 2;
    Game game(o, std::make_shared<MemoryPreferences>());
    for (int i = 0; i < 30; ++i) game.frame(1.0f / 60.0f, {});  // the first runners glide in
    BoardManager& b = game.board();
    RunningBlock* runner = nullptr;
    for (int r = 0; r < 7 && !runner; ++r)
        for (int c = 0; c < 7 && !runner; ++c) runner = b.runnerAt(r, c);
    ASSERT_NE(runner, nullptr);

    OffscreenTarget target(720, 1280);
    ASSERT_TRUE(target.ok());
    target.render(game.scene());
    const Camera& cam = game.scene().camera();
    auto pixelAt = [&](Vec3 world) {
        const Vec3 s = cam.worldToScreenPoint(world);
        return target.pixel(static_cast<int>(s.x), 1280 - 1 - static_cast<int>(s.y));
    };
    const Rgba8 background = target.pixel(5, 1275);
    const Rgba8 slot = pixelAt(b.listSlot[1][6]->position());
    const Rgba8 runnerPx = pixelAt(runner->node().find("Cube")->position() + Vec3(0.25f, 0.3f, 0));
    EXPECT_GT(difference(slot, background), 40);
    EXPECT_GT(difference(runnerPx, background), 40);
    EXPECT_GT(difference(runnerPx, slot), 40);
    // The header panel with its counters at the top.
    const Rgba8 header = target.pixel(360, 60 + 10);
    EXPECT_GT(difference(header, background), 10);
}

}  // namespace
}  // namespace mv
