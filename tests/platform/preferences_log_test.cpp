/*
 * Exercises the in-memory preference store and the log capture. The store is written, overwritten
 * and erased through typed getters and setters, with defaults showing when a read finds nothing.
 * The capture is a scoped object: it collects formatted lines from its construction on, and
 * captures can nest.
 */
#include <gtest/gtest.h>

#include "platform/log.h"
#include "platform/preferences.h"

namespace mv {
namespace {

TEST(MemoryPreferences, StoresEachTypeAndFallsBackToTheDefault) {
    MemoryPreferences p;
    EXPECT_EQ(p.getInt("star", 3), 3);
    EXPECT_EQ(p.getString("missing", "x"), "x");
    p.setInt("star", 12);
    p.setFloat("speed", 1.5f);
    p.setString("level", "1,2,3");
    EXPECT_EQ(p.getInt("star"), 12);
    EXPECT_FLOAT_EQ(p.getFloat("speed"), 1.5f);
    EXPECT_EQ(p.getString("level"), "1,2,3");
    // A key stored with another type reads as absent.
    EXPECT_EQ(p.getInt("speed", -1), -1);
    EXPECT_FLOAT_EQ(p.getFloat("star", -1.0f), -1.0f);
    EXPECT_EQ(p.getString("star", "none"), "none");

    p.setInt("star", 13);
    EXPECT_EQ(p.getInt("star"), 13);
    EXPECT_TRUE(p.hasKey("level"));
    p.deleteKey("level");
    EXPECT_FALSE(p.hasKey("level"));
    EXPECT_EQ(p.getString("level", "gone"), "gone");

    EXPECT_TRUE(p.flush());
    EXPECT_TRUE(p.flush());
    // The count rises with each flush call, even the second, which has no new changes to write.
    EXPECT_EQ(p.flushCount(), 2);
}

TEST(LogCapture, SeesTheLinesLoggedWhileItLives) {
    logLine("before any capture");
    LogCapture cap;
    logLine("NextStep");
    logLine("Reward type {}", 3);
    logLine("set DelayTurn {}", 2);
    logLine("NextStep");
    EXPECT_TRUE(cap.contains("NextStep"));
    EXPECT_EQ(cap.count("NextStep"), 2u);
    EXPECT_TRUE(cap.contains("Reward type 3"));
    EXPECT_FALSE(cap.contains("Reward type"));  // whole lines only
    EXPECT_TRUE(cap.containsPrefix("Reward type"));
    EXPECT_FALSE(cap.contains("before any capture"));
    // Lines are kept in logging order with duplicates, arguments already filled in.
    EXPECT_EQ(cap.lines(),
              (std::vector<std::string>{"NextStep", "Reward type 3", "set DelayTurn 2", "NextStep"}));

    // Clearing drops the collected lines but does not end the capture, which goes on to receive
    // "both".
    cap.clear();
    EXPECT_TRUE(cap.lines().empty());
    {
        // A nested capture shares lines with the outer one rather than taking them, and its end
        // leaves the outer one still listening.
        LogCapture inner;
        logLine("both");
        EXPECT_TRUE(inner.contains("both"));
    }
    logLine("after inner");
    EXPECT_EQ(cap.lines(), (std::vector<std::string>{"both", "after inner"}));
}

}  // namespace
}  // namespace mv
