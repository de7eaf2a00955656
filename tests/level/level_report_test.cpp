/*
 * Checks the text form of a level script against known lines. The report helper prints a level
 * into a string and splits it, so element 0 is the header and element n is the row labelled n; 44
 * lines therefore mean 43 rows. The later tests also call formatMultiplier and levelRowLine
 * directly, to pin number text and single rows without a whole script.
 */
#include "level/level_report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace mv {
namespace {

std::vector<std::string> report(int level, int play) {
    std::ostringstream out;
    printLevel(out, level, play);
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Splitting with getline drops the terminators, so a missing final newline would not show in
    // the returned lines and has to be checked on the raw text.
    EXPECT_EQ(out.str().back(), '\n');
    return lines;
}

TEST(LevelReport, TutorialLevel) {
    const auto lines = report(1, 1);
    ASSERT_EQ(lines.size(), 44u);
    EXPECT_EQ(lines[0], "level 1 play 1 multiplier 1");
    EXPECT_EQ(lines[1], "1: 1");
    EXPECT_EQ(lines[2], "2: 1 -2");
    EXPECT_EQ(lines[14], "14: 2 -3");
    EXPECT_EQ(lines[33], "33: 10 -2 2 3 bomb");
    EXPECT_EQ(lines[43], "43: 40 -2");
    // Starts after the header. Row 33 is the one row of this level that may suggest a bomb.
    for (size_t i = 1; i < lines.size(); ++i) {
        if (i != 33) {
            EXPECT_EQ(lines[i].find("bomb"), std::string::npos) << lines[i];
        }
    }
}

TEST(LevelReport, LaterRunLevel) {
    const auto lines = report(6, 2);
    ASSERT_EQ(lines.size(), 40u);
    EXPECT_EQ(lines[0], "level 6 play 2 multiplier 26.496");
    EXPECT_EQ(lines[5], "5: 1 2 -2");
    EXPECT_EQ(lines[7], "7: 5 -2");
    EXPECT_EQ(lines[28], "28: 1 4 5");
    EXPECT_EQ(lines[39], "39: 32 -2");
}

TEST(LevelReport, MultiplierIsShortestExactFloat) {
    EXPECT_EQ(formatMultiplier(2.1f), "2.1");
    EXPECT_EQ(formatMultiplier(1.0f), "1");
    // Shortest text that still reads back as the same float, whatever the digits.
    for (int lvl : {3, 5, 10, 20, 47}) {
        // The comparison below is exact on purpose: a text rounded too short would read back as a
        // neighbouring float.
        const float x = LevelDesign::getXByLevel(lvl, 1);
        const std::string text = formatMultiplier(x);
        EXPECT_EQ(std::stof(text), x) << text;
        EXPECT_LE(text.size(), 13u) << text;
    }
    EXPECT_EQ(report(0, 1)[0], "level 0 play 1 multiplier 1");
    EXPECT_EQ(report(300, 1)[0], "level 300 play 1 multiplier inf");
}

TEST(LevelReport, RowLines) {
    EXPECT_EQ(levelRowLine(3, StepData::genData(3).d(2).d(-2)), "3: 3 2 -2");
    EXPECT_EQ(levelRowLine(9, StepData::genData(4).setSuggestBomb(true)), "9: 4 bomb");
    // A fixed row prints a number for each of the seven columns, with 0 where f() set nothing.
    EXPECT_EQ(levelRowLine(12, StepData::genFixPosition().f(0, 3).f(6, -3)), "12: fixed 3 0 0 0 0 0 -3");
    EXPECT_EQ(levelRowLine(1, StepData::genFixPosition().setSuggestBomb(true)),
              "1: fixed 0 0 0 0 0 0 0 bomb");
    EXPECT_EQ(levelRowLine(5, StepData{}), "5:");
}

}  // namespace
}  // namespace mv
