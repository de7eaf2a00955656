#pragma once
// Where the game keeps its files (the preferences store, event logs, the local database).
#include <string>

namespace mv {

// The store's file name inside the data directory; never taken from outside.
inline constexpr const char* PREFS_FILE_NAME = "prefs.sqlite";

// The data directory: `flagValue` when not empty, else $MERGEVOLLEY_DATA_DIR, else
// $XDG_DATA_HOME/mergevolley, else $HOME/.local/share/mergevolley, else ./mergevolley-data. Empty variables
// count as unset, and a relative $XDG_DATA_HOME is ignored, as the XDG rules ask.
std::string resolveDataDir(const std::string& flagValue);

// Creates the directory and its parents; true when it exists as a directory afterwards. Logs why not.
bool ensureDir(const std::string& dir);

// The preferences store's path inside `dataDir`.
std::string prefsPathIn(const std::string& dataDir);

// The lock file that keeps a second game away from a data directory while one plays in it.
inline constexpr const char* LOCK_FILE_NAME = "mergevolley.lock";

// An advisory lock on a data directory (flock on its lock file), held while this lives. The kernel drops
// it when the process ends however it ends, so a killed game never leaves its directory locked.
class DataDirLock {
  public:
    enum class Result {
        Locked,  // this process holds the directory
        Held,    // another process holds it
        NoLock,  // no lock file can be made (a read-only directory): nobody can write there anyway
    };
    // Tries once, without waiting. On Held, `holder` says who (the pid the holder wrote), when known.
    static Result acquire(const std::string& dataDir, DataDirLock& lock, std::string& holder);

    DataDirLock() = default;
    ~DataDirLock();
    DataDirLock(DataDirLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    DataDirLock& operator=(DataDirLock&& other) noexcept;
    DataDirLock(const DataDirLock&) = delete;
    DataDirLock& operator=(const DataDirLock&) = delete;

    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace mv
