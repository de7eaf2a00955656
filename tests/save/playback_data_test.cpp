/*
 * Pins down the text format of a play record in both directions. Recording calls append to
 * turnData, and process() turns that text into step, a list of segments holding actions, which are
 * lists of integers. Bars separate segments and commas end actions. A shooter move puts a bar on
 * both sides of itself and so stands alone in its segment. Parsing is all or nothing: one bad
 * action empties step and logs the segment and the offending text. The last test shows the same
 * parse being run when a scene starts.
 */
#include "save/playback_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/scene.h"

namespace mv {
namespace {

using Actions = std::vector<std::vector<int32_t>>;
using Steps = std::vector<Actions>;

TEST(PlaybackRecording, WritesTheRecordOfAPlay) {
    // The capture has to exist before the calls whose log lines it should see.
    LogCapture cap;
    PlaybackData pd;
    pd.addShooter(0, -1, -1);
    pd.addRunner(3, 6, 2);
    pd.addRunner(-2, 6, 5);
    pd.moveShooter(-1, -1, 0, 3);
    pd.moveRunner(6, 2, 5, 2);
    pd.moveRunner(6, 5, 5, 5);
    pd.addRunner(4, 6, 1);
    pd.moveShooter(0, 3, 1, 3);
    // The two shooter moves cut the record into five parts: the set-up, a move, the actions after
    // it, the second move and an empty end.
    EXPECT_EQ(pd.turnData,
              "2 0 -1 -1,11 3 6 2,11 -2 6 5,|1 -1 -1 0 3|12 6 2 5 2,12 6 5 5 5,11 4 6 1,|1 0 3 1 3|");
    EXPECT_TRUE(cap.contains("MoveShooter -1 -1 0 3"));
    EXPECT_TRUE(cap.contains("MoveShooter 0 3 1 3"));
}

TEST(PlaybackRecording, EachActionAppendsItsText) {
    struct Case {
        const char* name;
        void (*record)(PlaybackData&);
        const char* text;
    };
    // The lambdas capture nothing, so they convert to the plain function pointers of the table.
    const Case cases[] = {
        {"shooter move", [](PlaybackData& p) { p.moveShooter(1, 4, 0, 4); }, "|1 1 4 0 4|"},
        {"bomb", [](PlaybackData& p) { p.doBombard(); }, "3,"},
        {"instant shooter", [](PlaybackData& p) { p.doInstantShooter(5); }, "4 5,"},
        {"remove runner", [](PlaybackData& p) { p.removeRunner(0, 6); }, "13 0 6,"},
        {"boundary", [](PlaybackData& p) { p.nextTurn(); }, "|"},
        {"extreme values", [](PlaybackData& p) { p.addRunner(2147483647, 0, 0); }, "11 2147483647 0 0,"},
        {"star", [](PlaybackData& p) { p.addRunner(-3, 6, 0); }, "11 -3 6 0,"},
    };
    for (const auto& c : cases) {
        PlaybackData pd;
        // Starting from existing text shows that an action appends to the record and does not
        // replace it.
        pd.turnData = "2 0 -1 -1,";
        c.record(pd);
        EXPECT_EQ(pd.turnData, std::string("2 0 -1 -1,") + c.text) << c.name;
    }
}

TEST(PlaybackRecording, ResetStartsAFreshRecord) {
    PlaybackData pd;
    pd.addShooter(0, -1, -1);
    pd.moveShooter(-1, -1, 0, 0);
    pd.onReset();
    EXPECT_TRUE(pd.turnData.empty());
    pd.addShooter(1, 0, 2);
    EXPECT_EQ(pd.turnData, "2 1 0 2,");
}

TEST(PlaybackParsing, SplitsIntoSegmentsAndActions) {
    LogCapture cap;
    PlaybackData pd;
    pd.turnData = "2 0 -1 -1,11 3 6 2,|1 -1 -1 0 3|12 6 2 5 2,";
    EXPECT_TRUE(pd.process());
    // The comma before a bar, or at the end of the record, closes an action and adds no empty one.
    EXPECT_EQ(pd.step, (Steps{{{2, 0, -1, -1}, {11, 3, 6, 2}}, {{1, -1, -1, 0, 3}}, {{12, 6, 2, 5, 2}}}));
    EXPECT_TRUE(cap.contains("Playback has 3 items"));
}

TEST(PlaybackParsing, RecordEndingWithAMoveHasAnEmptyLastSegment) {
    PlaybackData pd;
    pd.turnData = "2 0 -1 -1,|1 -1 -1 0 3|";
    EXPECT_TRUE(pd.process());
    // The closing bar of a move opens one more segment even when nothing follows, so two written
    // segments parse as three.
    EXPECT_EQ(pd.step, (Steps{{{2, 0, -1, -1}}, {{1, -1, -1, 0, 3}}, {}}));
}

TEST(PlaybackParsing, EmptyPartsAndSegmentsAreKeptOrSkippedAsWritten) {
    PlaybackData pd;
    pd.turnData = ",,3,,||4 -2147483648,";
    EXPECT_TRUE(pd.process());
    // Empty actions are dropped but empty segments stay: ",,3,," becomes the single action 3, the
    // gap between the two bars becomes an empty segment, and the last one holds the lowest 32-bit
    // integer.
    EXPECT_EQ(pd.step, (Steps{{{3}}, {}, {{4, -2147483648}}}));
}

TEST(PlaybackParsing, ReadsBackWhatWasRecorded) {
    PlaybackData pd;
    pd.addShooter(0, -1, -1);
    pd.addRunner(-2, 6, 5);
    pd.moveShooter(-1, -1, 0, 3);
    pd.doBombard();
    pd.doInstantShooter(3);
    pd.removeRunner(2, 2);
    pd.moveShooter(0, 3, 0, 4);
    ASSERT_TRUE(pd.process());
    EXPECT_EQ(pd.step, (Steps{{{2, 0, -1, -1}, {11, -2, 6, 5}},
                              {{1, -1, -1, 0, 3}},
                              {{3}, {4, 3}, {13, 2, 2}},
                              {{1, 0, 3, 0, 4}},
                              {}}));
    // Recording behind a parsed record leaves the parsed steps alone.
    pd.addRunner(5, 6, 0);
    // step is a snapshot made by process(), so text appended later changes nothing until the
    // record is parsed again.
    EXPECT_EQ(pd.step.size(), 5u);
}

// Numbers are decimal 32-bit integers separated by exactly one space; anything else rejects the record.
TEST(PlaybackParsing, MalformedRecordKeepsNothing) {
    struct Case {
        const char* record;
        const char* logLine;
    };
    // The cases include the values one past each end of the 32-bit range, doubled, leading and
    // trailing spaces, a plus sign, a lone minus and a fraction. Segments are counted from 0, and
    // in the later cases the good segments before the bad one are discarded too.
    const Case cases[] = {
        {"2 0 -1 -1,11 a 6 2,", "Playback record is malformed at segment 0: '11 a 6 2'"},
        {"1 2x,", "Playback record is malformed at segment 0: '1 2x'"},
        {"11 2147483648 6 2,", "Playback record is malformed at segment 0: '11 2147483648 6 2'"},
        {"11 -2147483649 6 2,", "Playback record is malformed at segment 0: '11 -2147483649 6 2'"},
        {"2  0 -1 -1,", "Playback record is malformed at segment 0: '2  0 -1 -1'"},
        {"2 0 -1 -1 ,", "Playback record is malformed at segment 0: '2 0 -1 -1 '"},
        {" 3,", "Playback record is malformed at segment 0: ' 3'"},
        {"+3,", "Playback record is malformed at segment 0: '+3'"},
        {"4 -,", "Playback record is malformed at segment 0: '4 -'"},
        {"3\n", "Playback record is malformed at segment 0: '3\n'"},
        {"2 0 -1 -1,|1 -1 -1 0 3|12 6 2 5 x,", "Playback record is malformed at segment 2: '12 6 2 5 x'"},
        {"3,|1 0 0 1.5 0|", "Playback record is malformed at segment 1: '1 0 0 1.5 0'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        LogCapture cap;
        PlaybackData pd;
        // The stale step makes the emptiness check below meaningful: a failed parse has to clear
        // earlier results, not merely add none.
        pd.step = {{{3}}};  // left over from an earlier parse
        pd.turnData = c.record;
        EXPECT_FALSE(pd.process());
        EXPECT_TRUE(pd.step.empty());
        EXPECT_TRUE(cap.contains(c.logLine)) << (cap.lines().empty() ? "" : cap.lines().back());
        EXPECT_FALSE(cap.containsPrefix("Playback has"));
    }
}

TEST(PlaybackParsing, LongBadPartIsShortenedInTheLog) {
    LogCapture cap;
    PlaybackData pd;
    // With no comma or bar, the 500 characters form one bad action. The log keeps the first 64 and
    // marks the cut with three dots.
    pd.turnData = std::string(500, 'z');
    EXPECT_FALSE(pd.process());
    EXPECT_TRUE(cap.contains("Playback record is malformed at segment 0: '" + std::string(64, 'z') + "...'"));
}

TEST(PlaybackData, RecordGivenByTheSceneIsParsedOnCreation) {
    Scene scene;
    Node& board = scene.createNode("Board");
    auto& given = board.add<PlaybackData>();
    given.turnData = "2 0 -1 -1,|1 -1 -1 0 3|";
    auto& blank = scene.createNode("Other").add<PlaybackData>();
    auto& broken = scene.createNode("Broken").add<PlaybackData>();
    // The records are set after the components are added but before the scene starts, which is
    // when they are parsed.
    broken.turnData = "2 0 q,";
    LogCapture cap;
    scene.start();
    EXPECT_EQ(given.step, (Steps{{{2, 0, -1, -1}}, {{1, -1, -1, 0, 3}}, {}}));
    EXPECT_TRUE(blank.step.empty());
    EXPECT_TRUE(broken.step.empty());
    // Just one of the three components logs a successful parse of three segments; the broken one
    // logs its error instead.
    EXPECT_EQ(cap.count("Playback has 3 items"), 1u);
    EXPECT_TRUE(cap.contains("Playback record is malformed at segment 0: '2 0 q'"));
}

}  // namespace
}  // namespace mv
