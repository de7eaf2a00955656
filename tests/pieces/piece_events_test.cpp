// The pieces raise their events through the PieceEvents interface: a recording stand-in on a scene
// of its own sees what the board would, with no board at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pieces/piece_events.h"
#include "pieces_fixture.h"

namespace mv::test {
namespace {

// Writes each event down as text, in call order. It is also a behaviour on a node, so destroying
// that node can empty the handle a piece holds to it.
class RecordingEvents : public BehaviourT<RecordingEvents>, public PieceEvents {
  public:
    std::vector<std::string> seen;

    void registerBullet(BulletNumber&) override { seen.push_back("bullet"); }
    // The value is read during the call, so the text shows what is left after the hit, not the
    // damage.
    void onBlockHit(RunningBlock& b) override { seen.push_back("hit " + std::to_string(int(b.value))); }
    void onBlockBombed(RunningBlock& b) override { seen.push_back("bombed " + std::to_string(int(b.value))); }
    void onBlockRemoved(RunningBlock&) override { seen.push_back("removed"); }
    void onKeyRemoved(RunningKey&) override { seen.push_back("key"); }
    void onStarRemoved(RunningStar&) override { seen.push_back("star"); }
    void onGiftRemoved(RunningGift&) override { seen.push_back("gift"); }
};

class PieceEventsTest : public PiecesFixture {
  protected:
    // Initialised after the base fixture's scene, which owns the node, so the reference is valid
    // for the whole test.
    RecordingEvents& events = scene.createNode("Events").add<RecordingEvents>();

    BulletNumber& bullet(double value) {
        auto& b = scene.createNode("Bullet").add<BulletNumber>();
        b.value = value;
        return b;
    }
};

TEST_F(PieceEventsTest, HitsAndRemovalsReachTheEventsInOrder) {
    RunningBlock& r = makeRunner({1, 0, 3}, 5);
    r.setManager(&events);
    // From 5, a bullet of 2 leaves 3. The bullet of 9 exceeds that, so the value stops at 0 and
    // the removal follows the hit.
    r.onBulletHit(bullet(2));
    r.onBulletHit(bullet(9));
    EXPECT_EQ(events.seen, (std::vector<std::string>{"hit 3", "hit 0", "removed"}));
}

TEST_F(PieceEventsTest, PickupsReportTheirKind) {
    makeRunner<RunningKey>({0, 0, 3}, 0, "Key").setManager(&events);
    makeRunner<RunningStar>({1, 0, 3}, 0, "Star").setManager(&events);
    makeRunner<RunningGift>({2, 0, 3}, 0, "Gift").setManager(&events);
    // One bullet is enough for a pickup, and it reports only its own kind, with no hit or removed
    // event beside it.
    for (const char* name : {"Key", "Star", "Gift"})
        scene.root().find(name)->get<RunningBlock>()->onBulletHit(bullet(1));
    EXPECT_EQ(events.seen, (std::vector<std::string>{"key", "star", "gift"}));
}

TEST_F(PieceEventsTest, EveryFiredBulletIsRegistered) {
    ShootingBlock& s = makeShooter({3, 0, -1});
    s.boardManager = &events;
    s.bulletCount = 2;
    // No frame runs after this call, so both bullets must be registered before startFire returns.
    s.startFire();
    EXPECT_EQ(events.seen, (std::vector<std::string>{"bullet", "bullet"}));
}

TEST_F(PieceEventsTest, TheHandleEmptiesWhenTheEventsGoAway) {
    RunningBlock& r = makeRunner({1, 0, 3}, 5);
    r.setManager(&events);
    ASSERT_EQ(r.boardManager.get(), &events);
    scene.destroy(events.node());
    // The handle is checked after a frame because destroy only takes effect then.
    frames(1);
    EXPECT_FALSE(r.boardManager);
    r.onBulletHit(bullet(9));  // nobody to tell, and nothing breaks
    EXPECT_EQ(r.value, 0);
}

}  // namespace
}  // namespace mv::test
