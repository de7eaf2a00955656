/*
 * Checks the label that shows a number after a minus sign and hides itself when its time runs out.
 * The tests set the number or the time directly, step the scene and read the node's text and
 * active flag.
 */
#include <gtest/gtest.h>

#include "platform/scene.h"
#include "ui/minus_text.h"

namespace mv {
namespace {

class MinusTextTest : public ::testing::Test {
  protected:
    Scene scene;
    Node& label = scene.createNode("MinusText");
    MinusText& minus = label.add<MinusText>();
};

// Decimals are cut, not rounded up: 999999 gives 999K. From 1e12 on, the number part is empty and
// only the minus remains.
TEST_F(MinusTextTest, ShowsTheShortNumberAfterAMinus) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{25, "-25"},          {1500, "-1.5K"}, {999999, "-999K"}, {2345678, "-2.3M"},
                 {1e12 - 1, "-1000B"}, {1e12, "-"},     {2e12, "-"},       {1e15, "-"}};
    for (const auto& c : cases) {
        minus.setNumber(c.value);
        EXPECT_EQ(label.render.text, c.text) << c.value;
    }
}

TEST_F(MinusTextTest, ToStringAbbreviatesItsArgument) {
    EXPECT_EQ(minus.toString(1500, 1000, "K"), "1.5K");
    EXPECT_EQ(minus.toString(2345678, 1e6, "M"), "2.3M");
}

// Two frames of 0.25 s use up 0.5 s exactly, so reaching zero is enough to hide. The second round
// starts at 0.3 s: 0.05 s is left after one frame, and the next one overshoots zero.
TEST_F(MinusTextTest, HidesWhenItsTimeRunsOut) {
    minus.timeInvisible = 0.5f;
    scene.frame(0.25f);
    EXPECT_TRUE(label.activeSelf());
    scene.frame(0.25f);
    EXPECT_FALSE(label.activeSelf());

    // Reused: the owner shows it again with a fresh time.
    label.setActive(true);
    minus.timeInvisible = 0.3f;
    scene.frame(0.25f);
    EXPECT_TRUE(label.activeSelf());
    scene.frame(0.25f);
    EXPECT_FALSE(label.activeSelf());
}

// Zero or less means no time limit: after 2.5 s the label is still shown and the field has not
// been counted down.
TEST_F(MinusTextTest, NoCountdownWithoutTime) {
    for (float t : {0.0f, -1.0f}) {
        label.setActive(true);
        minus.timeInvisible = t;
        for (int i = 0; i < 10; ++i) scene.frame(0.25f);
        EXPECT_TRUE(label.activeSelf()) << t;
        EXPECT_EQ(minus.timeInvisible, t);
    }
}

}  // namespace
}  // namespace mv
