// The store file as it lies on disk: any bytes are either read as a store or moved aside, and the game
// starts and plays over whatever was read.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "platform/sqlite_preferences.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mv::fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& dir = mv::fuzz::scratchDir("store");
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) fs::remove_all(e.path(), ec);
    const std::string path = dir + "/prefs.sqlite";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::shared_ptr<mv::Preferences> store = mv::SqlitePreferences::open(path);
    mv::fuzz::playStoredGame(store, 60);
    return 0;
}
