// Scene objects take their memory from the block pool: a freed block goes back to its size class and
// comes out again for the next object of that size, so a scene that keeps making and destroying the
// same kinds of nodes settles at no global allocations at all. This binary counts global allocations
// while the counter is up.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <thread>
#include <vector>

#include "anim/move_component.h"
#include "platform/behaviour.h"
#include "platform/block_pool.h"
#include "platform/scene.h"
#include "support/allocation_hooks.h"

namespace mv {
namespace {

constexpr bool kPassThrough = allocations::kPoolPassesThrough;

TEST(BlockPool, FreedBlockServesTheNextRequestOfItsSizeClassOnly) {
    if (kPassThrough) GTEST_SKIP() << "under AddressSanitizer every block goes back to the global allocator";
    struct Case {
        std::size_t freed, next;
        bool sameBlock;
    };
    const Case cases[] = {
        {24, 24, true},    {24, 32, true},      // one 32-byte class
        {32, 33, false},   {200, 193, true},    // 193..208 share a class
        {200, 300, false}, {2048, 2041, true},  // the largest class
        {1, 16, true},     {0, 16, true},       // nothing asked still takes the smallest class
    };
    for (const Case& c : cases) {
        void* a = pool::allocate(c.freed);
        const std::size_t keptBefore = pool::keptBlocks(c.freed);
        pool::deallocate(a, c.freed);
        EXPECT_EQ(pool::keptBlocks(c.freed), keptBefore + 1) << c.freed;
        void* b = pool::allocate(c.next);
        EXPECT_EQ(a == b, c.sameBlock) << c.freed << " then " << c.next;
        pool::deallocate(b, c.next);
        if (!c.sameBlock) {  // the first block is still waiting in its own class
            void* again = pool::allocate(c.freed);
            EXPECT_EQ(again, a) << c.freed;
            pool::deallocate(again, c.freed);
        }
    }
}

TEST(BlockPool, BlocksAreAlignedAndHoldTheirBytes) {
    std::vector<std::pair<unsigned char*, std::size_t>> blocks;
    for (std::size_t n : {1u, 15u, 16u, 17u, 100u, 1000u, 2048u, 2049u, 10000u}) {
        auto* p = static_cast<unsigned char*>(pool::allocate(n));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % pool::kGrain, 0u) << n;
        for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(n + i);
        blocks.emplace_back(p, n);
    }
    // Writing every block in full disturbed none of the others.
    for (auto [p, n] : blocks) {
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(p[i], static_cast<unsigned char>(n + i)) << n;
        pool::deallocate(p, n);
    }
}

TEST(BlockPool, LargeBlocksAreNotKept) {
    const std::size_t big = pool::kMaxPooled + 1;
    void* p = pool::allocate(big);
    pool::deallocate(p, big);
    EXPECT_EQ(pool::keptBlocks(big), 0u);
}

// A scene being built makes room for its busiest moments, so that reaching one allocates nothing.
TEST(BlockPool, ReservedRoomServesThatManyBlocksWithoutTheGlobalAllocator) {
    if (kPassThrough) GTEST_SKIP() << "under AddressSanitizer every block goes back to the global allocator";
    long allocs = -1;
    std::size_t kept = 0, keptAfterTopUp = 0;
    std::thread([&] {  // a thread of its own starts with empty lists
        std::vector<void*> blocks;
        blocks.reserve(700);
        pool::reserve(352, 700);
        kept = pool::keptBlocks(352);
        allocations::count = 0;
        allocations::counting = true;
        for (int i = 0; i < 700; ++i) blocks.push_back(pool::allocate(340));  // the same size class
        // A second scene on the thread asks again while the blocks are in use: the room is made.
        pool::reserve(352, 700);
        allocations::counting = false;
        allocs = allocations::count.load();
        for (void* b : blocks) pool::deallocate(b, 340);
        keptAfterTopUp = pool::keptBlocks(352);
    }).join();
    EXPECT_GE(kept, 700u);
    EXPECT_EQ(allocs, 0);
    EXPECT_EQ(keptAfterTopUp, kept) << "every block came back and no slab was added";
    pool::reserve(pool::kMaxPooled + 1, 4);
    EXPECT_EQ(pool::keptBlocks(pool::kMaxPooled + 1), 0u) << "sizes the pool does not keep get no room";
}

// A game reaching a new busiest moment takes blocks by the slab: a thousand new sparks cost a handful
// of global allocations, not a thousand.
TEST(BlockPool, AListRunningDryIsFilledWithASlab) {
    if (kPassThrough) GTEST_SKIP() << "under AddressSanitizer every block goes back to the global allocator";
    long allocs = 0;
    std::thread([&] {  // a thread of its own starts with empty lists
        std::vector<void*> blocks;
        blocks.reserve(1000);
        allocations::count = 0;
        allocations::counting = true;
        for (int i = 0; i < 1000; ++i) blocks.push_back(pool::allocate(64));
        allocations::counting = false;
        allocs = allocations::count.load();
        for (void* b : blocks) pool::deallocate(b, 64);
    }).join();
    EXPECT_GT(allocs, 0);
    EXPECT_LE(allocs, 8);
}

// The blocks a thread kept when it ended serve the threads that come after it.
TEST(BlockPool, BlocksLeftByAnEndedThreadServeTheNext) {
    if (kPassThrough) GTEST_SKIP() << "under AddressSanitizer every block goes back to the global allocator";
    const std::size_t n = 1200;  // a class no other test uses
    std::vector<void*> left;
    std::thread([&] {
        for (int i = 0; i < 3; ++i) left.push_back(pool::allocate(n));
        for (void* b : left) pool::deallocate(b, n);
    }).join();
    void* taken = nullptr;
    std::size_t keptAfter = 0;
    std::thread([&] {
        taken = pool::allocate(n);
        keptAfter = pool::keptBlocks(n);
        pool::deallocate(taken, n);
    }).join();
    EXPECT_NE(std::find(left.begin(), left.end(), taken), left.end()) << "a block of the ended thread";
    EXPECT_GE(keptAfter, 2u) << "the ended thread's other blocks came along";
}

// Games on other threads (the balance lab's) keep their own lists: what one thread frees never waits
// in, or is taken from, another thread's lists, and a block made on one thread may be freed on another.
TEST(BlockPool, EachThreadKeepsItsOwnBlocks) {
    if (kPassThrough) GTEST_SKIP() << "under AddressSanitizer every block goes back to the global allocator";
    const std::size_t n = 176;
    void* mine = pool::allocate(n);
    pool::deallocate(pool::allocate(n), n);  // this thread keeps at least one block of the class
    const std::size_t keptHere = pool::keptBlocks(n);
    ASSERT_GE(keptHere, 1u);
    std::size_t keptThere = 0, keptThereAtStart = 0;
    void* madeThere = nullptr;
    bool reusedThere = false;
    std::thread([&] {
        keptThereAtStart = pool::keptBlocks(n);
        pool::deallocate(mine, n);  // made on the main thread, freed here
        keptThere = pool::keptBlocks(n);
        void* again = pool::allocate(n);
        reusedThere = again == mine;
        pool::deallocate(again, n);
        madeThere = pool::allocate(n);  // made here, freed on the main thread below
    }).join();
    EXPECT_EQ(keptThereAtStart, 0u);
    EXPECT_EQ(keptThere, 1u);
    EXPECT_TRUE(reusedThere);
    EXPECT_EQ(pool::keptBlocks(n), keptHere) << "the other thread's free went to this thread's lists";
    pool::deallocate(madeThere, n);
    EXPECT_EQ(pool::keptBlocks(n), keptHere + 1);
    void* back = pool::allocate(n);
    EXPECT_EQ(back, madeThere);
    pool::deallocate(back, n);
}

TEST(BlockPool, UnderAddressSanitizerNothingIsKept) {
    if (!kPassThrough) GTEST_SKIP() << "only an AddressSanitizer build passes every block through";
    void* p = pool::allocate(48);
    pool::deallocate(p, 48);
    EXPECT_EQ(pool::keptBlocks(48), 0u) << "a kept block would hide a use after free from the sanitizer";
}

// A shot of a volley: a node with a body, a collider, a child and behaviours holding their own lists.
// Its names are longer than a short string holds, it queues tween segments and delayed actions whose
// closures hold more than std::function keeps in place, one more than a callback does.
class Spark : public BehaviourT<Spark> {
  public:
    PooledVector<Vec3> path;
    int hits = 0;
    void awake() override {
        path.clear();
        for (int i = 0; i < 12; ++i) path.push_back(Vec3(static_cast<float>(i), 0, 0));
        Node* self = &node();
        const Vec3 to(1, 2, 3);
        doSmthAfter(0.01f, [this, self, to] { hits += self->position() == to ? 1 : 0; });
        std::array<double, 10> far{};
        doSmthAfter(0.01f, [this, far] { hits += static_cast<int>(far[9]); });
    }
    void update(float) override { ++hits; }
};
class Glow : public BehaviourT<Glow> {
  public:
    double strength[8] = {};  // a bigger behaviour than Spark: another size class
};

TEST(BlockPool, VolleysOfClonesSettleAtNoGlobalAllocations) {
    if (kPassThrough) GTEST_SKIP() << "under AddressSanitizer every block goes back to the global allocator";
    Scene scene;
    Node& shot = scene.createNode("VolleyShotTemplate");
    shot.setActive(false);
    shot.add<Spark>();
    shot.add<MoveComponent>().moveTo(Vec3(0, 1, 0), 0.5f).thenMoveTo(Vec3(0, 2, 0), 0.5f);
    shot.add<Glow>();
    shot.addCollider();
    shot.addBody();
    scene.createNode("VolleyShotGlowingTip", &shot).add<Spark>();
    Node& board = scene.createNode("Board");
    const size_t nodesBefore = scene.nodeCount();

    std::vector<Node*> volley;
    volley.reserve(20);
    long perVolley[8] = {};
    for (long& allocs : perVolley) {
        allocations::count = 0;
        allocations::counting = true;
        volley.clear();
        for (int i = 0; i < 20; ++i) {
            Node& n = scene.clone(shot, &board);
            n.setActive(true);
            for (Node* other : volley) scene.physics().ignoreCollision(n, *other);
            volley.push_back(&n);
        }
        scene.frame(1.0f / 60.0f);
        scene.frame(1.0f / 60.0f);  // the delayed actions run
        for (Node* n : volley) scene.destroy(*n);
        scene.frame(1.0f / 60.0f);
        allocations::counting = false;
        allocs = allocations::count.load();
        ASSERT_EQ(scene.nodeCount(), nodesBefore) << "every clone was destroyed";
    }
    EXPECT_GT(perVolley[0], 0) << "the first volley fills the pool";
    // The physics packs its list of removed entries only when they are many, so its lists reach
    // their longest by the fourth volley.
    for (int v = 4; v < 8; ++v) EXPECT_EQ(perVolley[v], 0) << "volley " << v;
}

}  // namespace
}  // namespace mv
