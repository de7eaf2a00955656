// The app killed at random moments while the bot plays: every time, the store on disk holds a whole
// game (or none), and the next start of the app loads exactly that game.
//
// The built app runs as a child process over one data directory: a long autoplay run is killed with
// SIGKILL after 50 to 500 ms, the store is read straight from the SQLite file, then a run of no turns
// must start over it, exit 0 and report the stored level and turn; then the next long run resumes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>
#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string APP = std::string(MV_BINARY_DIR) + "/mergevolley";
constexpr const char* SEED = "5";
constexpr int KILLS = 8;

using mv::testing::TempDir;

// A child process of the app; killed and reaped at the latest when this goes out of scope.
class Child {
  public:
    // The argument vector borrows the characters of APP and args without copying them, which is
    // enough because posix_spawn is done with them when it returns. The const_casts only satisfy
    // its signature.
    Child(const std::vector<std::string>& args, const std::string& stdoutPath) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(APP.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        // The argument list has to end with a null pointer, as the new process finds its end that
        // way.
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // O_TRUNC empties the file for each child, so a summary line read later cannot come from
        // an earlier run.
        posix_spawn_file_actions_addopen(&fa, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        // posix_spawn returns an error number, zero for success. With pid_ at -1 the other methods
        // do nothing, and started() reports the failure.
        if (posix_spawn(&pid_, APP.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Child() {
        // An empty status_ means that the child has not been reaped, so its pid cannot have been
        // reused and the signal reaches the right process. Waiting afterwards leaves no zombie.
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    // The wait status once the process has ended, else none.
    std::optional<int> poll() {
        // WNOHANG makes waitpid return 0 while the child still runs. Once it is reaped a second
        // waitpid would fail, so the status is kept and later calls answer from it.
        if (!status_ && pid_ > 0) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) status_ = st;
        }
        return status_;
    }
    // Polls about every 2 ms and returns as soon as the child ends. On a timeout the result is
    // empty and the child keeps running until killNow() or the destructor ends it.
    std::optional<int> waitFor(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!poll() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
        return status_;
    }
    void killNow() {
        // Polling first keeps the true status of a child that ended by itself. Otherwise the
        // blocking wait after SIGKILL reaps it, so on return the process can no longer write to
        // the store.
        if (pid_ > 0 && !poll()) {
            kill(pid_, SIGKILL);
            int st = 0;
            waitpid(pid_, &st, 0);
            status_ = st;
        }
    }

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// The exit code and the signal number are meaningful only after their matching test, hence the
// order of checks.
std::string describe(int status) {
    if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// The store as the file holds it: what a new process will read. Read-only, so that nothing is
// recovered or rewritten on the app's behalf.
using Value = std::variant<int64_t, float, std::string>;
// A missing file leaves exists false, a file without a table has exists true and no values, and a
// failed read sets error. Values gathered before a failed step stay in the map, so error has to be
// looked at too.
struct Stored {
    bool exists = false;
    std::string error;
    std::map<std::string, Value> values;
};

// Reads the key-value table into typed values and closes the connection on every path, so the next
// child finds no reader holding the file.
Stored readStore(const std::string& path) {
    Stored s;
    if (!fs::exists(path)) return s;
    s.exists = true;
    sqlite3* db = nullptr;
    // SQLite normally hands back a handle even when opening fails. The message is read from it
    // before it is closed.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        s.error = std::string("open: ") + sqlite3_errmsg(db);
        sqlite3_close(db);
        return s;
    }
    sqlite3_stmt* st = nullptr;
    // A kill between the file's creation and its first commit leaves a store with no table yet: the
    // game starts it afresh, so it holds nothing rather than being damaged.
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == 0) {
        sqlite3_finalize(st);
        sqlite3_close(db);
        return s;
    }
    // When preparing failed, st is null and finalizing it does nothing, so one call serves both
    // outcomes.
    sqlite3_finalize(st);
    st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT key, type, ival, sval FROM prefs", -1, &st, nullptr) != SQLITE_OK) {
        s.error = std::string("read: ") + sqlite3_errmsg(db);
        sqlite3_close(db);
        return s;
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        // The text belongs to the statement and is valid only until the next step, so it is copied
        // into a string here.
        const std::string key = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        const int type = sqlite3_column_int(st, 1);
        // Type 0 takes the integer column, type 1 takes the same column as float bits, and any
        // other type takes the text column.
        if (type == 0) {
            s.values[key] = static_cast<int64_t>(sqlite3_column_int64(st, 2));
        } else if (type == 1) {
            // A float is kept as its bit pattern.
            s.values[key] = std::bit_cast<float>(static_cast<uint32_t>(sqlite3_column_int64(st, 2)));
        } else {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
            s.values[key] = std::string(text ? text : "");
        }
    }
    // Only SQLITE_DONE means that the rows were read to the end; any other code leaves a partial
    // map behind.
    if (rc != SQLITE_DONE) s.error = std::string("read: ") + sqlite3_errmsg(db);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return s;
}

// Accepts text only when the whole of it is a finite number: "1.5" gives 1.5, while "1.5x", the
// empty string and "inf" give none. from_chars does parse "inf", which is why isfinite is needed.
std::optional<double> number(const std::string& t) {
    double v = 0;
    const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || p != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// A path is a run of digit pairs, each digit from 0 to 6. "6252" passes as two pairs, "625" fails
// for its odd length, "67" fails for the 7, and an empty path passes.
bool isPoints(const std::string& t) {
    if (t.size() % 2 != 0) return false;
    for (char c : t)
        if (c < '0' || c > '6') return false;
    return true;
}

// Rows are separated by single spaces and numbers within a row by bars. In "0003|-2 5" the first
// row loses its "000" and leaves 3 and -2, and the second is 5. "3||4" fails because of the empty
// number, yet an empty row passes, so a trailing space is accepted.
bool isRows(const std::string& t) {
    if (t.empty()) return true;
    std::string token;
    auto rowOk = [](std::string row) {
        if (row.starts_with("000")) row = row.substr(3);
        if (row.empty()) return true;
        size_t start = 0;
        while (true) {
            const size_t bar = row.find('|', start);
            const std::string v =
                row.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            int32_t n = 0;
            const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            // Comparing p with the end rejects trailing characters, and the error code rejects
            // numbers beyond 32 bits.
            if (v.empty() || ec != std::errc() || p != v.data() + v.size()) return false;
            if (bar == std::string::npos) return true;
            start = bar + 1;
        }
    };
    size_t start = 0;
    while (true) {
        const size_t sp = t.find(' ', start);
        if (!rowOk(t.substr(start, sp == std::string::npos ? std::string::npos : sp - start))) return false;
        if (sp == std::string::npos) return true;
        start = sp + 1;
    }
}

// What is wrong with a stored game; empty when it is whole.
std::vector<std::string> problemsOf(const Stored& s) {
    std::vector<std::string> out;
    // These lookups record the problem themselves and return none, so a caller can skip a bad key
    // and the list still names every fault found, not just the first.
    auto intOf = [&](const std::string& key) -> std::optional<int64_t> {
        auto it = s.values.find(key);
        if (it == s.values.end() || !std::holds_alternative<int64_t>(it->second)) {
            out.push_back(key + " is not a stored int");
            return std::nullopt;
        }
        return std::get<int64_t>(it->second);
    };
    auto stringOf = [&](const std::string& key) -> std::optional<std::string> {
        auto it = s.values.find(key);
        if (it == s.values.end() || !std::holds_alternative<std::string>(it->second)) {
            out.push_back(key + " is not a stored string");
            return std::nullopt;
        }
        return std::get<std::string>(it->second);
    };
    // A missing key or one of the wrong type is reported once, by intOf; the range is tested only
    // on a real value.
    auto atLeast = [&](const std::string& key, int64_t min) {
        if (auto v = intOf(key); v && *v < min) out.push_back(key + " = " + std::to_string(*v));
    };

    if (!s.error.empty()) out.push_back(s.error);
    const auto has = s.values.find("hasData");
    if (has == s.values.end()) return out;  // killed before the first save: no game yet
    const auto hasData = intOf("hasData");
    if (!hasData || (*hasData != 0 && *hasData != 1)) {
        out.push_back("hasData is neither 0 nor 1");
        return out;
    }
    // These two are required even when hasData is 0, since they are checked before the early
    // return that skips the board.
    atLeast("playTime", 1);
    atLeast("star", 0);
    if (*hasData == 0) return out;

    atLeast("level", 1);
    atLeast("turn", 0);
    atLeast("pow", 0);
    atLeast("preShooter", -1);
    for (const char* key : {"currentKeyNeeded", "keyNeeded", "keyRemain2UpPow", "keyTotal2UpPow", "bombTurn",
                            "instantShooterTurn", "bombTurnAgo", "instantShooterTurnAgo", "delayTurn"})
        intOf(key);
    // Keys join row and column, from "shooter00" to "shooter16", and -1 is the lowest value
    // accepted.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 7; ++c) atLeast("shooter" + std::to_string(r) + std::to_string(c), -1);
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c) {
            const std::string rc = std::to_string(r) + std::to_string(c);
            const auto value = stringOf("runner" + rc);
            const auto raw = stringOf("runnerRaw" + rc);
            if (!value || !raw) continue;
            const auto v = number(*value);
            const auto t = number(*raw);
            if (!v || !t) {
                out.push_back("cell " + rc + " holds '" + *value + "' / '" + *raw + "'");
                continue;
            }
            // For a cell with raw value 0 neither the sign of its number nor its path is examined.
            if (*t == 0) continue;
            if (*t > 0 && !(*v > 0))
                out.push_back("runner " + rc + " of raw " + *raw + " has the number " + *value);
            if (*t < 0 && *t != -2 && *t != -3 && *t != -4)
                out.push_back("cell " + rc + " holds raw " + *raw);
            if (const auto path = stringOf("runnerPath" + rc); path && !isPoints(*path))
                out.push_back("runnerPath" + rc + " = '" + *path + "'");
        }
    auto x = s.values.find("currentX");
    // Written as a negated comparison so that NaN, which is not greater than 0, is rejected as
    // well.
    if (x == s.values.end() || !std::holds_alternative<float>(x->second) || !(std::get<float>(x->second) > 0))
        out.push_back("currentX is not a positive stored float");
    if (const auto rows = stringOf("levelData"); rows && !isRows(*rows))
        out.push_back("levelData = '" + *rows + "'");
    if (const auto boss = stringOf("bossPath"); boss && !isPoints(*boss))
        out.push_back("bossPath = '" + *boss + "'");
    return out;
}

// Throws when the key is absent or holds another type, so call it only for keys that problemsOf()
// has already found to be stored ints.
int64_t intIn(const Stored& s, const std::string& key) {
    return std::get<int64_t>(s.values.at(key));
}

// Skips empty lines, so a trailing blank line does not hide the summary. A file that is missing or
// empty gives an empty string.
std::string lastLine(const std::string& path) {
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    return last;
}

TEST(KillResume, EveryKillLeavesAWholeGameThatTheNextStartLoads) {
    ASSERT_TRUE(fs::exists(APP)) << APP << " is not built";
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string store = dir.path() + "/prefs.sqlite";
    const std::string out = dir.path() + "/out.txt";

    // The delays differ from run to run. The trace prints the seed, from which the same sequence
    // of delays can be drawn again.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("kill timing seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> delayMs(50, 500);

    int resumable = 0;
    // The game found after the previous kill, or none when that kill left no game to compare with.
    std::optional<Stored> previous;
    for (int k = 0; k < KILLS; ++k) {
        const int delay = delayMs(rng);
        SCOPED_TRACE("kill " + std::to_string(k + 1) + " after " + std::to_string(delay) + " ms");
        {
            Child run({"--headless", "--autoplay", "--seed", SEED, "--max-turns", "100000", "--play-time",
                       "2", "--data-dir", dir.path()},
                      "/dev/null");
            ASSERT_TRUE(run.started());
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            // Polling before the kill tells a run that crashed or finished early from one ended by
            // the signal. Without it such a run would pass for a normal kill.
            if (const auto ended = run.poll()) FAIL() << "the run ended by itself: " << describe(*ended);
            run.killNow();
        }

        // The child was reaped above, so nothing is writing to the file while it is read.
        const Stored stored = readStore(store);
        const std::vector<std::string> problems = problemsOf(stored);
        EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
        for (const auto& entry : fs::directory_iterator(dir.path()))
            EXPECT_EQ(entry.path().filename().string().find(".corrupt"), std::string::npos)
                << "the store was moved aside: " << entry.path();
        // The order matters: intIn() would throw on a damaged store, so it is reached only when
        // there are no problems and the key exists.
        const bool hasGame =
            problems.empty() && stored.values.count("hasData") && intIn(stored, "hasData") == 1;

        // A game that was resumable before and still is, in the same count of games, only moves on.
        if (hasGame && previous && intIn(*previous, "playTime") == intIn(stored, "playTime")) {
            // Pairs compare the level first and the turn second, so going from level 3, turn 12 to
            // level 4, turn 0 counts as progress.
            const auto at = [](const Stored& s) { return std::pair(intIn(s, "level"), intIn(s, "turn")); };
            EXPECT_GE(at(stored), at(*previous)) << "the resumed game went back";
        }
        // Cleared even when no game was found, so that a later game is never compared with one
        // from before the gap.
        previous.reset();
        if (hasGame) {
            previous = stored;
            ++resumable;
        }

        // With zero turns allowed, the summary shows the state as loaded. It uses the same data
        // directory, and so the store just read.
        Child zero({"--headless", "--autoplay", "--seed", SEED, "--max-turns", "0", "--play-time", "2",
                    "--data-dir", dir.path()},
                   out);
        ASSERT_TRUE(zero.started());
        const auto status = zero.waitFor(60s);
        ASSERT_TRUE(status) << "a run of no turns did not end";
        // The exit code means something only for a normal exit, so that is tested first.
        ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describe(*status);
        // The last argument turns exceptions off: bad text gives a discarded value, which fails
        // the is_object() check below with a readable message.
        const nlohmann::json summary = nlohmann::json::parse(lastLine(out), nullptr, false);
        ASSERT_TRUE(summary.is_object()) << "no summary line: '" << lastLine(out) << "'";
        EXPECT_GE(summary["level"].get<int>(), 1);
        EXPECT_GE(summary["turn"].get<int>(), 0);
        // Without a whole stored game there is nothing to compare, so such a pass checks just the
        // clean exit and the lower bounds.
        if (hasGame) {
            EXPECT_EQ(summary["level"].get<int64_t>(), intIn(stored, "level")) << summary.dump();
            EXPECT_EQ(summary["turn"].get<int64_t>(), intIn(stored, "turn")) << summary.dump();
            EXPECT_EQ(summary["playTime"].get<int64_t>(), intIn(stored, "playTime")) << summary.dump();
            EXPECT_EQ(summary["stars"].get<int64_t>(), intIn(stored, "star")) << summary.dump();
        }
    }
    // Otherwise every check above was about an empty store.
    EXPECT_GT(resumable, 0) << "no kill found a saved game";
}

}  // namespace
