// The app started over a data directory on a hostile disk (a real read-only mount, a real full tmpfs):
// the stored game is resumed, never moved aside, and the player is told that progress is not saved.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

std::vector<std::string> play(const std::string& dir, int turns) {
    return {"--headless",          "--autoplay",  "--seed", "4",          "--max-turns",
            std::to_string(turns), "--play-time", "2",      "--data-dir", dir};
}

bool anythingMovedAside(const std::string& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".corrupt") != std::string::npos) return true;
    return false;
}

// Level and turn of the board a run of no turns starts over `dir`.
std::pair<int, int> startedBoard(const std::string& dir, const std::string& scratch) {
    const AppRun r = runApp(play(dir, 0), scratch);
    const auto s = summaryOf(r);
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
    auto mounted = Mount::readOnlyView(data, view);
    SKIP_WITHOUT_MOUNT(mounted);
    const std::string before = readFile(data + "/prefs.sqlite");

    EXPECT_EQ(startedBoard(view, scratch), std::pair(saved["level"].get<int>(), saved["turn"].get<int>()));
    const AppRun played = runApp(play(view, 10), scratch);
    EXPECT_EQ(played.exitCode, 0) << played.err;
    EXPECT_NE(played.err.find("progress will not be saved"), std::string::npos) << played.err;
    EXPECT_EQ(readFile(data + "/prefs.sqlite"), before);
    EXPECT_FALSE(anythingMovedAside(data));
}

TEST(HostileDisk, FullDiskAtStartResumesTheGameAndKeepsItsSave) {
    ASSERT_TRUE(fs::exists(mv::testing::APP));
    TempDir tmp;
    const std::string disk = tmp.path() + "/disk", scratch = tmp.path();
    auto mounted = Mount::tmpfs(disk, 1 << 20);
    SKIP_WITHOUT_MOUNT(mounted);
    const AppRun first = runApp(play(disk, 25), scratch);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const auto saved = summaryOf(first);
    const std::pair board(saved["level"].get<int>(), saved["turn"].get<int>());
    ASSERT_GT(fillDisk(disk + "/filler"), 0u);

    EXPECT_EQ(startedBoard(disk, scratch), board);
    const AppRun played = runApp(play(disk, 10), scratch);
    EXPECT_EQ(played.exitCode, 0) << played.err;
    EXPECT_NE(played.err.find("progress cannot be saved right now"), std::string::npos) << played.err;
    EXPECT_FALSE(anythingMovedAside(disk));

    fs::remove(disk + "/filler");
    EXPECT_EQ(startedBoard(disk, scratch), board) << "the good save was lost";
    const AppRun again = runApp(play(disk, 10), scratch);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.err.find("cannot be saved"), std::string::npos) << again.err;
}

}  // namespace
