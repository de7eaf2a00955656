/*
 * Records a game as text in `turnData` and parses that text back into nested integer lists in
 * `step`. The recording methods append actions as space-separated numbers, the action code first,
 * with commas between actions and '|' between segments. process() splits in the same order,
 * segment, action, number, so writers and parser must agree on the separators. Recording leaves
 * `step` untouched until process() runs again.
 */
#include "save/playback_data.h"

#include <charconv>
#include <iterator>
#include <string_view>

#include <fmt/format.h>

#include "platform/log.h"

namespace mv {

namespace {

// Splits `text` at every `sep`, keeping empty pieces.
template <class Fn>
bool forEachPiece(std::string_view text, char sep, Fn&& fn) {
    // The piece after the last separator is visited too, so "a," gives "a" and "", and an empty
    // text gives one empty piece. A false from `fn` stops the walk and becomes the result.
    size_t start = 0;
    while (true) {
        const size_t end = text.find(sep, start);
        const std::string_view piece =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!fn(piece)) return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

bool parseInt(std::string_view text, int32_t& out) {
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [ptr, ec] = std::from_chars(first, last, out);
    // Requiring `ptr == last` rejects trailing characters such as "12x"; a number too large for
    // int32_t fails through `ec`.
    return ec == std::errc{} && ptr == last;
}

}  // namespace

void PlaybackData::awake() {
    if (!turnData.empty()) process();
    // Room for a long game's record: it grows by an action at a time all through play.
}

void PlaybackData::addShooter(int32_t pow, int32_t row, int32_t col) {
    fmt::format_to(std::back_inserter(turnData), "{} {} {} {},", ADD_SHOOTER, pow, row, col);
}

void PlaybackData::addRunner(int32_t value, int32_t row, int32_t col) {
    fmt::format_to(std::back_inserter(turnData), "{} {} {} {},", ADD_RUNNER, value, row, col);
}

// Puts the move in a segment of its own, so it needs no trailing comma. On an empty record this
// writes "|code r c r c|", which parses to three segments, the first and last empty.
void PlaybackData::moveShooter(int32_t fromRow, int32_t fromCol, int32_t toRow, int32_t toCol) {
    logLine("MoveShooter {} {} {} {}", fromRow, fromCol, toRow, toCol);
    nextTurn();
    fmt::format_to(std::back_inserter(turnData), "{} {} {} {} {}", MOVE_SHOOTER, fromRow, fromCol, toRow,
                   toCol);
    nextTurn();
}

void PlaybackData::moveRunner(int32_t fromRow, int32_t fromCol, int32_t toRow, int32_t toCol) {
    fmt::format_to(std::back_inserter(turnData), "{} {} {} {} {},", MOVE_RUNNER, fromRow, fromCol, toRow,
                   toCol);
}

void PlaybackData::removeRunner(int32_t row, int32_t col) {
    fmt::format_to(std::back_inserter(turnData), "{} {} {},", REMOVE_RUNNER, row, col);
}

void PlaybackData::doBombard() {
    fmt::format_to(std::back_inserter(turnData), "{},", BOMBARD);
}

void PlaybackData::doInstantShooter(int32_t pow) {
    fmt::format_to(std::back_inserter(turnData), "{} {},", INSTANTSHOOTER, pow);
}

void PlaybackData::nextTurn() {
    turnData += '|';
}

void PlaybackData::onReset() {
    turnData.clear();
}

bool PlaybackData::process() {
    // Cleared before parsing, so a malformed record leaves `step` empty, not holding an earlier
    // result.
    step.clear();
    std::vector<std::vector<std::vector<int32_t>>> parsed;
    size_t segmentIndex = 0;
    std::string_view badPart;

    const bool ok = forEachPiece(turnData, '|', [&](std::string_view segmentText) {
        auto& segment = parsed.emplace_back();
        const bool segmentOk = forEachPiece(segmentText, ',', [&](std::string_view part) {
            // The comma that ends an action leaves an empty part behind it, which is no error.
            if (part.empty()) return true;
            std::vector<int32_t> action;
            const bool partOk = forEachPiece(part, ' ', [&](std::string_view number) {
                int32_t v = 0;
                if (!parseInt(number, v)) return false;
                action.push_back(v);
                return true;
            });
            if (!partOk) {
                // A view into `turnData`, valid for the log below because nothing changes that
                // string meanwhile.
                badPart = part;
                return false;
            }
            segment.push_back(std::move(action));
            return true;
        });
        if (!segmentOk) return false;
        // Counts only segments parsed in full, so on failure it is the zero-based index of the bad
        // one.
        ++segmentIndex;
        return true;
    });

    if (!ok) {
        // A garbled record can be one huge part; the start is enough to find it.
        constexpr size_t SHOWN = 64;
        const bool cut = badPart.size() > SHOWN;
        logLine("Playback record is malformed at segment {}: '{}{}'", segmentIndex, badPart.substr(0, SHOWN),
                cut ? "..." : "");
        return false;
    }
    step = std::move(parsed);
    logLine("Playback has {} items", step.size());
    return true;
}

}  // namespace mv
