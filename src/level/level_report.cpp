/*
 * Writes a level as text by asking LevelDesign for its multiplier and raw rows and formatting each
 * row in turn; the raw values are printed unscaled.
 */
#include "level/level_report.h"

#include <vector>

#include <fmt/format.h>

namespace mv {

std::string formatMultiplier(float x) {
    return fmt::format("{}", x);  // the shortest text that reads back as x, in every build
}

// A fixed row prints its zeros too, since position tells the column: a 5 set in column 2 of row 1
// reads "1: fixed 0 0 5 0 0 0 0".
std::string levelRowLine(int number, const StepData& row) {
    std::string line = std::to_string(number) + ":";
    if (row.hasFixPosition) {
        line += " fixed";
        for (int32_t v : row.fixPositionData) line.append(" ").append(std::to_string(v));
    } else {
        for (int32_t v : row.data) line.append(" ").append(std::to_string(v));
    }
    if (row.hasSuggestBomb) line += " bomb";
    return line;
}

void printLevel(std::ostream& out, int level, int playCount) {
    out << "level " << level << " play " << playCount << " multiplier "
        << formatMultiplier(LevelDesign::getXByLevel(level, playCount)) << '\n';
    std::vector<StepData> rows;
    LevelDesign::generateLevel(rows, level, playCount);
    for (size_t i = 0; i < rows.size(); ++i) out << levelRowLine(static_cast<int>(i) + 1, rows[i]) << '\n';
}

}  // namespace mv
