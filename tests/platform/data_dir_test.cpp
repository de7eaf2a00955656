/*
 * Checks how the game's data directory is chosen, created and locked. The choice is tested by
 * setting environment variables that a fixture saves and restores; creation and locking work on
 * real temporary directories that are removed with their owner. The lock tests use two lock
 * objects in one process and then a forked child that is killed while it holds the lock.
 */
#include "platform/data_dir.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/log.h"

namespace {

namespace fs = std::filesystem;

const char* const DIR_VARIABLES[] = {"MERGEVOLLEY_DATA_DIR", "XDG_DATA_HOME", "HOME"};

// Sets the variables the data directory depends on for one test and puts the old values back after.
class DataDirEnv : public ::testing::Test {
  protected:
    // Keeps unset apart from empty, since the cases below treat them as different inputs and the
    // old state must come back exactly. The text is copied because a later setenv may invalidate
    // the pointer from getenv.
    void SetUp() override {
        for (const char* name : DIR_VARIABLES) {
            const char* v = getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) set(name.c_str(), value);
    }
    static void set(const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// An empty flag stands for none given, while the variables are optional so that a row can tell
// unset from set but empty.
struct DirCase {
    const char* name;
    std::string flag;
    std::optional<std::string> dataDir, xdg, home;
    std::string expected;
};

TEST_F(DataDirEnv, ResolvesInOrderOfPrecedence) {
    const std::nullopt_t unset = std::nullopt;
    const DirCase cases[] = {
        {"flag wins", "/opt/flag", "/env", "/xdg", "/home/p", "/opt/flag"},
        {"variable over XDG", "", "/env/dir", "/xdg", "/home/p", "/env/dir"},
        {"empty variable is unset", "", "", "/xdg", "/home/p", "/xdg/mergevolley"},
        {"XDG data home", "", unset, "/xdg", "/home/p", "/xdg/mergevolley"},
        {"relative XDG is ignored", "", unset, "rel/xdg", "/home/p", "/home/p/.local/share/mergevolley"},
        {"empty XDG is unset", "", unset, "", "/home/p", "/home/p/.local/share/mergevolley"},
        {"home", "", unset, unset, "/home/p", "/home/p/.local/share/mergevolley"},
        {"nothing set", "", unset, unset, unset, "./mergevolley-data"},
        {"empty home", "", unset, unset, "", "./mergevolley-data"},
    };
    // Each row sets or clears all three variables, so nothing carries over from the row before.
    // For example, a relative "rel/xdg" is passed over and /home/p gives
    // /home/p/.local/share/mergevolley.
    for (const auto& c : cases) {
        set("MERGEVOLLEY_DATA_DIR", c.dataDir);
        set("XDG_DATA_HOME", c.xdg);
        set("HOME", c.home);
        EXPECT_EQ(mv::resolveDataDir(c.flag), c.expected) << c.name;
    }
}

class TempRoot {
  public:
    // mkdtemp writes the unique name over the X characters in place, so it needs a writable
    // string, and path_ is taken only afterwards.
    TempRoot() {
        std::string tmpl = "/tmp/mv-datadir-test-XXXXXX";
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempRoot() {
        // The error_code overload reports failure without throwing a filesystem_error, which would
        // end the program if it left a destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // A copy would remove the same directory a second time, possibly while the other owner still
    // uses it.
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

TEST(EnsureDir, CreatesMissingParentsAndAcceptsAnExistingDirectory) {
    TempRoot root;
    const std::string dir = root.path() + "/a/b/mergevolley";
    EXPECT_TRUE(mv::ensureDir(dir));
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_TRUE(mv::ensureDir(dir));
    EXPECT_EQ(mv::prefsPathIn(dir), dir + "/prefs.sqlite");
}

TEST(EnsureDir, FailsWithALogLineWhenAFileIsInTheWay) {
    TempRoot root;
    const std::string file = root.path() + "/plain-file";
    std::ofstream(file) << "not a directory";
    // Covers both ways a file can block: as the directory itself and as its parent. Each round has
    // its own capture, so the line found belongs to that path.
    for (const std::string& dir : {file, file + "/sub"}) {
        mv::LogCapture cap;
        EXPECT_FALSE(mv::ensureDir(dir)) << dir;
        EXPECT_TRUE(cap.containsPrefix("Data directory " + dir)) << dir;
    }
    EXPECT_TRUE(fs::is_regular_file(file));
}

using mv::DataDirLock;

TEST(DataDirLock, OneHolderAtATimeAndFreedWithItsHolder) {
    TempRoot dir;
    DataDirLock first, second;
    std::string holder;
    ASSERT_EQ(DataDirLock::acquire(dir.path(), first, holder), DataDirLock::Result::Locked);
    // The lock must refuse a second holder even within one process, and name the holder by its
    // process id.
    EXPECT_EQ(DataDirLock::acquire(dir.path(), second, holder), DataDirLock::Result::Held);
    EXPECT_EQ(holder, "process " + std::to_string(getpid()));
    EXPECT_FALSE(second.held());
    // Assigning an empty lock over the holder releases the directory.
    first = DataDirLock();
    EXPECT_EQ(DataDirLock::acquire(dir.path(), second, holder), DataDirLock::Result::Locked);
}

// A game that is killed never leaves its directory locked.
TEST(DataDirLock, AKilledHolderFreesTheDirectory) {
    TempRoot dir;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child reports through the pipe only after trying the lock, so the parent's blocking read
    // ensures that the lock is held before it tries. The child then waits in pause, still holding
    // it.
    if (pid == 0) {
        DataDirLock lock;
        std::string holder;
        const char ok =
            DataDirLock::acquire(dir.path(), lock, holder) == DataDirLock::Result::Locked ? 'y' : 'n';
        if (write(fds[1], &ok, 1) != 1) _exit(1);
        pause();
        // _exit skips destructors, so the child cannot remove the temporary directory that the
        // parent still uses.
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(fds[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    DataDirLock lock;
    std::string holder;
    EXPECT_EQ(DataDirLock::acquire(dir.path(), lock, holder), DataDirLock::Result::Held);
    EXPECT_EQ(holder, "process " + std::to_string(pid));
    kill(pid, SIGKILL);
    // kill returns before the child has necessarily ended; waiting for it makes sure its lock is
    // gone before the last acquire. SIGKILL runs no cleanup in the child, so the system must free
    // the lock.
    waitpid(pid, nullptr, 0);
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(DataDirLock::acquire(dir.path(), lock, holder), DataDirLock::Result::Locked);
}

}  // namespace
