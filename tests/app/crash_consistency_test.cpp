// A playing game killed (SIGKILL) at random moments, a few hundred times over one store: each time the
// store must load as it is (nothing moved aside, nothing complained about), hold the last save the game
// had finished flushing (or the one it was writing, whole), and start a game at exactly the stored board.
//
// The child is this test forked: the real game, bot and store, with one decoration: every flush also
// stores a sequence number, and reports it through a pipe once flush() has returned.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/headless.h"
#include "platform/log.h"
#include "platform/sqlite_preferences.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using mv::Preferences;
using mv::SqlitePreferences;

constexpr int KILLS = 300;
constexpr const char* SEQ_KEY = "crashTest.flushSeq";

using mv::testing::TempDir;

// The game's store, numbering its flushes.
class ReportingStore : public Preferences {
  public:
    ReportingStore(std::unique_ptr<SqlitePreferences> inner, int reportFd)
        : inner_(std::move(inner)), fd_(reportFd), seq_(inner_->getInt(SEQ_KEY, 0)) {}
    int getInt(const std::string& k, int d) const override { return inner_->getInt(k, d); }
    float getFloat(const std::string& k, float d) const override { return inner_->getFloat(k, d); }
    std::string getString(const std::string& k, const std::string& d) const override {
        return inner_->getString(k, d);
    }
    void setInt(const std::string& k, int v) override { inner_->setInt(k, v); }
    void setFloat(const std::string& k, float v) override { inner_->setFloat(k, v); }
    void setString(const std::string& k, const std::string& v) override { inner_->setString(k, v); }
    bool hasKey(const std::string& k) const override { return inner_->hasKey(k); }
    void deleteKey(const std::string& k) override { inner_->deleteKey(k); }
    bool flush() override {
        inner_->setInt(SEQ_KEY, seq_ + 1);
        if (!inner_->flush()) return false;
        ++seq_;
        if (write(fd_, &seq_, sizeof seq_) != static_cast<ssize_t>(sizeof seq_)) _exit(4);
        return true;
    }

  private:
    std::unique_ptr<SqlitePreferences> inner_;
    int fd_;
    int seq_;
};

[[noreturn]] void playUntilKilled(const std::string& path, int reportFd) {
    alarm(60);  // never outlive a parent that failed to kill us
    auto store = std::make_shared<ReportingStore>(SqlitePreferences::open(path), reportFd);
    mv::AutoplayOptions o;
    o.seed = 5;
    o.maxTurns = 1000000;
    o.playTime = 2;
    mv::runAutoplay(o, store);
    _exit(3);
}

TEST(CrashConsistency, KilledAtRandomMomentsTheStoreAlwaysLoadsWithItsLastFlushedSave) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string path = dir.path() + "/prefs.sqlite";
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("kill timing seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // Kill after a random number of flushes (none: during the start-up), at a random moment of the
    // next flush interval, measured as the game goes so that a slow build is cut as often mid-play.
    std::uniform_int_distribution<int> flushesBefore(0, 4);
    std::uniform_real_distribution<double> within(0.0, 1.0);
    double intervalUs = 20000;

    int acked = 0, cutShort = 0, games = 0;
    for (int k = 0; k < KILLS; ++k) {
        SCOPED_TRACE("kill " + std::to_string(k + 1));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            playUntilKilled(path, fds[1]);
        }
        close(fds[1]);
        const int wanted = flushesBefore(rng);
        auto last = std::chrono::steady_clock::now();
        for (int seen = 0; seen < wanted; ++seen) {
            pollfd pfd{fds[0], POLLIN, 0};
            int g = 0;
            if (poll(&pfd, 1, 20000) <= 0 || read(fds[0], &g, sizeof g) != static_cast<ssize_t>(sizeof g))
                break;
            acked = g;
            const auto now = std::chrono::steady_clock::now();
            if (seen > 0)
                intervalUs =
                    0.8 * intervalUs + 0.2 * std::chrono::duration<double, std::micro>(now - last).count();
            last = now;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(within(rng) * intervalUs)));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        for (int g; read(fds[0], &g, sizeof g) == static_cast<ssize_t>(sizeof g);) acked = g;
        close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the game stopped by itself";

        mv::LogCapture cap;
        auto store = SqlitePreferences::open(path);
        ASSERT_TRUE(cap.lines().empty()) << "the store did not load as it is: " << cap.lines().front();
        const int stored = store->getInt(SEQ_KEY, 0);
        // A flush that returned is kept; the one cut short is there whole or not at all.
        ASSERT_TRUE(stored == acked || stored == acked + 1)
            << "stored flush " << stored << ", last flushed " << acked;
        if (stored != acked) ++cutShort;
        acked = stored;

        if (store->getInt("hasData") != 1) continue;
        ++games;
        const int level = store->getInt("level"), turn = store->getInt("turn"), star = store->getInt("star");
        // The next start over this store: the very same board.
        mv::AutoplayOptions o;
        o.seed = 5;
        o.maxTurns = 0;
        o.playTime = 2;
        const auto summary = mv::runAutoplay(o, std::shared_ptr<Preferences>(std::move(store)));
        ASSERT_EQ(summary["level"].get<int>(), level) << summary.dump();
        ASSERT_EQ(summary["turn"].get<int>(), turn) << summary.dump();
        ASSERT_EQ(summary["stars"].get<int>(), star) << summary.dump();
    }
    // Otherwise the checks above were about an empty store.
    EXPECT_GT(acked, KILLS) << "the game flushed too rarely to test anything";
    EXPECT_GT(games, KILLS / 2) << "most kills found no saved game";
    EXPECT_GT(games, 0);
    std::cout << "flushes " << acked << ", kills inside a flush " << cutShort << ", saved games loaded "
              << games << "\n";
}

}  // namespace
