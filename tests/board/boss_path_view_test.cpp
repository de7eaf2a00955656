// The drawn boss path: one line piece per step, on the cells of the path, replaced by the next path.
#include "level/boss_path.h"
#include "support/game_fixture.h"

namespace mv::testing {
namespace {

class BossPathViewTest : public GameFixture {
  protected:
    void SetUp() override {
        startGame();
        clearBoard();
    }
    size_t pieces() const {
        size_t n = 0;
        for (const auto& c : board->lineContainer()->children())
            if (!c->destroyPending()) ++n;
        return n;
    }
};

TEST_F(BossPathViewTest, ThirteenPointPathDrawsFourteenPiecesOnItsCells) {
    const auto& path = bossPathPattern(0);
    ASSERT_EQ(path.size(), 13u);
    board->showBossPath(path);
    EXPECT_EQ(pieces(), 14u);
    EXPECT_EQ(board->bossPath, path);
    // The first point carries two pieces; every piece stands on a cell of the path.
    const auto& kids = board->lineContainer()->children();
    int onFirst = 0;
    for (const auto& k : kids) {
        const Vec3 p = k->position();
        bool onPath = false;
        for (const GridPos& g : path)
            if (glm::length(p - board->mapRunningSlot[g.row][g.col]->position()) < 1e-4f) onPath = true;
        EXPECT_TRUE(onPath);
        if (glm::length(p - board->mapRunningSlot[6][3]->position()) < 1e-4f) ++onFirst;
    }
    EXPECT_EQ(onFirst, 2);
}

TEST_F(BossPathViewTest, PiecesPointAlongTheirStep) {
    // (6,3) -> (5,3) is a step towards the shooters: 90 degrees; the way in from above is -90.
    board->showBossPath(std::vector<GridPos>{{6, 3}, {5, 3}, {5, 4}});
    const auto& kids = board->lineContainer()->children();
    ASSERT_EQ(kids.size(), 4u);
    const auto dir = [&](size_t i) { return kids[i]->rotation() * Vec3(1, 0, 0); };
    EXPECT_NEAR(dir(0).z, 1.0f, 1e-4f);   // -90: towards row + 1 (away from the slots)
    EXPECT_NEAR(dir(1).z, -1.0f, 1e-4f);  // 90: towards row - 1
    EXPECT_NEAR(dir(2).x, 1.0f, 1e-4f);   // 0: towards column + 1
    EXPECT_NEAR(dir(3).z, -1.0f, 1e-4f);  // the way out past row 0
}

TEST_F(BossPathViewTest, EmptyPathOnlyClearsTheDrawing) {
    board->showBossPath(bossPathPattern(2));
    frame();
    board->showBossPath({});
    frame();
    EXPECT_EQ(pieces(), 0u);
    EXPECT_EQ(board->bossPath, bossPathPattern(2));  // kept as it was
}

TEST_F(BossPathViewTest, ANewPathReplacesTheOldDrawing) {
    board->showBossPath(bossPathPattern(0));
    board->showBossPath(bossPathPattern(3));
    frame();
    EXPECT_EQ(pieces(), bossPathPattern(3).size() + 1);
}

}  // namespace
}  // namespace mv::testing
