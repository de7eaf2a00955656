// The saved game as a whole: any set of stored values (types, limits, texts) is loaded by the game at
// start-up, which then plays on: no crash, no undefined behaviour, no endless loop.
#include <cstdint>
#include <memory>
#include <string_view>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mv::fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto prefs = std::make_shared<mv::MemoryPreferences>();
    mv::fuzz::readValues(std::string_view(reinterpret_cast<const char*>(data), size), *prefs);
    mv::fuzz::playStoredGame(prefs, 240);
    return 0;
}
