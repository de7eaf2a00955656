#pragma once
// The text forms of the saved game: point lists ("635342": row and column digits, two by two) and
// level rows ("3|2|-2 0000|0|0|7|0|0|0 10"). Reading is strict: a value that does not parse is
// treated as absent and logged with the key it came from, never half-used.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "level/level_design.h"
#include "platform/math.h"

namespace mv {

std::string encodePoints(std::span<const GridPos> points);
// The same texts written into `out`, whose room is kept from one save to the next.
void encodePointsInto(std::string& out, std::span<const GridPos> points);
void encodeRowsInto(std::string& out, const std::vector<StepData>& rows);
// Points outside the 7 x 7 ground make the whole list absent (empty); a trailing odd character is
// ignored, as the format always did.
std::vector<GridPos> decodePoints(std::string_view text, const std::string& key);

std::string encodeRows(const std::vector<StepData>& rows);
// A token that is not "|"-separated integers, or holds a value that is no piece (0 is allowed in a
// fixed-position row, as a free column), drops the whole list (empty), with a log line. An empty token
// is a row without values.
std::vector<StepData> decodeRows(std::string_view text, const std::string& key);

// A stored double text ("12", "-2", "0"); absent (and logged) when it does not parse or is not finite.
std::optional<double> parseStoredNumber(std::string_view text, const std::string& key);

}  // namespace mv
