#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/behaviour.h"
#include "platform/scene.h"

namespace mv {
namespace {

using Events = std::vector<std::string>;

// Notes "<own node> touched <other node>".
class ContactLog : public BehaviourT<ContactLog> {
  public:
    explicit ContactLog(Events* e) : events(e) {}
    Events* events;
    void onContact(Node& other) override { events->push_back(node().name + " touched " + other.name); }
};

// Uses up whatever touches it, as a runner does with a bullet.
class UseUp : public BehaviourT<UseUp> {
  public:
    void onContact(Node& other) override { scene().destroy(other); }
};

// Makes many new colliders on its first contact, so the physics' own lists grow mid-step.
class Crowd : public BehaviourT<Crowd> {
  public:
    int made = 0;
    void onContact(Node&) override {
        for (int i = 0; i < 200; ++i) scene().createNode("Crowd").addCollider();
        made += 200;
    }
};

struct PhysicsFixture : ::testing::Test {
    Events ev;
    Scene s;

    Node& box(const std::string& name, Vec3 pos, Vec3 size = {1, 1, 1}) {
        Node& n = s.createNode(name);
        n.setLocalPosition(pos);
        n.addCollider(BoxCollider{{0, 0, 0}, size, true});
        n.add<ContactLog>(&ev);
        return n;
    }
    Node& bullet(const std::string& name, Vec3 pos, Vec3 velocity, Vec3 size = {0.2f, 0.2f, 0.2f}) {
        Node& n = box(name, pos, size);
        n.addBody(RigidBody{velocity, false});
        return n;
    }
    void frames(int count, float dt) {
        for (int i = 0; i < count; ++i) s.frame(dt);
    }
};

TEST_F(PhysicsFixture, RaycastReturnsTheFirstCountingCollider) {
    Node& far = box("Far", {0, 0, 15});
    Node& mid = box("Mid", {0, 0, 10});
    Node& near = box("Near", {0, 0, 5});
    box("Aside", {3, 0, 2});

    auto hit = s.physics().raycast({0, 0, 0}, {0, 0, 2});  // length does not matter
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->node, &near);
    EXPECT_FLOAT_EQ(hit->distance, 4.5f);
    EXPECT_EQ(hit->point, Vec3(0, 0, 4.5f));

    near.collider()->enabled = false;
    EXPECT_EQ(s.physics().raycast({0, 0, 0}, {0, 0, 1})->node, &mid);
    mid.setActive(false);
    EXPECT_EQ(s.physics().raycast({0, 0, 0}, {0, 0, 1})->node, &far);
    EXPECT_FALSE(s.physics().raycast({0, 0, 0}, {0, 0, 1}, 14.0f));  // too short
    s.destroy(far);
    EXPECT_FALSE(s.physics().raycast({0, 0, 0}, {0, 0, 1}));  // waiting for destruction
}

TEST_F(PhysicsFixture, RaycastUsesTheWorldBoxAndSkipsInactiveParentsAndDegenerateRays) {
    Node& parent = s.createNode("Parent");
    parent.setLocalPosition({0, 10, 0});
    parent.setLocalScale({2, 2, 2});
    Node& child = s.createNode("Child", &parent);
    child.addCollider(BoxCollider{{0, 1, 0}, {1, 1, 1}, true});
    // World box: centre (0, 12, 0), size 2.
    const Aabb b = Physics::worldBounds(child);
    EXPECT_EQ(b.min, Vec3(-1, 11, -1));
    EXPECT_EQ(b.max, Vec3(1, 13, 1));

    auto hit = s.physics().raycast({0.9f, 0, 0}, {0, 1, 0});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->node, &child);
    EXPECT_FLOAT_EQ(hit->distance, 11.0f);
    EXPECT_FALSE(s.physics().raycast({1.1f, 0, 0}, {0, 1, 0}));
    EXPECT_FALSE(s.physics().raycast({0, 0, 0}, {0, 0, 0}));
    // A ray from inside a box does not hit it.
    EXPECT_FALSE(s.physics().raycast({0, 12, 0}, {0, 1, 0}));

    parent.setActive(false);
    EXPECT_FALSE(s.physics().raycast({0, 0, 0}, {0, 1, 0}));
    parent.setActive(true);
    ASSERT_TRUE(s.physics().raycast({0, 0, 0}, {0, 1, 0}));
    s.destroy(parent);  // the child goes with it at the end of the frame, and counts no more now
    EXPECT_FALSE(s.physics().raycast({0, 0, 0}, {0, 1, 0}));
}

TEST_F(PhysicsFixture, AFastBodyDoesNotTunnelThroughAThinBox) {
    Node& b = bullet("Bullet", {0, 0, 0}, {0, 0, 25});
    box("Runner", {0, 0, 10});
    s.frame(0.5f);
    EXPECT_FLOAT_EQ(b.position().z, 12.5f);
    EXPECT_EQ(ev, (Events{"Runner touched Bullet", "Bullet touched Runner"}));
    s.frame(0.5f);
    EXPECT_EQ(ev.size(), 2u);
}

TEST_F(PhysicsFixture, ABodyUsedUpByTheFirstBoxDoesNotReachTheSecond) {
    // The far box is registered first: the sweep, not the list, decides who is first.
    Node& far = box("Far", {0, 0, 8});
    Node& nearBox = box("Near", {0, 0, 5});
    far.add<UseUp>();
    nearBox.add<UseUp>();
    const NodeRef b = bullet("Bullet", {0, 0, 0}, {0, 0, 25});
    s.frame(0.5f);
    EXPECT_EQ(ev, (Events{"Near touched Bullet", "Bullet touched Near"}));
    EXPECT_FALSE(b);
}

TEST_F(PhysicsFixture, ABodyThatIsNotUsedUpTouchesEveryBoxOnItsWayInOrder) {
    box("C", {0, 0, 11});
    box("A", {0, 0, 3});
    box("B", {0, 0, 7});
    bullet("Bullet", {0, 0, 0}, {0, 0, 25});
    s.frame(0.5f);
    EXPECT_EQ(ev, (Events{"A touched Bullet", "Bullet touched A", "B touched Bullet", "Bullet touched B",
                          "C touched Bullet", "Bullet touched C"}));
}

TEST_F(PhysicsFixture, ContactIsReportedOncePerTouchingPeriod) {
    Node& b = bullet("Bullet", {0, 0, 0}, {0, 0, 1});
    box("Box", {0, 0, 2});
    frames(20, 0.1f);  // enters at z 1.4 and stays inside for many steps
    EXPECT_EQ(ev, (Events{"Box touched Bullet", "Bullet touched Box"}));
    frames(20, 0.1f);  // leaves at z 2.6
    EXPECT_EQ(ev.size(), 2u);
    b.body()->velocity = {0, 0, -1};  // and comes back
    frames(20, 0.1f);
    EXPECT_EQ(ev.size(), 4u);

    // Switching the collider off ends the period too.
    ev.clear();
    b.body()->velocity = {0, 0, 0};
    b.setPosition({0, 0, 10});
    s.frame(0.1f);
    b.setPosition({0, 0, 2});
    s.frame(0.1f);
    ASSERT_EQ(ev.size(), 2u);
    b.collider()->enabled = false;
    s.frame(0.1f);
    b.collider()->enabled = true;
    s.frame(0.1f);
    EXPECT_EQ(ev.size(), 4u);
}

TEST_F(PhysicsFixture, FacesThatOnlyMeetDoNotTouch) {
    bullet("Bullet", {0, 0, 0}, {0, 0, 0}, {1, 1, 1});
    box("Beside", {1, 0, 0});
    box("Overlapping", {0.99f, 0, 0});
    s.frame(0.1f);
    EXPECT_EQ(ev, (Events{"Overlapping touched Bullet", "Bullet touched Overlapping"}));
}

TEST_F(PhysicsFixture, IgnoredPairsReportNothingUntilTheIgnoreIsLifted) {
    Node& b = bullet("Bullet", {0, 0, 0}, {0, 0, 0});
    Node& shooter = box("Shooter", {0, 0, 0});
    box("Runner", {0, 0, 0.5f});
    s.physics().ignoreCollision(shooter, b);
    EXPECT_TRUE(s.physics().isIgnored(b, shooter));
    EXPECT_TRUE(s.physics().isIgnored(shooter, b));
    s.physics().ignoreCollision(b, shooter);  // twice is still one pair
    EXPECT_EQ(s.physics().ignoredPairCount(), 1u);
    s.frame(0.1f);
    EXPECT_EQ(ev, (Events{"Runner touched Bullet", "Bullet touched Runner"}));

    ev.clear();
    s.physics().ignoreCollision(b, shooter, false);
    EXPECT_FALSE(s.physics().isIgnored(shooter, b));
    EXPECT_EQ(s.physics().ignoredPairCount(), 0u);
    s.frame(0.1f);
    EXPECT_EQ(ev, (Events{"Shooter touched Bullet", "Bullet touched Shooter"}));
}

TEST_F(PhysicsFixture, CollidersOfOneIgnoreGroupNeverTouch) {
    struct Case {
        uint32_t bulletGroup, otherGroup;
        bool touch;
    };
    for (const Case c : {Case{1, 1, false}, Case{1, 2, true}, Case{0, 0, true}, Case{3, 0, true}}) {
        SCOPED_TRACE(testing::Message() << c.bulletGroup << " against " << c.otherGroup);
        Scene scene;
        Events events;
        auto make = [&](const char* name, Vec3 pos, Vec3 velocity, uint32_t group) -> Node& {
            Node& n = scene.createNode(name);
            n.setLocalPosition(pos);
            BoxCollider box{{0, 0, 0}, {0.2f, 0.2f, 0.2f}, true};
            box.ignoreGroup = group;
            n.addCollider(box);
            n.addBody(RigidBody{velocity, false});
            n.add<ContactLog>(&events);
            return n;
        };
        // Two bodies flying through each other, and a runner that both pass.
        Node& a = make("A", {0, 0, 0}, {0, 0, 10}, c.bulletGroup);
        Node& b = make("B", {0, 0, 3}, {0, 0, -10}, c.otherGroup);
        Node& runner = scene.createNode("Runner");
        runner.setLocalPosition({0, 0, 1.5f});
        runner.addCollider(BoxCollider{{0, 0, 0}, {0.2f, 0.2f, 0.2f}, true});
        runner.add<ContactLog>(&events);
        EXPECT_EQ(scene.physics().isIgnored(a, b), !c.touch);
        EXPECT_EQ(scene.physics().isIgnored(b, a), !c.touch);
        EXPECT_FALSE(scene.physics().isIgnored(a, runner));
        EXPECT_FALSE(scene.physics().isIgnored(a, a));
        for (int i = 0; i < 4; ++i) scene.frame(0.1f);
        const bool met = std::find(events.begin(), events.end(), "A touched B") != events.end() ||
                         std::find(events.begin(), events.end(), "B touched A") != events.end();
        EXPECT_EQ(met, c.touch);
        // A group ignores only its own members: the runner hears of both bodies.
        EXPECT_NE(std::find(events.begin(), events.end(), "Runner touched A"), events.end());
        EXPECT_NE(std::find(events.begin(), events.end(), "Runner touched B"), events.end());
        EXPECT_EQ(scene.physics().ignoredPairCount(), 0u);
    }
}

// Boxes and the grid are kept from step to step; whatever moves or reshapes a collider between steps
// must still be seen at once.
TEST_F(PhysicsFixture, ACollidersChangeBetweenStepsCountsInTheNextStep) {
    using Change = void (*)(Node & target, Node & holder);
    struct Case {
        const char* what;
        Change change;
    };
    const Case cases[] = {
        {"moved",
         [](Node& t, Node&) {
             t.setLocalPosition({-6, 0, 4});
         }},
        {"its holder moved",
         [](Node&, Node& h) {
             h.setLocalPosition({0, 0, 0});
         }},
        {"its holder scaled",
         [](Node&, Node& h) {
             h.setLocalScale({13, 1, 1});
         }},
        {"re-parented", [](Node& t, Node&) { t.setParent(nullptr, false); }},
        {"collider grown",
         [](Node& t, Node&) {
             t.collider()->size = {13, 1, 1};
         }},
        {"collider shifted",
         [](Node& t, Node&) {
             t.collider()->center = {-6, 0, 0};
         }},
        {"switched on", [](Node& t, Node&) { t.collider()->enabled = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        Events events;
        scene.physics().fitBroadPhase({-10, 0, -10}, {10, 0, 10}, 1.0f);
        // A slow body flying along z at x = 0; the target stands aside at x = 6 under a holder.
        Node& b = scene.createNode("Bullet");
        b.addCollider(BoxCollider{{0, 0, 0}, {0.2f, 0.2f, 0.2f}, true});
        b.addBody(RigidBody{{0, 0, 1}, false});
        Node& holder = scene.createNode("Holder");
        holder.setLocalPosition({6, 0, 0});
        Node& target = scene.createNode("Target", &holder);
        target.setLocalPosition({0, 0, 4});
        target.addCollider(BoxCollider{{0, 0, 0}, {1, 1, 1}, std::string(c.what) != "switched on"});
        target.add<ContactLog>(&events);
        if (std::string(c.what) == "switched on") target.setLocalPosition({-6, 0, 4});  // in the way, off
        for (int i = 0; i < 5; ++i) scene.frame(0.1f);  // boxes and grid settle
        ASSERT_TRUE(events.empty());
        c.change(target, holder);
        for (int i = 0; i < 50 && events.empty(); ++i) scene.frame(0.1f);
        EXPECT_EQ(events, (Events{"Target touched Bullet"}));
    }
}

TEST_F(PhysicsFixture, IgnoredPairsAreForgottenWithTheirNodes) {
    Node& a = box("A", {0, 0, 0});
    Node& b = box("B", {5, 0, 0});
    Node& c = box("C", {9, 0, 0});
    s.physics().ignoreCollision(a, b);
    s.physics().ignoreCollision(a, c);
    s.physics().ignoreCollision(b, c);
    EXPECT_EQ(s.physics().ignoredPairCount(), 3u);
    s.destroy(a);
    s.frame(0.1f);
    EXPECT_EQ(s.physics().ignoredPairCount(), 1u);
    EXPECT_TRUE(s.physics().isIgnored(b, c));

    // A node without physics parts has nothing to ignore.
    Node& plain = s.createNode("Plain");
    s.physics().ignoreCollision(plain, b);
    EXPECT_EQ(s.physics().ignoredPairCount(), 1u);
}

TEST_F(PhysicsFixture, VolleyAfterVolleyNothingPilesUp) {
    // Each turn's bullets ignore every live bullet, as the board does, fly into a wall and are all
    // destroyed.
    box("Wall", {0, 0, 1}, {40, 1, 1});
    for (int volley = 0; volley < 50; ++volley) {
        std::vector<Node*> live;
        for (int i = 0; i < 14; ++i) {
            Node& b = bullet("Bullet", {static_cast<float>(i), 0, 0}, {0, 0, 25});
            for (Node* o : live) s.physics().ignoreCollision(b, *o);
            live.push_back(&b);
        }
        s.frame(0.1f);
        ASSERT_EQ(s.physics().touchingPairCount(), 14u);
        ASSERT_EQ(s.physics().ignoredPairCount(), 14u * 13u / 2u);
        for (Node* b : live) s.destroy(*b);
        s.frame(0.1f);
        ASSERT_EQ(s.physics().ignoredPairCount(), 0u);
        ASSERT_EQ(s.physics().registeredCount(), 1u);
        // Pairs of nodes waiting for destruction are not kept either.
        ASSERT_EQ(s.physics().touchingPairCount(), 0u);
    }
}

TEST_F(PhysicsFixture, TwoBodiesMeetingReportTheirPairOnce) {
    bullet("Left", {-2, 0, 0}, {10, 0, 0}, {1, 1, 1});
    bullet("Right", {2, 0, 0}, {-10, 0, 0}, {1, 1, 1});
    frames(3, 0.1f);
    // Right moves second and sweeps into Left: Left is the touched collider, told first.
    EXPECT_EQ(ev, (Events{"Left touched Right", "Right touched Left"}));

    // Overlapping from the start, each finds the other in its own sweep: still one contact.
    ev.clear();
    bullet("Still", {20, 0, 0}, {0, 0, 0}, {1, 1, 1});
    bullet("Drifting", {20.5f, 0, 0}, {0, 0.1f, 0}, {1, 1, 1});
    frames(3, 0.1f);
    EXPECT_EQ(ev, (Events{"Drifting touched Still", "Still touched Drifting"}));
}

TEST_F(PhysicsFixture, GravityPullsABombOntoTheRunnerBelow) {
    Node& bomb = s.createNode("Bomb");
    bomb.setLocalPosition({0, 7, 0});
    bomb.addCollider(BoxCollider{{0, 0, 0}, {0.5f, 0.5f, 0.5f}, true});
    RigidBody& body = bomb.addBody();
    body.useGravity = true;
    box("Runner", {0, 0, 0}).add<UseUp>();
    const NodeRef ref(bomb);

    s.frame(0.1f);
    EXPECT_NEAR(body.velocity.y, -0.981f, 1e-5f);
    EXPECT_NEAR(bomb.position().y, 7 - 0.0981f, 1e-5f);
    for (int i = 0; i < 40 && ref; ++i) s.frame(0.05f);
    EXPECT_FALSE(ref);
    EXPECT_EQ(ev, (Events{"Runner touched Bomb"}));
}

TEST_F(PhysicsFixture, ABodyWithoutAColliderMovesButTouchesNothing) {
    Node& ghost = s.createNode("Ghost");
    ghost.addBody(RigidBody{{0, 0, 25}, false});
    ghost.add<ContactLog>(&ev);
    box("Runner", {0, 0, 10});
    s.frame(0.5f);
    EXPECT_FLOAT_EQ(ghost.position().z, 12.5f);
    EXPECT_TRUE(ev.empty());
}

TEST_F(PhysicsFixture, InactiveBodiesStayAndDisabledBehavioursHearNothing) {
    Node& b = bullet("Bullet", {0, 0, 0}, {0, 0, 25});
    Node& runner = box("Runner", {0, 0, 10});
    b.setActive(false);
    s.frame(0.5f);
    EXPECT_EQ(b.position().z, 0.0f);
    b.setActive(true);
    runner.get<ContactLog>()->enabled = false;
    s.frame(0.5f);
    EXPECT_EQ(ev, (Events{"Bullet touched Runner"}));
}

TEST_F(PhysicsFixture, ABodyMovesUnderARotatedParentAndCarriesItsChildColliders) {
    Node& parent = s.createNode("Parent");
    parent.setLocalPosition({0, 0, 0});
    parent.setLocalEulerAngles({0, 90, 0});
    Node& b = bullet("Bullet", {0, 0, 0}, {0, 0, 25});
    b.setParent(&parent);
    Node& label = s.createNode("Label", &b);
    label.setLocalPosition({0, 3, 0});
    label.addCollider(BoxCollider{{0, 0, 0}, {0.1f, 0.1f, 0.1f}, true});
    label.add<ContactLog>(&ev);
    Node& tip = s.createNode("Tip", &b);
    tip.addCollider(BoxCollider{{0, 0, 0}, {0.1f, 0.1f, 0.1f}, true});
    tip.add<ContactLog>(&ev);
    box("Runner", {0, 0, 10});
    // Waits where the label ends up; it is swept after the bullet has moved.
    bullet("Catcher", {0, 3, 12.5f}, {0, 0, 0});
    s.frame(0.5f);
    EXPECT_NEAR(b.position().z, 12.5f, 1e-4f);
    EXPECT_NEAR(b.position().x, 0.0f, 1e-4f);
    // The children ride along without touching their own bullet, and are found at their new place.
    EXPECT_EQ(ev, (Events{"Runner touched Bullet", "Bullet touched Runner", "Label touched Catcher",
                          "Catcher touched Label"}));
}

TEST_F(PhysicsFixture, CallbacksMayAddManyCollidersMidStep) {
    box("First", {0, 0, 3}).add<Crowd>();
    box("Second", {0, 0, 7});
    bullet("Bullet", {0, 0, 0}, {0, 0, 25});
    s.frame(0.5f);
    EXPECT_EQ(ev, (Events{"First touched Bullet", "Bullet touched First", "Second touched Bullet",
                          "Bullet touched Second"}));
    EXPECT_EQ(s.physics().registeredCount(), 203u);
}

TEST_F(PhysicsFixture, AContactDestroyingTheParentOfABodyStopsThatBody) {
    Node& volley = s.createNode("Volley");
    Node& b = bullet("Bullet", {0, 0, 0}, {0, 0, 25});
    b.setParent(&volley);
    struct DestroyRoot : BehaviourT<DestroyRoot> {
        void onContact(Node& other) override { scene().destroy(*other.parent()); }
    };
    box("A", {0, 0, 3}).add<DestroyRoot>();
    box("B", {0, 0, 7});
    s.frame(0.5f);
    EXPECT_EQ(ev, (Events{"A touched Bullet", "Bullet touched A"}));
}

// A node that is destroyed while the frame's destructions run waits for the next frame's end; until
// then nothing in it touches anything, as with any node that waits to be destroyed.
TEST_F(PhysicsFixture, ANodeDestroyedByAnotherDestructionTouchesNothingUntilItGoes) {
    Node& volley = s.createNode("Volley");
    Node& b = bullet("Bullet", {0, 0, 0}, {0, 0, 2});
    b.setParent(&volley);
    box("A", {0, 0, 1.2f});
    struct TakesTheVolleyAlong : BehaviourT<TakesTheVolleyAlong> {
        NodeRef volley;
        void onDeactivated() override {
            if (Node* v = volley.get()) scene().destroy(*v);
        }
    };
    Node& leader = s.createNode("Leader");
    leader.add<TakesTheVolleyAlong>().volley = NodeRef(&volley);
    s.destroy(leader);
    s.frame(0.25f);  // the leader goes, and marks the volley; the bullet has not reached A yet
    ASSERT_TRUE(volley.destroyPending());
    s.frame(0.25f);  // it would reach A in this step
    EXPECT_TRUE(ev.empty()) << ev.front();
}

// A shooting gallery from one seed: bullets fly up and sideways through runners, some of them ignore
// one another, some runners use bullets up, and some nodes leave mid-game. Returns every contact in the
// order it was reported.
Events playGallery(uint64_t seed, int fit) {
    Events ev;
    Scene s(seed);
    Random& rnd = s.random();
    if (fit == 1) s.physics().fitBroadPhase({-3.5f, 0, -3}, {3.5f, 0, 12}, 1.0f);  // the board
    if (fit == 2) s.physics().fitBroadPhase({0, 0, 0}, {0.5f, 0, 0.5f}, 0.1f);     // most boxes outside
    if (fit == 3) s.physics().fitBroadPhase({-3.5f, 0, -3}, {3.5f, 0, 12}, 0.3f);  // boxes span cells
    std::vector<NodeRef> bullets;
    for (int i = 0; i < 40; ++i) {
        Node& r = s.createNode(std::string("R").append(std::to_string(i)));
        r.setPosition({rnd.range(-3.0f, 3.0f), rnd.range(-0.5f, 0.5f), rnd.range(0.0f, 10.0f)});
        const float size = rnd.range(0.2f, 1.5f);
        r.addCollider({{0, 0, 0}, {size, size, size}, true});
        r.add<ContactLog>(&ev);
        if (i % 5 == 0) r.add<UseUp>();
    }
    for (int i = 0; i < 30; ++i) {
        Node& b = s.createNode(std::string("B").append(std::to_string(i)));
        b.setPosition({rnd.range(-3.0f, 3.0f), 0, rnd.range(-3.0f, 0.0f)});
        b.addCollider({{0, 0, 0}, {0.2f, 0.2f, 0.4f}, true});
        b.addBody({{rnd.range(-2.0f, 2.0f), 0, rnd.range(5.0f, 30.0f)}, i % 7 == 0});
        b.add<ContactLog>(&ev);
        for (const NodeRef& o : bullets)
            if (rnd.range(0, 3) == 0) s.physics().ignoreCollision(b, *o);
        bullets.emplace_back(&b);
    }
    for (int f = 0; f < 60; ++f) {
        if (Node* b = bullets[3].get(); f == 20 && b) s.destroy(*b);
        if (Node* r = s.find("R7"); f == 25 && r) r->setActive(false);
        // Runners and bullets keep leaving, so that the entries are packed again and again while
        // the grid stands.
        if (f % 4 == 1) {
            if (Node* r = s.find(std::string("R").append(std::to_string(f / 2)))) s.destroy(*r);
            if (Node* b = bullets[static_cast<size_t>(f / 2)].get()) s.destroy(*b);
        }
        s.frame(1.0f / 60.0f);
    }
    return ev;
}

TEST(PhysicsBroadPhase, AnyGridReportsTheSameContactsInTheSameOrder) {
    for (uint64_t seed : {1u, 2u, 3u, 99u}) {
        const Events plain = playGallery(seed, 0);
        EXPECT_GT(plain.size(), 20u) << "seed " << seed;
        for (int fit : {1, 2, 3})
            EXPECT_EQ(playGallery(seed, fit), plain) << "seed " << seed << " grid " << fit;
    }
}

TEST(PhysicsIgnoredPairs, ManyPairsComeAndGoWithTheirNodes) {
    Scene s;
    std::vector<Node*> nodes;
    for (int i = 0; i < 120; ++i) {
        Node& n = s.createNode(std::string("N").append(std::to_string(i)));
        n.addCollider();
        nodes.push_back(&n);
    }
    // Every node ignores every other one, as the bullets of a volley do.
    for (size_t i = 0; i < nodes.size(); ++i)
        for (size_t j = 0; j < i; ++j) s.physics().ignoreCollision(*nodes[i], *nodes[j]);
    EXPECT_EQ(s.physics().ignoredPairCount(), 120u * 119u / 2u);
    s.physics().ignoreCollision(*nodes[5], *nodes[6], false);
    EXPECT_FALSE(s.physics().isIgnored(*nodes[6], *nodes[5]));
    EXPECT_TRUE(s.physics().isIgnored(*nodes[6], *nodes[7]));
    // Half of them go: their pairs go with them, the others' stay.
    for (size_t i = 0; i < nodes.size(); i += 2) s.destroy(*nodes[i]);
    s.frame(0.1f);
    EXPECT_EQ(s.physics().ignoredPairCount(), 60u * 59u / 2u);
    EXPECT_TRUE(s.physics().isIgnored(*nodes[1], *nodes[119]));
    // Pairs made again after many came and went are still found.
    Node& fresh = s.createNode("Fresh");
    fresh.addCollider();
    for (size_t i = 1; i < nodes.size(); i += 2) s.physics().ignoreCollision(fresh, *nodes[i]);
    EXPECT_EQ(s.physics().ignoredPairCount(), 60u * 59u / 2u + 60u);
    EXPECT_TRUE(s.physics().isIgnored(*nodes[59], fresh));
}

// Pairs ignored and lifted at random, many times over the same few nodes (so that the table is
// rebuilt both bigger and in its own room, and dropped slots are used again): every answer matches a
// plain set of pairs.
TEST(PhysicsIgnoredPairs, RandomComingsAndGoingsMatchAPlainSet) {
    Scene s;
    Random& rnd = s.random();
    std::vector<Node*> nodes;
    for (int i = 0; i < 40; ++i) {
        Node& n = s.createNode(std::string("N").append(std::to_string(i)));
        n.addCollider();
        nodes.push_back(&n);
    }
    std::set<std::pair<size_t, size_t>> expected;
    for (int op = 0; op < 20000; ++op) {
        size_t a = static_cast<size_t>(rnd.range(0, 40));
        size_t b = static_cast<size_t>(rnd.range(0, 40));
        if (a == b) continue;
        if (a > b) std::swap(a, b);
        // Mostly lifting while the set is full, mostly adding while it is sparse.
        const bool add = rnd.range(0, 780) >= static_cast<int>(expected.size());
        s.physics().ignoreCollision(*nodes[a], *nodes[b], add);
        if (add)
            expected.insert({a, b});
        else
            expected.erase({a, b});
        if (op % 1000 != 999) continue;
        SCOPED_TRACE(op);
        ASSERT_EQ(s.physics().ignoredPairCount(), expected.size());
        for (size_t i = 0; i < nodes.size(); ++i)
            for (size_t j = i + 1; j < nodes.size(); ++j)
                ASSERT_EQ(s.physics().isIgnored(*nodes[j], *nodes[i]), expected.count({i, j}) == 1) << i << " " << j;
    }
}

}  // namespace
}  // namespace mv
