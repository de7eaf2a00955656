// Two games on one data directory: the second is turned away with a message naming the directory, or,
// with --no-save, resumes the stored game and writes nothing.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/data_dir.h"
#include "platform/sqlite_preferences.h"
#include "support/app_runs.h"
#include "support/temp_dir.h"

// Runs the built game as a child process on one data directory and compares the store file's
// contents before and after. The order of steps matters: a first run creates the store, this
// process then takes the directory's lock, further runs meet the lock with and without --no-save,
// and a last run follows its release. The arguments of every run come from play(), with one seed
// throughout.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using mv::DataDirLock;

using mv::testing::AppRun;
using mv::testing::readFile;
using mv::testing::runApp;
using mv::testing::summaryOf;

using mv::testing::TempDir;

std::vector<std::string> play(const std::string& dir, int turns, bool noSave = false) {
    std::vector<std::string> a{"--headless",          "--autoplay",  "--seed", "3",          "--max-turns",
                               std::to_string(turns), "--play-time", "2",      "--data-dir", dir};
    if (noSave) a.push_back("--no-save");
    return a;
}

TEST(DataDirLock, ASecondGameIsTurnedAwayOrPlaysWithoutSaving) {
    ASSERT_TRUE(fs::exists(mv::testing::APP)) << mv::testing::APP << " is not built";
    TempDir scratch, data;
    const AppRun first = runApp(play(data.path(), 30), scratch.path());
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const std::string store = mv::prefsPathIn(data.path());
    const auto saved = summaryOf(first);
    ASSERT_TRUE(saved.is_object());

    // The running game, here: this process holding the directory.
    DataDirLock running;
    std::string holder;
    ASSERT_EQ(DataDirLock::acquire(data.path(), running, holder), DataDirLock::Result::Locked);
    // Taken after the first run has ended, this is the reference for every later comparison of the
    // store.
    const std::string before = readFile(store);

    const AppRun turnedAway = runApp(play(data.path(), 20), scratch.path());
    // A code of its own, distinct from the 2 of a bad command line.
    EXPECT_EQ(turnedAway.exitCode, 3);
    EXPECT_NE(turnedAway.err.find(data.path()), std::string::npos) << turnedAway.err;
    EXPECT_NE(turnedAway.err.find("--no-save"), std::string::npos) << turnedAway.err;
    EXPECT_EQ(readFile(store), before);

    // A run of zero turns reports the state it loaded, so its level and turn can be set against
    // those the first run ended with. The 20 turns of the next run then show that real play leaves
    // the store alone too.
    const AppRun zero = runApp(play(data.path(), 0, true), scratch.path());
    ASSERT_EQ(zero.exitCode, 0) << zero.err;
    const auto resumed = summaryOf(zero);
    ASSERT_TRUE(resumed.is_object()) << zero.out;
    EXPECT_EQ(resumed["level"], saved["level"]);
    EXPECT_EQ(resumed["turn"], saved["turn"]);
    const AppRun guest = runApp(play(data.path(), 20, true), scratch.path());
    ASSERT_EQ(guest.exitCode, 0) << guest.err;
    EXPECT_EQ(readFile(store), before) << "a game without saving wrote the store";

    // Once the first game has gone, the next one saves again.
    running = DataDirLock();
    // Assigning an empty lock over the held one gave the directory up, so this run needs no
    // --no-save.
    const AppRun next = runApp(play(data.path(), 20), scratch.path());
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_NE(readFile(store), before) << "the game after the first one saved nothing";
}

}  // namespace
