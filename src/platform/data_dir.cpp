#include "platform/data_dir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/log.h"

namespace mv {

namespace fs = std::filesystem;

namespace {
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}
}  // namespace

std::string resolveDataDir(const std::string& flagValue) {
    if (!flagValue.empty()) return flagValue;
    if (std::string dir = env("MERGEVOLLEY_DATA_DIR"); !dir.empty()) return dir;
    if (std::string xdg = env("XDG_DATA_HOME"); !xdg.empty() && fs::path(xdg).is_absolute())
        return (fs::path(xdg) / "mergevolley").string();
    if (std::string home = env("HOME"); !home.empty())
        return (fs::path(home) / ".local" / "share" / "mergevolley").string();
    return "./mergevolley-data";
}

bool ensureDir(const std::string& dir) {
    if (dir.empty()) {
        logWarn("Data directory is empty");
        return false;
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        logWarn("Data directory {} cannot be created: {}", dir, ec.message());
        return false;
    }
    // Not every library reports a file standing where the directory should be.
    if (!fs::is_directory(dir, ec)) {
        logWarn("Data directory {} is not a directory", dir);
        return false;
    }
    return true;
}

std::string prefsPathIn(const std::string& dataDir) {
    return (fs::path(dataDir) / PREFS_FILE_NAME).string();
}

}  // namespace mv
