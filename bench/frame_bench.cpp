// One frame of a busy board: 500 nodes, 60 bullets flying through 50 runners' colliders, 100 running
// tweens. The headless bot runs thousands of these per second, so a frame must stay cheap and must not
// allocate once the scene has settled. This binary counts every global allocation made inside the
// timed loop and reports it per frame.
#include <benchmark/benchmark.h>

#include "anim/move_component.h"
#include "platform/behaviour.h"
#include "platform/scene.h"
#include "support/allocation_hooks.h"

namespace mv {
namespace {

constexpr int kNodes = 500;
constexpr int kBullets = 60;
constexpr int kRunners = 50;
constexpr int kTweens = 100;
constexpr float kBulletSpeed = 25.0f;
constexpr float kFlight = 50.0f;

// Flies up its column and starts again from where it was fired once it is 50 units out, so the
// scene never runs dry of bullets.
class Recycled : public BehaviourT<Recycled> {
  public:
    Vec3 startPos{0, 0, 0};
    void awake() override { startPos = node().position(); }
    void update(float) override {
        node().body()->velocity = {0, 0, kBulletSpeed};
        if (node().position().z > startPos.z + kFlight) node().setPosition(startPos);
    }
};

// Counts the bullets that pass through it.
class HitCounter : public BehaviourT<HitCounter> {
  public:
    long hits = 0;
    void onContact(Node&) override { ++hits; }
};

struct BusyBoard {
    Scene scene{7};
    long hits() const {
        long n = 0;
        for (const auto& r : runners->children()) n += r->get<HitCounter>()->hits;
        return n;
    }
    Node* runners = nullptr;

    BusyBoard() {
        // The broad phase over this board: seven columns, from the muzzles to the last runners.
        scene.physics().fitBroadPhase({-0.5f, 0, -kFlight}, {6.5f, 0, 8.0f + 4.0f * 8 + kFlight}, 1.0f);
        Node& bullets = scene.createNode("Bullets");
        runners = &scene.createNode("RunningBlockContainer");
        Node& tweened = scene.createNode("Tweened");
        Node& decor = scene.createNode("Decor");

        for (int i = 0; i < kRunners; ++i) {
            Node& r = scene.createNode("RunningBlock", runners);
            r.setLocalPosition({static_cast<float>(i % 7), 0, 8.0f + 4.0f * static_cast<float>(i / 7)});
            r.addCollider(BoxCollider{{0, 0, 0}, {0.8f, 0.8f, 0.8f}, true});
            r.add<HitCounter>();
            r.render.shape = Shape::Box;
            scene.createNode("Label", &r).render.shape = Shape::Text;
        }

        std::vector<Node*> fired;
        for (int i = 0; i < kBullets; ++i) {
            Node& b = scene.createNode("Bullet", &bullets);
            // Staggered along each column so that bullets never overlap one another.
            const int col = i % 7;
            const int rank = i / 7;
            b.setLocalPosition({static_cast<float>(col), 0, -kFlight * static_cast<float>(rank) / 9.0f});
            b.addCollider(BoxCollider{{0, 0, 0}, {0.2f, 0.2f, 0.2f}, true});
            b.addBody(RigidBody{{0, 0, kBulletSpeed}, false});
            b.add<Recycled>();
            // Bullets of one volley ignore each other, as the board sets them up.
            for (Node* o : fired) scene.physics().ignoreCollision(b, *o);
            fired.push_back(&b);
        }

        for (int i = 0; i < kTweens; ++i) {
            Node& t = scene.createNode("Piece", &tweened);
            const float x = static_cast<float>(i % 10);
            const float z = static_cast<float>(i / 10);
            t.setLocalPosition({x, 1, z});
            t.render.shape = Shape::Sprite;
            scene.createNode("Label", &t).render.shape = Shape::Text;
            const float duration = 0.4f + 0.01f * static_cast<float>(i);
            // Enough laps for far more frames than one benchmark run takes.
            t.add<MoveComponent>()
                .moveTo({x, 2, z}, duration, MoveComponent::EASE_OUTBACK)
                .thenMoveTo({x, 1, z}, duration, MoveComponent::EASE_INOUTCUBIC)
                .loop(3000);
        }

        while (static_cast<int>(scene.nodeCount()) < kNodes) scene.createNode("Deco", &decor);
        scene.start();
    }
};

// Arg 1: a delayed action and a delayed destroy wait in the queues the whole time, as effects that
// remove themselves after 10 s and popups' timers do during play.
void BM_Frame(benchmark::State& state) {
    BusyBoard board;
    if (board.scene.nodeCount() != kNodes) state.SkipWithError("scene size");
    constexpr float dt = 1.0f / 60.0f;
    if (state.range(0) == 1) {
        Node& effect = *board.scene.find("Decor")->child(0);
        board.scene.destroy(effect, 1e9f);
        board.runners->child(0)->get<HitCounter>()->doSmthAfter(1e9f, [] {});
    }
    // Settle: every list reaches its working size and every bullet has been recycled once.
    for (int i = 0; i < 240; ++i) board.scene.frame(dt);
    const long hitsBefore = board.hits();

    allocations::count = 0;
    allocations::counting = true;
    for (auto _ : state) board.scene.frame(dt);
    allocations::counting = false;

    const double frames = static_cast<double>(state.iterations());
    state.counters["allocs_per_frame"] = static_cast<double>(allocations::count.load()) / frames;
    state.counters["contacts_per_frame"] = static_cast<double>(board.hits() - hitsBefore) / frames;
    state.counters["nodes"] = static_cast<double>(board.scene.nodeCount());
}
BENCHMARK(BM_Frame)->Arg(0)->Arg(1);

// The physics step alone, over the same scene: bullets are put back by hand between steps.
void BM_PhysicsStep(benchmark::State& state) {
    BusyBoard board;
    constexpr float dt = 1.0f / 60.0f;
    for (int i = 0; i < 240; ++i) board.scene.frame(dt);
    Node& bullets = *board.scene.find("Bullets");
    allocations::count = 0;
    allocations::counting = true;
    for (auto _ : state) {
        board.scene.physics().step(dt);
        for (const auto& b : bullets.children()) {
            const Vec3 start = b->get<Recycled>()->startPos;
            if (b->position().z > start.z + kFlight) b->setPosition(start);
        }
    }
    allocations::counting = false;
    state.counters["allocs_per_frame"] =
        static_cast<double>(allocations::count.load()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PhysicsStep);

}  // namespace
}  // namespace mv
