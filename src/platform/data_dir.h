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

}  // namespace mv
