// The app started over a data directory on a hostile disk (a real read-only mount, a real full tmpfs):
// the stored game is resumed, never moved aside, and the player is told that progress is not saved.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sqlite_preferences.h"
#include "support/app_runs.h"
#include "support/mounts.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using mv::testing::AppRun;
using mv::testing::fillDisk;
using mv::testing::Mount;
using mv::testing::readFile;
using mv::testing::runApp;
using mv::testing::summaryOf;

using mv::testing::TempDir;

// The arguments differ between runs only in the turn count and the folder; the seed stays 4. With
// `turns` 0 the app starts over the folder and reports its board without playing on.
std::vector<std::string> play(const std::string& dir, int turns) {
    return {"--headless",          "--autoplay",  "--seed", "4",          "--max-turns",
            std::to_string(turns), "--play-time", "2",      "--data-dir", dir};
}

// Looks only at the direct entries of `dir`, which must exist because the iterator throws
// otherwise. The match is anywhere in the name, so a suffix after ".corrupt" still counts.
bool anythingMovedAside(const std::string& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".corrupt") != std::string::npos) return true;
    return false;
}

// Level and turn of the board a run of no turns starts over `dir`.
std::pair<int, int> startedBoard(const std::string& dir, const std::string& scratch) {
    const AppRun r = runApp(play(dir, 0), scratch);
    const auto s = summaryOf(r);
    // A failed run or an unreadable summary gives (-1, -1), so the caller's comparison with the
    // saved board fails instead of the JSON access.
    if (r.exitCode != 0 || !s.is_object()) return {-1, -1};
    return {s["level"].get<int>(), s["turn"].get<int>()};
}

TEST(HostileDisk, ReadOnlyDataDirectoryResumesTheGameAndPlaysWithoutSaving) {
    ASSERT_TRUE(fs::exists(mv::testing::APP));
    TempDir tmp;
    const std::string data = tmp.path() + "/data", scratch = tmp.path();
    fs::create_directory(data);
    const AppRun first = runApp(play(data, 25), scratch);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const auto saved = summaryOf(first);
    const std::string view = tmp.path() + "/view";
    // `view` shows the same files read-only while `data` stays the ordinary path, so the checks
    // below read through `data`. Being declared after `tmp`, the mount is destroyed before the
    // temporary folder.
    auto mounted = Mount::readOnlyView(data, view);
    SKIP_WITHOUT_MOUNT(mounted);
    const std::string before = readFile(data + "/prefs.sqlite");

    EXPECT_EQ(startedBoard(view, scratch), std::pair(saved["level"].get<int>(), saved["turn"].get<int>()));
    const AppRun played = runApp(play(view, 10), scratch);
    EXPECT_EQ(played.exitCode, 0) << played.err;
    EXPECT_NE(played.err.find("progress will not be saved"), std::string::npos) << played.err;
    // Byte for byte: neither the start of no turns nor the ten turns played may have touched the
    // store.
    EXPECT_EQ(readFile(data + "/prefs.sqlite"), before);
    EXPECT_FALSE(anythingMovedAside(data));
}

// A game killed while it plays leaves its last saves in the store's log. With the log's index gone too
// and the folder read-only, nothing can rebuild the index beside the store, yet the game resumes there.
TEST(HostileDisk, ReadOnlyDataDirectoryResumesTheLogOfAKilledGameWithoutItsIndex) {
    ASSERT_TRUE(fs::exists(mv::testing::APP));
    TempDir tmp;
    const std::string data = tmp.path() + "/data", scratch = tmp.path();
    fs::create_directory(data);
    const std::string store = data + "/prefs.sqlite";
    const pid_t pid = mv::testing::startApp(play(data, 1000000));
    ASSERT_GT(pid, 0);
    // Killed once a few turns of a later game are saved.
    std::pair<int, int> saved{-1, -1};
    // Polls for at least 20 s (2000 waits of 10 ms) and stops early once turn 3 or later is seen.
    for (int i = 0; i < 2000 && saved.second < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!fs::exists(store)) continue;
        auto p = mv::SqlitePreferences::open(store, mv::SqlitePreferences::Access::ReadOnly);
        if (p->getInt("hasData", 0) == 1) saved = {p->getInt("level", -1), p->getInt("turn", -1)};
    }
    // SIGKILL cannot be caught, so the app gets no chance to close the store, which would let
    // SQLite fold the log into the main file.
    kill(pid, SIGKILL);
    // Reaped before any assertion, so a failure below leaves no game running and nothing writes to
    // the store any more.
    waitpid(pid, nullptr, 0);
    ASSERT_GE(saved.second, 3) << "the game saved no turn";
    {
        auto p = mv::SqlitePreferences::open(store, mv::SqlitePreferences::Access::ReadOnly);
        ASSERT_EQ(p->getInt("hasData", 0), 1);
        // Read again because the game may have saved between the last poll and the kill, or
        // between the poll's two reads.
        saved = {p->getInt("level", -1), p->getInt("turn", -1)};
    }
    ASSERT_GT(fs::file_size(store + "-wal"), 0u) << "the kill left no log";
    // `remove` returns false for a missing file, so this also proves that the index was there.
    ASSERT_TRUE(fs::remove(store + "-shm"));
    const std::string view = tmp.path() + "/view";
    auto mounted = Mount::readOnlyView(data, view);
    SKIP_WITHOUT_MOUNT(mounted);
    // Store and log are compared together, since the newest saves are only in the log and moving
    // them into the store would change both.
    const std::string before = readFile(store) + readFile(store + "-wal");

    EXPECT_EQ(startedBoard(view, scratch), saved);
    const AppRun played = runApp(play(view, 10), scratch);
    EXPECT_EQ(played.exitCode, 0) << played.err;
    EXPECT_NE(played.err.find("progress will not be saved"), std::string::npos) << played.err;
    EXPECT_EQ(readFile(store) + readFile(store + "-wal"), before);
    EXPECT_FALSE(anythingMovedAside(data));
}

TEST(HostileDisk, FullDiskAtStartResumesTheGameAndKeepsItsSave) {
    ASSERT_TRUE(fs::exists(mv::testing::APP));
    TempDir tmp;
    const std::string disk = tmp.path() + "/disk", scratch = tmp.path();
    // One MiB, small enough to fill quickly; `scratch` lies outside it and keeps its space.
    auto mounted = Mount::tmpfs(disk, 1 << 20);
    SKIP_WITHOUT_MOUNT(mounted);
    const AppRun first = runApp(play(disk, 25), scratch);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const auto saved = summaryOf(first);
    const std::pair board(saved["level"].get<int>(), saved["turn"].get<int>());
    // Filled only after the first run, so a good save is already there to lose.
    ASSERT_GT(fillDisk(disk + "/filler"), 0u);

    EXPECT_EQ(startedBoard(disk, scratch), board);
    const AppRun played = runApp(play(disk, 10), scratch);
    EXPECT_EQ(played.exitCode, 0) << played.err;
    EXPECT_NE(played.err.find("progress cannot be saved right now"), std::string::npos) << played.err;
    EXPECT_FALSE(anythingMovedAside(disk));

    fs::remove(disk + "/filler");
    // Still the board from before the filler: the ten turns played on the full disk left no trace.
    EXPECT_EQ(startedBoard(disk, scratch), board) << "the good save was lost";
    const AppRun again = runApp(play(disk, 10), scratch);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    // With space free again the same store takes saves, so the warning must be gone.
    EXPECT_EQ(again.err.find("cannot be saved"), std::string::npos) << again.err;
}

}  // namespace
