/*
 * Turns board points and level rows into short texts for the saved game and back again. The
 * encoders fill a caller's string, clearing it first, and the versions that return a string wrap
 * them. Decoding cuts the text into pieces and checks them in turn; the first bad one logs the key
 * and gives an empty list, so damaged data does not come back half filled. Stored doubles are
 * checked as strictly but report absence through an empty optional.
 */
#include "save/saved_game_format.h"

#include <fast_float/fast_float.h>
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/log.h"

namespace mv {

namespace {
// Side of the ground: a stored coordinate must be a digit from '0' to '6'.
constexpr int GROUND = 7;

// Succeeds only when the whole text is one number: "12x", "+5" and a value past 32 bits give
// nothing, while "-2" is fine.
std::optional<int32_t> parseInt(std::string_view s) {
    if (s.empty()) return std::nullopt;
    int32_t v = 0;
    const char* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, v);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return v;
}

// A value a level row may hold: a runner's base value or a pickup; a fixed row also 0 for a free column.
bool isRowValue(int32_t v, bool fixed) {
    return v >= 1 || (fixed && v == 0) || v == LevelDesign::VALUE_KEY || v == LevelDesign::VALUE_STAR ||
           v == LevelDesign::VALUE_GIFT;
}

// Two separators in a row, or one at the end, yield an empty part: "3,,2" cut at commas gives "3",
// "" and "2". The parts point into the text passed in, which must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return parts;
}
}  // namespace

// Writes one character per coordinate without a range check, so row and column must be 0 to 6 or
// decodePoints rejects the list. The points (6, 3) and (5, 3) give "6353".
void encodePointsInto(std::string& out, std::span<const GridPos> points) {
    out.clear();
    for (const GridPos& p : points) {
        out += static_cast<char>('0' + p.row);
        out += static_cast<char>('0' + p.col);
    }
}

std::string encodePoints(std::span<const GridPos> points) {
    std::string out;
    out.reserve(points.size() * 2);
    encodePointsInto(out, points);
    return out;
}

std::vector<GridPos> decodePoints(std::string_view text, const std::string& key) {
    std::vector<GridPos> points;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const char r = text[i];
        const char c = text[i + 1];
        if (r < '0' || r >= '0' + GROUND || c < '0' || c >= '0' + GROUND) {
            logWarn("Stored value of {} is malformed ('{}'): treated as absent", key, text);
            return {};
        }
        points.push_back({r - '0', c - '0'});
    }
    return points;
}

void encodeRowsInto(std::string& out, const std::vector<StepData>& rows) {
    out.clear();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) out += ' ';
        const StepData& row = rows[i];
        const PooledVector<int32_t>& values = row.hasFixPosition ? row.fixPositionData : row.data;
        // The marker joins the first value without a separator: a fixed row whose first column is
        // free starts "0000|", and decodeRows strips just three of those zeros.
        if (row.hasFixPosition) out += "000";
        for (size_t j = 0; j < values.size(); ++j) {
            if (j > 0) out += '|';
            const fmt::format_int digits(values[j]);
            out.append(digits.data(), digits.size());
        }
    }
}

std::string encodeRows(const std::vector<StepData>& rows) {
    std::string out;
    encodeRowsInto(out, rows);
    return out;
}

std::vector<StepData> decodeRows(std::string_view text, const std::string& key) {
    std::vector<StepData> rows;
    // Without this, split would return one empty part and an empty text would read as one row
    // without values.
    if (text.empty()) return rows;
    for (std::string_view token : split(text, ' ')) {
        const bool fixed = token.starts_with("000");
        StepData row = fixed ? StepData::genFixPosition() : StepData();
        const std::string_view body = fixed ? token.substr(3) : token;
        // Nothing (between two spaces, or after the marker): a row without values, or a fixed-position
        // row with every column free.
        if (body.empty()) {
            rows.push_back(std::move(row));
            continue;
        }
        const auto parts = split(body, '|');
        for (size_t i = 0; i < parts.size(); ++i) {
            const std::optional<int32_t> v = parseInt(parts[i]);
            // The bound test guards the indexed write below. A fixed row with fewer values than
            // columns keeps what genFixPosition put in the rest.
            if (!v || !isRowValue(*v, fixed) || (fixed && i >= row.fixPositionData.size())) {
                logWarn("Stored value of {} is malformed at '{}': treated as absent", key, token);
                return {};
            }
            if (fixed)
                row.fixPositionData[i] = *v;
            else
                row.data.push_back(*v);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<double> parseStoredNumber(std::string_view text, const std::string& key) {
    if (text.empty()) {
        logWarn("Stored value of {} is empty: treated as absent", key);
        return std::nullopt;
    }
    double v = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = fast_float::from_chars(text.data(), end, v);
    // The parser accepts "inf" and "nan" as numbers, hence the finite test.
    if (ec != std::errc() || ptr != end || !std::isfinite(v)) {
        logWarn("Stored value of {} is malformed ('{}'): treated as absent", key, text);
        return std::nullopt;
    }
    return v;
}

}  // namespace mv
