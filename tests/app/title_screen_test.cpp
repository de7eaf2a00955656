// The title screen: over the loaded game at start, it keeps the pointer from the board until Play is
// pressed; a new game and the bot go straight to the board.
#include <memory>

#include <gtest/gtest.h>

#include "app/game.h"
#include "board/board_manager.h"
#include "platform/preferences.h"
#include "scene/looks.h"

namespace mv {
namespace {

InputSnapshot tapPhase(TouchPhase phase, Vec2 at) {
    InputSnapshot in;
    in.touches.push_back({phase, at});
    return in;
}

struct TitleGame {
    std::shared_ptr<MemoryPreferences> store = std::make_shared<MemoryPreferences>();
    std::unique_ptr<Game> game;
    explicit TitleGame(bool title, int bestLevel = 0) {
        store->setInt("playTime", 1);
        store->setInt("finishTutorial", 1);
        if (bestLevel > 0) store->setInt("bestLevel", bestLevel);
        GameOptions o;
        o.showTitle = title;
        game = std::make_unique<Game>(o, store);
        game->frame(1.0f / 60, {});
    }
    Node* title() { return game->scene().find("ScreenLayer")->find("TitleScreen"); }
    void tap(Vec2 at) {
        game->frame(1.0f / 60, tapPhase(TouchPhase::Began, at));
        game->frame(1.0f / 60, tapPhase(TouchPhase::Ended, at));
        game->frame(1.0f / 60, {});
    }
    Vec2 screenOf(Vec3 world) {
        const Vec3 p = game->scene().camera().worldToScreenPoint(world);
        return {p.x, p.y};
    }
    // A person's drag of the waiting shooter onto slot (0, 3), as the game fixture makes it.
    void dragWaitingShooter() {
        BoardManager& board = game->board();
        Node& shooter = *board.preShooter.get();
        const Camera& cam = game->scene().camera();
        const Vec2 press = screenOf(shooter.find("TouchCube")->position());
        const Vec3 down = cam.screenToWorldPoint(Vec3(press, 0));
        const Vec3 slot = board.listSlot[0][3]->position();
        const Vec3 p = shooter.position();
        const Vec3 w = down + cam.right() * ((slot.x - p.x) / cam.right().x) +
                       cam.up() * ((slot.z - p.z - board.touchObjectDeltaFly.z) / cam.up().z);
        const Vec2 release = screenOf(w);
        game->frame(1.0f / 60, tapPhase(TouchPhase::Began, press));
        for (int i = 1; i <= 4; ++i)
            game->frame(1.0f / 60, tapPhase(TouchPhase::Moved, press + (release - press) * (i / 4.0f)));
        game->frame(1.0f / 60, tapPhase(TouchPhase::Stationary, release));
        game->frame(1.0f / 60, tapPhase(TouchPhase::Ended, release));
        for (int i = 0; i < 30; ++i) game->frame(1.0f / 60, {});
    }
};

TEST(TitleScreen, KeepsThePointerFromTheBoardUntilPlayIsPressed) {
    TitleGame g(true, 7);
    Node* title = g.title();
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->activeInHierarchy());
    EXPECT_EQ(title->find("Best")->render.text, "Best level 7");

    // A drag of the waiting shooter onto a slot does nothing while the title is up.
    BoardManager& board = g.game->board();
    Node* waiting = board.preShooter.get();
    ASSERT_NE(waiting, nullptr);
    g.dragWaitingShooter();
    EXPECT_EQ(board.shooterAt(0, 3), nullptr);
    EXPECT_NE(board.preShooter.get(), nullptr);

    Node* play = title->find("Play");
    ASSERT_NE(play, nullptr);
    g.tap({play->position().x, play->position().y});
    EXPECT_FALSE(title->activeInHierarchy());

    // Now the same drag places the shooter.
    g.dragWaitingShooter();
    EXPECT_NE(board.shooterAt(0, 3), nullptr);
}

TEST(TitleScreen, ANewGameAndAGameWithoutTitleGoStraightToTheBoard) {
    TitleGame without(false);
    EXPECT_EQ(without.title(), nullptr);

    TitleGame with(true);
    ASSERT_NE(with.title(), nullptr);
    with.game->requestNewGame();
    with.game->frame(1.0f / 60, {});
    EXPECT_EQ(with.title(), nullptr);
}

TEST(TitleScreen, TheBestLevelOnlyRises) {
    TitleGame g(false, 5);
    BoardManager& board = g.game->board();
    const int stored = g.store->getInt("bestLevel", 0);
    EXPECT_EQ(stored, 5);  // level 1 now: the best stays
    board.level = 9;
    g.game->frame(1.0f / 60, {});
    EXPECT_EQ(g.store->getInt("bestLevel", 0), 9);
    board.level = 2;
    g.game->frame(1.0f / 60, {});
    EXPECT_EQ(g.store->getInt("bestLevel", 0), 9);
}

}  // namespace
}  // namespace mv
