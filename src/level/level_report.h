#pragma once
// The designer's view of a level: its multiplier and its rows, one line each.
#include <ostream>
#include <string>

#include "level/level_design.h"

namespace mv {

// "level L play P multiplier X", then one line per row: "N: v1 v2 ..." (N from 1, raw values, so a key
// is -2), with " bomb" appended when the row suggests the bomb; a fixed-position row reads
// "N: fixed c0 ... c6".
void printLevel(std::ostream& out, int level, int playCount);

// One row line as printLevel writes it, without the newline.
std::string levelRowLine(int number, const StepData& row);

// The shortest text that reads back as the same float ("26.496", "1").
std::string formatMultiplier(float x);

}  // namespace mv
