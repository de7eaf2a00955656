// The pieces in the real scene: their reports reach the board and the scene's templates fit them.
#include <gtest/gtest.h>

#include <string>

#include "board/board_manager.h"
#include "pieces/running_block.h"
#include "pieces/shooting_block.h"
#include "platform/preferences.h"
#include "platform/scene.h"
#include "scene/game_scene.h"

namespace mv::test {
namespace {

// Each test runs in the whole game scene from buildGameScene, with its real board, templates and
// physics, after the starting pieces have been taken out. The scene is given the address of prefs,
// so prefs is declared first and outlives it.
class PiecesOnBoard : public ::testing::Test {
  protected:
    static constexpr float DT = 1.0f / 60.0f;
    MemoryPreferences prefs;
    Scene scene{11};
    BoardManager* board = nullptr;

    void SetUp() override {
        scene.preferences = &prefs;
        board = &buildGameScene(scene);
        scene.start();
        // An empty ground, so that only this test's pieces stand in the columns.
        for (int r = 0; r < BoardManager::MAX_HEIGHT; ++r)
            for (int c = 0; c < BoardManager::MAX_WIDTH; ++c)
                if (RunningBlock* b = board->runnerAt(r, c)) {
                    // The slot is emptied before the node is destroyed, so the board holds no
                    // entry for a dying piece; b still reaches the node because it was read
                    // beforehand.
                    board->mapRunning[static_cast<size_t>(r)][static_cast<size_t>(c)].reset();
                    scene.destroy(b->node());
                }
        for (auto& row : board->mapShooting)
            for (auto& s : row)
                if (ShootingBlock* sb = s.get()) {
                    s.reset();
                    scene.destroy(sb->node());
                }
        scene.frame(DT);
    }

    // Simulated time is rounded up to whole frames: 0.5 takes about 30, and one more if float
    // rounding leaves t just short.
    void frames(float seconds) {
        for (float t = 0; t < seconds; t += DT) scene.frame(DT);
    }

    // Looks at direct children of the root by name, so a clone parented elsewhere is not counted,
    // and an inactive one is until its node goes.
    size_t countClones(const Node* tmpl) const {
        size_t n = 0;
        const std::string name = tmpl->name + "(Clone)";
        for (const auto& c : scene.root().children())
            if (c->name == name) ++n;  // an effect that has played goes inactive until it is destroyed
        return n;
    }

    // The column comes first here, while runnerAt takes the row first. The bomb starts 3 above the
    // cell and falls at 10 a second, so it lands after about 0.3 s. It is activated last, once
    // value, position and velocity are in place.
    Node& fireBomb(int col, int row, int value) {
        Node& bomb = scene.clone(*board->bombTemplate, nullptr);
        bomb.get<BombObject>()->value = value;
        const Vec3 cell =
            board->mapRunningSlot[static_cast<size_t>(row)][static_cast<size_t>(col)]->position();
        bomb.setPosition(cell + Vec3(0, 3, 0));
        if (RigidBody* body = bomb.body()) body->velocity = Vec3(0, -10, 0);
        bomb.setActive(true);
        return bomb;
    }
};

TEST_F(PiecesOnBoard, VolleyIsRegisteredIgnoredByTheShooterAndClearsTheRunner) {
    board->addShooterTo(2, 0, 2);
    ShootingBlock* shooter = board->shooterAt(0, 2);
    ASSERT_NE(shooter, nullptr);
    // Row 1, column 2, value 3: the shooter of power 2 below sends four bullets of 1, one more
    // than the runner needs.
    RunningBlock* runner = board->generateBlockTo(1, 2, 3, 1, false);
    ASSERT_NE(runner, nullptr);
    NodeRef runnerNode(runner->node());

    EXPECT_EQ(shooter->startFire(), 1.0);
    ASSERT_EQ(board->bullets.size(), 4u);
    for (auto& b : board->bullets) {
        ASSERT_TRUE(b);
        EXPECT_TRUE(scene.physics().isIgnored(*shooter->touchCube, b->node()));
    }

    frames(0.1f);
    EXPECT_GE(countClones(board->hitEffectTemplate.get()), 1u);  // onBlockHit
    frames(0.5f);
    EXPECT_EQ(board->runnerAt(1, 2), nullptr);  // onBlockRemoved took it off the ground
    // Three bullets of 1 cleared the 3; the fourth flew on past the empty cell.
    EXPECT_EQ(countClones(board->hitEffectTemplate.get()), 3u);
}

TEST_F(PiecesOnBoard, ShotKeyIsHandedToTheBoard) {
    board->addShooterTo(0, 0, 4);
    RunningBlock* key = board->generateBlockTo(2, 4, 0, -2, false);
    ASSERT_NE(key, nullptr);
    ASSERT_NE(dynamic_cast<RunningKey*>(key), nullptr);
    // The NodeRef tells whether the node still lives after the board has dropped the key from its
    // slot.
    NodeRef keyNode(key->node());
    board->shooterAt(0, 4)->startFire();
    frames(0.3f);
    EXPECT_EQ(board->runnerAt(2, 4), nullptr);
    ASSERT_TRUE(keyNode);
    EXPECT_EQ(keyNode->find("Cube"), nullptr);  // collider taken away: no second collection
    EXPECT_GT(board->waitNextTurnTime2, 0.5f);  // the next turn waits for its flight
}

TEST_F(PiecesOnBoard, GiftTakesOneBulletAndIsGoneAfterATenthOfASecond) {
    board->addShooterTo(1, 0, 5);  // two bullets, 0.1 s apart
    RunningBlock* gift = board->generateBlockTo(3, 5, 0, -4, false);
    ASSERT_NE(gift, nullptr);
    RunningBlock* behind = board->generateBlockTo(6, 5, 10, 1, false);
    ASSERT_NE(behind, nullptr);
    NodeRef giftNode(gift->node());
    board->shooterAt(0, 5)->startFire();
    frames(1.0f);
    EXPECT_FALSE(giftNode);
    // The gift used up the first bullet of 1, so the runner behind loses a single point: 10
    // becomes 9.
    EXPECT_EQ(behind->value, 9);  // the second bullet flew on
}

TEST_F(PiecesOnBoard, BombedStarIsRemovedWithoutBeingCollected) {
    const int starsBefore = board->star;
    RunningBlock* star = board->generateBlockTo(4, 1, 0, -3, false);
    ASSERT_NE(star, nullptr);
    RunningBlock* runner = board->generateBlockTo(4, 3, 9, 1, false);
    ASSERT_NE(runner, nullptr);
    // A value of -1 halves what it hits: the runner's 9 becomes 4 and it keeps its cell, while the
    // star goes to 0 and leaves the board.
    NodeRef bombA(fireBomb(1, 4, -1));
    NodeRef bombB(fireBomb(3, 4, -1));
    frames(1.0f);
    EXPECT_FALSE(bombA);
    EXPECT_FALSE(bombB);
    EXPECT_EQ(board->runnerAt(4, 1), nullptr);
    EXPECT_EQ(star->value, 0);
    EXPECT_EQ(runner->value, 4);
    EXPECT_EQ(board->runnerAt(4, 3), runner);
    // The extra time lets a collection that ends late show up in the star count.
    frames(1.5f);
    EXPECT_EQ(board->star, starsBefore);
}

}  // namespace
}  // namespace mv::test
