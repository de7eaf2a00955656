// The text forms kept in the saved game: point lists, level rows and numbers. Whatever the text, the
// readers return a value the game can use or nothing, and what they return writes back to text that
// reads as the same value.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "save/saved_game_format.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mv::fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto points = mv::decodePoints(text, "bossPath");
    for (const auto& p : points)
        if (p.row < 0 || p.row >= 7 || p.col < 0 || p.col >= 7) std::abort();
    const std::string pointText = mv::encodePoints(points);
    if (mv::encodePoints(mv::decodePoints(pointText, "bossPath")) != pointText) std::abort();

    const auto rows = mv::decodeRows(text, "levelData");
    const std::string rowText = mv::encodeRows(rows);
    if (mv::encodeRows(mv::decodeRows(rowText, "levelData")) != rowText) std::abort();

    if (const auto n = mv::parseStoredNumber(text, "runner00"); n && !(*n - *n == 0)) std::abort();  // finite
    return 0;
}
