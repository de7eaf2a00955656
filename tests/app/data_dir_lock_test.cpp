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

extern char** environ;

namespace {

namespace fs = std::filesystem;
using mv::DataDirLock;

const std::string APP = std::string(MV_BINARY_DIR) + "/mergevolley";

class TempDir {
  public:
    TempDir() {
        std::string tmpl = "/tmp/mv-lock-test-XXXXXX";
        if (mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct AppRun {
    int exitCode = -1;
    std::string out, err;
};

// Runs the app to its end with `args`.
AppRun runApp(const std::vector<std::string>& args, const std::string& scratch) {
    std::vector<char*> argv{const_cast<char*>(APP.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string outPath = scratch + "/out.txt", errPath = scratch + "/err.txt";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    AppRun r;
    if (posix_spawn(&pid, APP.c_str(), &fa, nullptr, argv.data(), environ) == 0) {
        int st = 0;
        waitpid(pid, &st, 0);
        r.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    return r;
}

std::vector<std::string> play(const std::string& dir, int turns, bool noSave = false) {
    std::vector<std::string> a{"--headless",          "--autoplay",  "--seed", "3",          "--max-turns",
                               std::to_string(turns), "--play-time", "2",      "--data-dir", dir};
    if (noSave) a.push_back("--no-save");
    return a;
}

nlohmann::json summaryOf(const AppRun& r) {
    const auto end = r.out.find_last_not_of('\n');
    const auto start = r.out.rfind('\n', end);
    return nlohmann::json::parse(r.out.substr(start == std::string::npos ? 0 : start + 1), nullptr, false);
}

TEST(DataDirLock, OneHolderAtATimeAndFreedWithItsHolder) {
    TempDir dir;
    DataDirLock first, second;
    std::string holder;
    ASSERT_EQ(DataDirLock::acquire(dir.path(), first, holder), DataDirLock::Result::Locked);
    EXPECT_EQ(DataDirLock::acquire(dir.path(), second, holder), DataDirLock::Result::Held);
    EXPECT_EQ(holder, "process " + std::to_string(getpid()));
    EXPECT_FALSE(second.held());
    first = DataDirLock();
    EXPECT_EQ(DataDirLock::acquire(dir.path(), second, holder), DataDirLock::Result::Locked);
}

TEST(DataDirLock, ASecondGameIsTurnedAwayOrPlaysWithoutSaving) {
    ASSERT_TRUE(fs::exists(APP)) << APP << " is not built";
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
    const std::string before = readFile(store);

    const AppRun turnedAway = runApp(play(data.path(), 20), scratch.path());
    EXPECT_EQ(turnedAway.exitCode, 3);
    EXPECT_NE(turnedAway.err.find(data.path()), std::string::npos) << turnedAway.err;
    EXPECT_NE(turnedAway.err.find("--no-save"), std::string::npos) << turnedAway.err;
    EXPECT_EQ(readFile(store), before);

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
    const AppRun next = runApp(play(data.path(), 20), scratch.path());
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_NE(readFile(store), before) << "the game after the first one saved nothing";
}

}  // namespace
