// Game time and its scale: a held game keeps its delayed actions and animations waiting.
#include <gtest/gtest.h>

#include "platform/scene.h"

namespace mv {
namespace {

struct DeltaProbe : BehaviourT<DeltaProbe> {
    float seen = -1;
    void update(float dt) override { seen = dt; }
};

TEST(SceneTime, AHeldGameWaitsWhileTheUnscaledClockRuns) {
    Scene scene;
    Node& n = scene.createNode("Probe");
    auto& probe = n.add<DeltaProbe>();
    scene.start();
    int runs = 0;
    probe.doSmthAfter(0.5f, [&] { ++runs; });

    scene.timeScale = 0.0f;
    for (int i = 0; i < 120; ++i) scene.frame(1.0f / 60.0f);
    EXPECT_EQ(probe.seen, 0.0f);
    EXPECT_EQ(runs, 0);
    EXPECT_DOUBLE_EQ(scene.time(), 0.0);
    EXPECT_NEAR(scene.unscaledTime(), 2.0, 1e-6);
    EXPECT_FLOAT_EQ(scene.unscaledDeltaTime(), 1.0f / 60.0f);

    scene.timeScale = 1.0f;
    for (int i = 0; i < 31; ++i) scene.frame(1.0f / 60.0f);
    EXPECT_EQ(runs, 1);
    EXPECT_FLOAT_EQ(probe.seen, 1.0f / 60.0f);

    scene.timeScale = -3.0f;  // never runs backwards
    const double before = scene.time();
    scene.frame(0.1f);
    EXPECT_DOUBLE_EQ(scene.time(), before);
}

}  // namespace
}  // namespace mv
