// The level tool's arguments (`mergevolley level L --play P`): any pair of 32-bit numbers prints a level
// or refuses, in bounded time.
#include <cstdint>
#include <cstring>
#include <sstream>

#include "fuzz_support.h"
#include "level/level_report.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mv::fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int32_t args[2] = {1, 2};
    std::memcpy(args, data, size < sizeof args ? size : sizeof args);
    std::ostringstream out;
    mv::printLevel(out, args[0], args[1]);
    return 0;
}
