// Node names are kept once per text for the whole program: a node holds a pointer to its name, so
// cloning a node or copying its name never copies the text.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/node_name.h"
#include "platform/scene.h"
#include "support/allocation_counter.h"

namespace mv {
namespace {

TEST(NodeName, EqualTextsAreOneNameAndCompareWithText) {
    const std::string built = std::string("Bullet") + "Number";
    const NodeName a("BulletNumber");
    const NodeName b(built);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.c_str(), b.c_str()) << "one text kept for both";
    EXPECT_FALSE(a == NodeName("BulletNumbers"));
    EXPECT_TRUE(a == "BulletNumber");
    EXPECT_TRUE(a == built);
    EXPECT_TRUE(a != "Bullet");
    EXPECT_TRUE(a.starts_with("Bullet"));
    EXPECT_EQ(a + "/Tip", "BulletNumber/Tip");
    EXPECT_TRUE(NodeName().empty());
    EXPECT_EQ(NodeName(), NodeName(""));
}

TEST(NodeName, ACloneNameIsTheTextAndCloneOnce) {
    const NodeName prefab("ShootingBlockTemplate");
    EXPECT_EQ(prefab.cloned(), "ShootingBlockTemplate(Clone)");
    EXPECT_EQ(prefab.cloned(), NodeName("ShootingBlockTemplate(Clone)"));
    EXPECT_EQ(prefab.cloned().cloned(), "ShootingBlockTemplate(Clone)(Clone)");
    EXPECT_EQ(prefab, "ShootingBlockTemplate") << "the prefab keeps its own name";
}

// The first clone of a prefab comes in the middle of play: its name is made with the prefab's.
TEST(NodeName, TheFirstCloneOfANewNameAllocatesNothing) {
    const NodeName prefab(std::string("NameSeenForTheFirstTime") + std::to_string(__LINE__));
    allocations::count = 0;
    allocations::counting = true;
    const NodeName clone = prefab.cloned();
    allocations::counting = false;
    EXPECT_EQ(allocations::count.load(), 0);
    EXPECT_EQ(clone, prefab + "(Clone)");
    EXPECT_EQ(clone, NodeName(prefab + "(Clone)")) << "one name, however it is reached";
    EXPECT_EQ(clone.cloned(), prefab + "(Clone)(Clone)");
}

TEST(NodeName, ClonesInTheSceneCarryTheCloneName) {
    Scene scene;
    Node& prefab = scene.createNode("RunningBlockTemplate");
    scene.createNode("NumberLabel", &prefab);
    Node& a = scene.clone(prefab);
    Node& b = scene.clone(a);
    EXPECT_EQ(a.name, "RunningBlockTemplate(Clone)");
    EXPECT_EQ(b.name, "RunningBlockTemplate(Clone)(Clone)");
    EXPECT_EQ(a.child(0)->name, "NumberLabel") << "children keep their names";
    EXPECT_EQ(a.find("NumberLabel"), a.child(0));
    a.name = "Renamed";
    EXPECT_EQ(a.name, "Renamed");
    EXPECT_EQ(prefab.name, "RunningBlockTemplate");
}

// The balance lab builds scenes on every core at once: names first used on several threads at the
// same moment still come out as one name each.
TEST(NodeName, ThreadsNamingAtOnceAgreeOnEveryName) {
    constexpr int kThreads = 8, kNames = 500;
    std::vector<std::vector<const char*>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &seen] {
            for (int i = 0; i < kNames; ++i) {
                const NodeName n("RaceName" + std::to_string(i));
                seen[t].push_back(n.cloned().c_str());
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 1; t < kThreads; ++t)
        for (int i = 0; i < kNames; ++i) ASSERT_EQ(seen[t][i], seen[0][i]) << "thread " << t << " name " << i;
    EXPECT_EQ(std::string(seen[0][7]), "RaceName7(Clone)");
}

}  // namespace
}  // namespace mv
