/*
 * Drives the SQLite-backed preference store through its public interface and checks what reaches
 * the disk. Typical flow: one store object is opened on a path in a temporary directory, changed
 * and flushed, then destroyed, and a second object opened on the same path shows what was really
 * saved. Plain SQLite connections and raw byte reads look at the files from outside, and a log
 * capture shows what the store reported. Helpers near the top compare values, list files moved
 * aside and build recognisable data sets. Later tests fork child processes, drop privileges or
 * mount small and read-only disks to make a flush or an open fail for real. Closing one store
 * before opening the next matters throughout, since otherwise a test would not be reading a
 * finished file.
 */
#include "platform/sqlite_preferences.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/log.h"
#include "support/mounts.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using mv::Preferences;
using mv::SqlitePreferences;

// A fresh directory under /tmp, removed (whatever its permissions) at the end of the test.
using mv::testing::TempDir;

// Reads raw bytes, NULs included. A file that cannot be opened gives an empty string rather than a
// failure.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces whatever was there. The stream is closed by its destructor, so the bytes are in the
// file when the function returns.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Runs SQL on the file through a plain connection, as another program would.
void execSql(const std::string& path, const std::string& sql) {
    // Stays a void function because the ASSERT macros return from it without a value; a failed
    // assertion ends this helper, not the test that called it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    // The message is copied before sqlite3_free, and the connection is closed before the result is
    // asserted, so a failing statement leaks neither.
    const std::string message = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

// The first row of a query, columns joined by '|'.
std::string queryRow(const std::string& path, const std::string& sql) {
    // Opens read-only, so looking at the store cannot change it. "<error>" is what remains when
    // the open or the prepare fails or the query gives no row, and a comparison with an expected
    // row then fails visibly.
    sqlite3* db = nullptr;
    std::string row = "<error>";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            row.clear();
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                if (c) row += '|';
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                // SQLite returns a null pointer as the text of an SQL NULL. A row holding 0, 100
                // and NULL therefore becomes "0|100|NULL".
                row += t ? t : "NULL";
            }
        }
        // Finalizing a null statement does nothing, so this line also serves the path where the
        // prepare failed.
        sqlite3_finalize(st);
    }
    // Runs after a failed open too, because SQLite normally hands back a handle that must be
    // closed even then.
    sqlite3_close(db);
    return row;
}

// Names of the files moved aside for `base` (the database itself, not its side files).
std::vector<std::string> asideFiles(const std::string& dir, const std::string& base = "prefs.sqlite") {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // A database may be moved together with its log, so side files are left out and one
        // incident counts once. The order of the result is that of the directory, which is
        // unspecified.
        const bool side = name.ends_with("-wal") || name.ends_with("-shm") || name.ends_with("-journal");
        if (name.starts_with(base + ".corrupt-") && !side) found.push_back(name);
    }
    return found;
}

// The parts must all appear in one and the same line, in no particular order. Parts spread over
// two log lines do not count, which ties a path to the reason given for it.
bool anyLineHas(const mv::LogCapture& cap, const std::vector<std::string>& parts) {
    const auto lines = cap.lines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return std::all_of(parts.begin(), parts.end(),
                           [&](const std::string& p) { return l.find(p) != l.npos; });
    });
}

std::string dump(const mv::LogCapture& cap) {
    std::string all;
    for (const auto& l : cap.lines()) all += l + "\n";
    return all;
}

// ---------------------------------------------------------------------------------------------------------
// Values

struct Entry {
    std::string key;
    SqlitePreferences::Value value;
};

// Picks the setter from the alternative the variant holds at run time, so the table of entries can
// drive all three typed setters in one loop.
void store(Preferences& p, const Entry& e) {
    if (const auto* i = std::get_if<int>(&e.value))
        p.setInt(e.key, *i);
    else if (const auto* f = std::get_if<float>(&e.value))
        p.setFloat(e.key, *f);
    else
        p.setString(e.key, std::get<std::string>(e.value));
}

// Compares floats by bits, so NaN and -0.0 must come back exactly.
void expectStored(const Preferences& p, const Entry& e) {
    SCOPED_TRACE("key \"" + e.key + "\"");
    // Checked first and fatally: if the key is missing, the getters below would only report their
    // defaults.
    ASSERT_TRUE(p.hasKey(e.key));
    if (const auto* i = std::get_if<int>(&e.value)) {
        // The defaults here and below differ from the values in the table, so a getter that falls
        // back to its default cannot pass by chance.
        EXPECT_EQ(p.getInt(e.key, 12345), *i);
    } else if (const auto* f = std::get_if<float>(&e.value)) {
        // An ordinary comparison would reject NaN, which is unequal to itself, and would accept
        // 0.0 for -0.0.
        EXPECT_EQ(std::bit_cast<uint32_t>(p.getFloat(e.key, 12.5f)), std::bit_cast<uint32_t>(*f)) << *f;
    } else {
        EXPECT_EQ(p.getString(e.key, "<default>"), std::get<std::string>(e.value));
    }
}

std::vector<Entry> everyKindOfValue() {
    using L = std::numeric_limits<int>;
    using F = std::numeric_limits<float>;
    // Covers the edges of each type: both int limits, the smallest denormal, infinities, NaN and
    // negative zero, then empty, UTF-8 and 20,000-character texts. The text with an embedded NUL
    // needs its explicit length of 3, because construction from a plain C string would stop after
    // "a".
    return {
        {"int.zero", 0},
        {"int.negative", -1000},
        {"int.max", L::max()},
        {"int.min", L::min()},
        {"float.half", 0.5f},
        {"float.multiplier", 1.0123457f},
        {"float.negzero", -0.0f},
        {"float.max", F::max()},
        {"float.denormal", F::denorm_min()},
        {"float.inf", F::infinity()},
        {"float.neginf", -F::infinity()},
        {"float.nan", F::quiet_NaN()},
        {"str.empty", std::string()},
        {"str.levelData", std::string("3|2|-2 0000|0|0|7|0|0|0 10")},
        {"str.utf8", std::string("\xc3\xa9t\xc3\xa9 \xe2\x98\x85")},
        {"str.nul", std::string("a\0b", 3)},
        {"str.long", std::string(20000, 'z')},
    };
}

TEST(SqlitePreferences, EveryTypeRoundTripsAcrossReopen) {
    TempDir dir;
    const std::string path = dir.file("prefs.sqlite");
    const auto entries = everyKindOfValue();
    {
        // This store lives only inside the block, so it is destroyed before the second open and
        // the values checked below must come from the file.
        auto p = SqlitePreferences::open(path);
        for (const auto& e : entries) store(*p, e);
        ASSERT_TRUE(p->flush());
    }
    auto p = SqlitePreferences::open(path);
    for (const auto& e : entries) expectStored(*p, e);
}

// Save after save, keys of every length change type, grow, shrink, go and come back (the store keeps
// the room of written keys and texts for the next save): what a reopen reads is always the last flush.
TEST(SqlitePreferences, ManySavesOfChangingKeysReadBackAsTheLastFlush) {
    TempDir dir;
    const std::string path = dir.file("prefs.sqlite");
    // The fixed seed makes a failure repeatable with the same build.
    std::mt19937 rng(42);
    std::map<std::string, std::string> model;  // texts only; an int under a key is written as "#n"
    std::set<std::string> gone;                // deleted and not set since
    auto p = SqlitePreferences::open(path);
    for (int save = 0; save < 60; ++save) {
        for (int k = 0; k < 40; ++k) {
            // One to 30 copies of a letter from a to e, then "k": 150 possible keys. The 60 saves
            // make 2,400 changes between them, so the same keys are hit again and again, often
            // within one save.
            const std::string key = std::string(1 + rng() % 30, static_cast<char>('a' + rng() % 5)) + "k";
            // One change in four is a delete, one in four an int and half are texts, so a key
            // often changes type or returns after a delete. The model and the set of deleted keys
            // are updated in step with the store.
            switch (rng() % 4) {
                case 0:
                    p->deleteKey(key);
                    model.erase(key);
                    gone.insert(key);
                    break;
                case 1: {
                    const int v = static_cast<int>(rng() % 1000);
                    p->setInt(key, v);
                    model[key] = std::string("#").append(std::to_string(v));
                    gone.erase(key);
                    break;
                }
                default: {
                    // Length 0 to 199, made of capital letters only. No text can start with '#',
                    // which keeps the "#n" mark for ints unambiguous in the model.
                    const std::string v(rng() % 200, static_cast<char>('A' + rng() % 26));
                    p->setString(key, v);
                    model[key] = v;
                    gone.erase(key);
                }
            }
        }
        ASSERT_TRUE(p->flush()) << "save " << save;
        // True at saves 14, 29, 44 and 59, so the store is reopened four times and the state after
        // the last save is among those checked.
        if (save % 15 == 14) {
            // Destroys the old store first. Assigning the result of open directly would have both
            // stores open on the file at once.
            p.reset();
            p = SqlitePreferences::open(path);
            for (const auto& [key, v] : model) {
                if (v.starts_with("#")) {
                    // Stored ints lie between 0 and 999, so -1 can only mean that the key is
                    // absent or has another type.
                    EXPECT_EQ(p->getInt(key, -1), std::stoi(v.substr(1))) << key;
                } else {
                    EXPECT_EQ(p->getString(key, "<absent>"), v) << key;
                }
            }
            // Includes keys that were deleted without ever having been set; such a delete must not
            // leave a trace either.
            for (const std::string& key : gone) EXPECT_FALSE(p->hasKey(key)) << key;
        }
    }
}

TEST(SqlitePreferences, AbsentKeysReadAsTheirDefaults) {
    TempDir dir;
    const std::string path = dir.file("prefs.sqlite");
    {
        auto p = SqlitePreferences::open(path);
        p->setInt("present", 1);
        ASSERT_TRUE(p->flush());
    }
    auto p = SqlitePreferences::open(path);
    EXPECT_FALSE(p->hasKey("star"));
    EXPECT_EQ(p->getInt("star", 100), 100);
    // With no default given, absent keys read as zero for ints and, further down, as an empty
    // text.
    EXPECT_EQ(p->getInt("star"), 0);
    EXPECT_EQ(p->getFloat("currentX", 2.5f), 2.5f);
    EXPECT_EQ(p->getString("bossPath", "none"), "none");
    EXPECT_EQ(p->getString("bossPath"), "");
}

TEST(SqlitePreferences, KeyReadAsAnotherTypeIsAbsent) {
    TempDir dir;
    const std::string path = dir.file("prefs.sqlite");
    {
        auto p = SqlitePreferences::open(path);
        p->setInt("i", 7);
        p->setFloat("f", 1.5f);
        p->setString("s", "12");
        p->setInt("retyped", 3);
        ASSERT_TRUE(p->flush());
        // The change of type goes into a second flush, so it has to replace a row already in the
        // file, not just a pending change.
        p->setString("retyped", "three");
        ASSERT_TRUE(p->flush());
    }
    // Checked both before and after a reopen: the type is stored with the value.
    auto p = SqlitePreferences::open(path);
    EXPECT_EQ(p->getFloat("i", -1.0f), -1.0f);
    EXPECT_EQ(p->getString("i", "d"), "d");
    EXPECT_EQ(p->getInt("f", -1), -1);
    EXPECT_EQ(p->getString("f", "d"), "d");
    // The text "12" looks like a number but is not converted; a getter answers only for the type
    // the key was stored with.
    EXPECT_EQ(p->getInt("s", -1), -1);
    EXPECT_EQ(p->getFloat("s", -1.0f), -1.0f);
    // Presence does not depend on type: the key exists although the int and float getters just
    // gave their defaults.
    EXPECT_TRUE(p->hasKey("s"));
    EXPECT_EQ(p->getInt("retyped", -1), -1);
    EXPECT_EQ(p->getString("retyped"), "three");
}

TEST(SqlitePreferences, PendingChangesAreVisibleButLostWithoutFlush) {
    TempDir dir;
    const std::string path = dir.file("prefs.sqlite");
    {
        auto p = SqlitePreferences::open(path);
        p->setInt("level", 4);
        p->setString("levelData", "1|2");
        ASSERT_TRUE(p->flush());

        p->setInt("level", 5);
        p->setInt("turn", 9);
        p->deleteKey("levelData");
        // The getters see pending changes at once, deletes included, before anything is written to
        // the file.
        EXPECT_EQ(p->getInt("level"), 5);
        EXPECT_EQ(p->getInt("turn"), 9);
        EXPECT_FALSE(p->hasKey("levelData"));
        // Closed without a flush, as when the game is killed between two saves.
    }
    auto p = SqlitePreferences::open(path);
    // The whole unflushed batch is gone: level is back from 5 to 4, turn was never stored, and the
    // deleted levelData has returned.
    EXPECT_EQ(p->getInt("level"), 4);
    EXPECT_FALSE(p->hasKey("turn"));
    EXPECT_EQ(p->getString("levelData"), "1|2");
}

TEST(SqlitePreferences, DeletedKeysStayDeletedAfterFlush) {
    TempDir dir;
    const std::string path = dir.file("prefs.sqlite");
    {
        auto p = SqlitePreferences::open(path);
        p->setInt("gone", 1);
        p->setInt("back", 2);
        p->setInt("kept", 3);
        ASSERT_TRUE(p->flush());
        p->deleteKey("gone");
        // The last change to a key wins within one flush. A delete followed by a set must leave 20
        // stored, and a set followed by a delete must leave no row.
        p->deleteKey("back");
        p->setInt("back", 20);
        p->setInt("never", 4);  // set and deleted between two flushes
        p->deleteKey("never");
        // Deleting an unknown key is allowed and must not make the flush fail.
        p->deleteKey("no such key");
        ASSERT_TRUE(p->flush());
    }
    auto p = SqlitePreferences::open(path);
    EXPECT_FALSE(p->hasKey("gone"));
    EXPECT_FALSE(p->hasKey("never"));
    EXPECT_EQ(p->getInt("back"), 20);
    EXPECT_EQ(p->getInt("kept"), 3);
    // Only "back" and "kept" remain. Counting rows shows that deleted keys are removed from the
    // table and not merely hidden by the getters.
    EXPECT_EQ(queryRow(path, "SELECT count(*) FROM prefs"), "2");
}

TEST(SqlitePreferences, KeysAndValuesWithSqlTextAreStoredVerbatim) {
    const std::vector<std::string> texts = {
        "it's",         "say \"hi\"", "'); DROP TABLE prefs; --",
        "x' OR '1'='1", "%_*?",       "back\\slash",
        "semi;colon",   "",           "line\nbreak",
    };
    TempDir dir;
    const std::string path = dir.file("prefs.sqlite");
    {
        auto p = SqlitePreferences::open(path);
        for (size_t i = 0; i < texts.size(); ++i) {
            // Texts are paired from both ends, so each of the nine serves as a key and as a value:
            // "it's" (index 0) holds the text with the line break (index 8). The empty text is a
            // valid key as well.
            p->setString(texts[i], texts[texts.size() - 1 - i]);
            // The "n" prefix gives each text a second, int-valued key that matches none of the
            // plain ones, hence 18 rows in the count at the end.
            p->setInt("n" + texts[i], static_cast<int>(i));
        }
        ASSERT_TRUE(p->flush());
    }
    mv::LogCapture cap;
    auto p = SqlitePreferences::open(path);
    // A sound store opens without logging anything, so a single line here would mean it was judged
    // damaged.
    EXPECT_TRUE(cap.lines().empty()) << dump(cap);
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(p->getString(texts[i], "<absent>"), texts[texts.size() - 1 - i]) << texts[i];
        EXPECT_EQ(p->getInt("n" + texts[i], -1), static_cast<int>(i)) << texts[i];
    }
    EXPECT_EQ(queryRow(path, "SELECT count(*) FROM prefs"), std::to_string(2 * texts.size()));
}

TEST(SqlitePreferences, FileIsVersionOneTableInWalMode) {
    TempDir dir;
    const std::string path = dir.file("prefs.sqlite");
    auto p = SqlitePreferences::open(path);
    p->setInt("star", 100);
    p->setFloat("currentX", 1.5f);
    p->setString("bossPath", "6353");
    ASSERT_TRUE(p->flush());
    // These queries run while the store is still open. In WAL mode a reader works alongside
    // another connection and sees what the last flush committed.
    EXPECT_EQ(queryRow(path, "PRAGMA user_version"), "1");
    EXPECT_EQ(queryRow(path, "PRAGMA journal_mode"), "wal");
    // Pins the stored layout: type 0 uses ival, 1 uses fval and 2 uses sval, and the sval of an
    // int row stays NULL. Existing saves depend on these numbers, so changing them would make old
    // files unreadable.
    EXPECT_EQ(queryRow(path, "SELECT type, ival, sval FROM prefs WHERE key = 'star'"), "0|100|NULL");
    EXPECT_EQ(queryRow(path, "SELECT type, fval FROM prefs WHERE key = 'currentX'"), "1|1.5");
    EXPECT_EQ(queryRow(path, "SELECT type, sval FROM prefs WHERE key = 'bossPath'"), "2|6353");
}

// Another program holding the write lock makes a flush fail; the changes wait for the next one.
TEST(SqlitePreferences, FailedFlushKeepsChangesForTheNextFlush) {
    TempDir dir;
    const std::string path = dir.file("prefs.sqlite");
    auto p = SqlitePreferences::open(path);
    p->setInt("turn", 1);
    ASSERT_TRUE(p->flush());

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock at once, while a plain BEGIN would wait until its first write
    // and leave the flush free to succeed.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    p->setInt("turn", 2);
    p->setString("levelData", "5|5");
    {
        mv::LogCapture cap;
        EXPECT_FALSE(p->flush());
        EXPECT_TRUE(anyLineHas(cap, {path, "flush failed"})) << dump(cap);
    }
    EXPECT_EQ(p->getInt("turn"), 2);
    // The lock stops writers but not readers in WAL mode, so the file can be seen to hold the old
    // value 1 while the store already answers 2.
    EXPECT_EQ(queryRow(path, "SELECT ival FROM prefs WHERE key = 'turn'"), "1");

    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // Nothing is set again before this call; both changes must come from what the failed flush
    // kept.
    EXPECT_TRUE(p->flush());
    p.reset();
    auto again = SqlitePreferences::open(path);
    EXPECT_EQ(again->getInt("turn"), 2);
    EXPECT_EQ(again->getString("levelData"), "5|5");
}

// ---------------------------------------------------------------------------------------------------------
// Crash safety: a writer killed at a random moment of its flush loop leaves one whole generation.

constexpr int CRASH_KEYS = 300;

std::string crashKey(int i) {
    return std::string("runner").append(std::to_string(i));
}
std::string crashValue(int gen, int i) {
    // Generation and key index are both in the text, so a mixed or misplaced value is recognised
    // at once. Generation 7 and key 12 give "g7/12" followed by 100 dots.
    return std::string("g")
        .append(std::to_string(gen))
        .append("/")
        .append(std::to_string(i))
        .append(100, '.');
}

// Overwrites the same 302 keys each time, one of them holding the generation itself. The reader
// can thus take the generation from "gen" and work out what the other keys must contain.
void writeGeneration(Preferences& p, int gen) {
    for (int i = 0; i < CRASH_KEYS; ++i) p.setString(crashKey(i), crashValue(gen, i));
    p.setInt("gen", gen);
    p.setFloat("genF", static_cast<float>(gen) + 0.25f);
}

// Body of the child process. It leaves only through _exit or a signal, so it never returns into
// the test framework or removes the parent's temporary directory.
[[noreturn]] void crashWriter(const std::string& path, int reportFd) {
    alarm(30);  // never outlive a parent that failed to kill us
    auto p = SqlitePreferences::open(path);
    // Continues from the stored generation. If the store failed to load, numbering would restart
    // near -1000 and the parent's check would catch it.
    int gen = p->getInt("gen", -1000);
    for (;;) {
        writeGeneration(*p, ++gen);
        if (!p->flush()) _exit(3);
        // Reported only after the flush has returned, so a number read by the parent stands for a
        // finished save. Exit codes 3 and 4 tell a failed flush from a failed report in the
        // parent's message.
        if (write(reportFd, &gen, sizeof gen) != static_cast<ssize_t>(sizeof gen)) _exit(4);
    }
}

TEST(SqlitePreferencesCrash, WriterKilledDuringFlushLeavesOldOrNewFullSet) {
    TempDir dir;
    const std::string path = dir.file("prefs.sqlite");
    {
        // Generation 0 gives even the first round a complete set to fall back on. The store is
        // closed before the fork, because an SQLite connection must not be carried into a child
        // process.
        auto p = SqlitePreferences::open(path);
        writeGeneration(*p, 0);
        ASSERT_TRUE(p->flush());
    }
    std::mt19937 rng(20240517);
    int stored = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            crashWriter(path, fds[1]);
        }
        // The parent must drop its copy of the write end, or the draining loop after the kill
        // would never see the end of the pipe.
        close(fds[1]);

        // Wait for a few whole flushes to learn how long one takes, then kill somewhere inside the next.
        const int wanted = 1 + round % 3;
        // The number of flushes to wait for cycles through 1, 2 and 3. The acknowledged generation
        // starts at the one found in the last round, in case no report arrives.
        int reports = 0, acked = stored;
        const auto start = std::chrono::steady_clock::now();
        while (reports < wanted) {
            pollfd pfd{fds[0], POLLIN, 0};
            // Ten seconds without a report ends the wait instead of hanging the test. The child is
            // still killed and reaped before the missing progress is asserted.
            if (poll(&pfd, 1, 10000) <= 0) break;
            int g;
            if (read(fds[0], &g, sizeof g) != static_cast<ssize_t>(sizeof g)) break;
            acked = g;
            ++reports;
        }
        // Average time per report, with start-up included: three reports in 30 ms give 10,000
        // microseconds, and the kill then comes after a random 0 to 10,000. The max guards against
        // dividing by zero when nothing was reported.
        const auto perFlush =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start) /
            std::max(reports, 1);
        std::uniform_int_distribution<long> delay(0, std::max<long>(perFlush.count(), 1));
        usleep(static_cast<useconds_t>(delay(rng)));
        // SIGKILL cannot be caught, so the writer gets no chance to roll back or close. Waiting
        // for it afterwards makes sure its file locks are gone before the store is reopened.
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        // Collects reports sent between the last poll and the kill. Without them the last finished
        // flush would be underestimated and a correct result could look wrong.
        for (int g; read(fds[0], &g, sizeof g) == static_cast<ssize_t>(sizeof g);) acked = g;
        close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the writer stopped on its own, exit status " << WEXITSTATUS(status);
        ASSERT_EQ(reports, wanted) << "the writer made no progress";

        mv::LogCapture cap;
        auto p = SqlitePreferences::open(path);
        EXPECT_TRUE(cap.lines().empty()) << dump(cap);
        // A log left by a killed writer is normal recovery, not damage, so nothing may be moved
        // aside.
        EXPECT_TRUE(asideFiles(dir.path()).empty());
        // With 7 as the last report, 7 means the kill came before the next commit, and 8 means it
        // came after the commit but before the report was sent.
        const int gen = p->getInt("gen", -1);
        // A flush that returned is durable; the one cut short is all there or not at all.
        ASSERT_TRUE(gen == acked || gen == acked + 1) << "stored " << gen << ", last flushed " << acked;
        EXPECT_EQ(p->getFloat("genF"), static_cast<float>(gen) + 0.25f);
        for (int i = 0; i < CRASH_KEYS; ++i)
            ASSERT_EQ(p->getString(crashKey(i)), crashValue(gen, i)) << "torn save: key " << crashKey(i);
        // The next writer counts on from what was really stored, which may be one ahead of the
        // last report.
        stored = gen;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Unusable files

struct UnusableCase {
    // Also becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    // Called with a path where nothing exists yet; it must leave the unusable file or directory
    // there and hold nothing open.
    std::function<void(const std::string& path)> make;
    const char* reason;  // part of the logged reason
};

// Found by GoogleTest through argument-dependent lookup and used in place of a dump of the
// struct's bytes.
void PrintTo(const UnusableCase& c, std::ostream* os) {
    *os << c.name;
}

// Returning closes the store, so the contents are in the main file, ready to be cut or altered by
// the caller.
void makeValidStore(const std::string& path, int keys) {
    auto p = SqlitePreferences::open(path);
    for (int i = 0; i < keys; ++i)
        p->setString("runnerPath" + std::to_string(i), std::string(200, 'a' + i % 26));
    p->flush();
}

// Each row pairs a way of spoiling the path with words the log must contain, so a store rejected
// for the wrong reason fails too. Strings with embedded NULs need explicit lengths: the header
// text is 15 characters plus its NUL, 16 in all.
const UnusableCase UNUSABLE_CASES[] = {
    {"RandomBytes",
     [](const std::string& path) {
         std::mt19937 rng(7);
         std::string bytes(8192, '\0');
         for (auto& c : bytes) c = static_cast<char>(rng());
         writeFile(path, bytes);
     },
     "not a database"},
    {"TruncatedDatabase",
     [](const std::string& path) {
         // 400 values of 200 bytes make over 80,000 bytes, so the database spans many pages.
         // Halving it keeps the header intact but loses pages the header still counts.
         makeValidStore(path, 400);
         fs::resize_file(path, fs::file_size(path) / 2);
     },
     "malformed"},
    {"ForeignTable",
     [](const std::string& path) { execSql(path, "CREATE TABLE scores(name TEXT, points INTEGER);"); },
     "wrong schema"},
    {"PrefsTableWithOtherColumns",
     [](const std::string& path) {
         // Table name and version number are both right and only the columns differ, so checking
         // the version alone would not be enough to reject it.
         execSql(path, "CREATE TABLE prefs(key TEXT PRIMARY KEY, value TEXT); PRAGMA user_version = 1;");
     },
     "wrong schema"},
    {"NewerSchemaVersion",
     [](const std::string& path) {
         // Everything but the version number is valid here. A store from a later version must be
         // kept aside, not overwritten with the older layout.
         makeValidStore(path, 3);
         execSql(path, "PRAGMA user_version = 2;");
     },
     "newer"},
    {"DirectoryInTheWay", [](const std::string& path) { fs::create_directory(path); }, "unable to open"},
    // Shorter than SQLite's smallest page, which SQLite alone would take for an empty database.
    {"OneByte", [](const std::string& path) { writeFile(path, "x"); }, "not a database"},
    {"HeaderOnly", [](const std::string& path) { writeFile(path, std::string("SQLite format 3\0", 16)); },
     "not a database"},
};

class UnusableStore : public ::testing::TestWithParam<UnusableCase> {};

TEST_P(UnusableStore, IsMovedAsideAndAFreshStoreWorks) {
    TempDir dir;
    const std::string path = dir.file("prefs.sqlite");
    GetParam().make(path);
    // One case puts a directory at the path, which has no bytes to compare. The contents are taken
    // before the open, because the open moves them.
    const bool regular = fs::is_regular_file(path);
    const std::string before = regular ? readFile(path) : "";

    mv::LogCapture cap;
    auto p = SqlitePreferences::open(path);

    const auto aside = asideFiles(dir.path());
    ASSERT_EQ(aside.size(), 1u) << dump(cap);
    const std::string asidePath = dir.file(aside[0]);
    if (regular) {
        // Moving aside must preserve the file byte for byte, so that its contents could still be
        // recovered.
        EXPECT_EQ(readFile(asidePath), before);
    }
    EXPECT_TRUE(anyLineHas(cap, {path, GetParam().reason, asidePath, "fresh store"})) << dump(cap);

    // Two of the cases start from a store that held this key; the fresh store must not carry over
    // anything from it.
    EXPECT_FALSE(p->hasKey("runnerPath0"));
    p->setInt("hasData", 1);
    ASSERT_TRUE(p->flush());
    p.reset();

    // Clearing the log lets the second open be judged alone: the replacement is a sound store, so
    // it opens silently and the count of moved files stays at one.
    cap.clear();
    auto again = SqlitePreferences::open(path);
    EXPECT_TRUE(cap.lines().empty()) << dump(cap);
    EXPECT_EQ(again->getInt("hasData"), 1);
    EXPECT_EQ(asideFiles(dir.path()).size(), 1u);
}

// Names each instance after its case instead of its index, which makes a single case easy to
// select with a filter.
INSTANTIATE_TEST_SUITE_P(Files, UnusableStore, ::testing::ValuesIn(UNUSABLE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SqlitePreferences, RepeatedCorruptionKeepsEveryCopy) {
    TempDir dir;
    const std::string path = dir.file("prefs.sqlite");
    for (int i = 0; i < 3; ++i) {
        // The 600 padding characters bring the file to 609 bytes, above SQLite's smallest page of
        // 512, so it is rejected for its contents and not for being too short.
        writeFile(path, "garbage " + std::to_string(i) + std::string(600, '#'));
        // The returned store is destroyed at the end of this statement, so the next round can
        // overwrite the file with nothing open on it.
        SqlitePreferences::open(path);
    }
    auto aside = asideFiles(dir.path());
    ASSERT_EQ(aside.size(), 3u);
    std::vector<std::string> contents;
    // Nine characters are exactly "garbage " and the digit. The copies are sorted afterwards
    // because directory order is unspecified, and three different contents prove that no later
    // copy replaced an earlier one.
    for (const auto& name : aside) contents.push_back(readFile(dir.file(name)).substr(0, 9));
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"garbage 0", "garbage 1", "garbage 2"}));
}

// ---------------------------------------------------------------------------------------------------------
// No writable place: memory only

// Runs `check` as a user that a read-only directory really refuses: this process, or, under root (whom
// permissions do not stop), a child that drops to "nobody". Returns the check's complaint, empty when fine.
std::string withoutRootPrivileges(const std::function<std::string()>& check) {
    // The check reports through a string because a failed expectation inside a forked child would
    // never reach the parent's test result.
    if (geteuid() != 0) return check();
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        close(fds[0]);
        // The group is changed first: once the process has given up the root user it may no longer
        // change its group.
        std::string result = (setgid(65534) == 0 && setuid(65534) == 0) ? check() : "cannot drop root";
        if (write(fds[1], result.data(), result.size()) < 0) _exit(2);
        // Leaves without running destructors or test teardown, which belong to the parent.
        _exit(0);
    }
    close(fds[1]);
    std::string result;
    char buf[512];
    // Reads until the child closes its end, in pieces of up to 512 bytes. Doing this before
    // waitpid keeps a long complaint from filling the pipe and blocking the child for good.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) result.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that crashed may have sent nothing, which would look like success. Adding the status
    // makes the result non-empty.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        result += " (child status " + std::to_string(status) + ")";
    return result;
}

// A directory inside `tmp` that every user may enter, so that "nobody" can reach it.
std::string sharedSubdir(const TempDir& tmp) {
    // Access to a file needs search permission on each directory above it, so the temporary
    // directory itself has to be opened up, not just the one inside.
    fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    const std::string dir = tmp.file("data");
    fs::create_directory(dir);
    return dir;
}

// Nobody may write in it any more.
void lockDown(const std::string& dir) {
    // Without write permission on the directory, files in it can be neither created, renamed nor
    // deleted. The permissions of files already there are unaffected.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
}

TEST(SqlitePreferencesNoDisk, ReadOnlyDirectoryFallsBackToMemory) {
    TempDir tmp;
    const std::string ro = sharedSubdir(tmp);
    lockDown(ro);
    const std::string path = ro + "/prefs.sqlite";
    const std::string complaint = withoutRootPrivileges([&]() -> std::string {
        mv::LogCapture cap;
        auto p = SqlitePreferences::open(path);
        if (!anyLineHas(cap, {path, "memory only"})) return "no log line naming the file:\n" + dump(cap);
        p->setInt("star", 140);
        p->setString("levelData", "1|1");
        if (p->getInt("star") != 140 || p->getString("levelData") != "1|1")
            return "memory store lost a value";
        cap.clear();
        // Values are served from memory, yet flush must still return false, so that callers are
        // not told a save exists.
        if (p->flush()) return "flush() succeeded without a disk";
        if (!anyLineHas(cap, {path, "not saved"})) return "no log line for the failed flush:\n" + dump(cap);
        return "";
    });
    EXPECT_EQ(complaint, "");
    // Shows that the attempt left nothing behind, neither a database nor a side file.
    EXPECT_TRUE(fs::is_empty(ro));
}

TEST(SqlitePreferencesNoDisk, UnusableFileInReadOnlyDirectoryIsLeftInPlace) {
    TempDir tmp;
    const std::string ro = sharedSubdir(tmp);
    const std::string path = ro + "/prefs.sqlite";
    const std::string garbage(3000, '\x7f');
    writeFile(path, garbage);
    // Readable by all, so the store can look at the contents and judge them unusable. What stops
    // the move aside is the locked directory, since renaming needs write permission there.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    lockDown(ro);
    const std::string complaint = withoutRootPrivileges([&]() -> std::string {
        mv::LogCapture cap;
        auto p = SqlitePreferences::open(path);
        if (!anyLineHas(cap, {path, "cannot be moved aside", "memory only"}))
            return "no log line:\n" + dump(cap);
        p->setInt("turn", 3);
        if (p->getInt("turn") != 3) return "memory store lost a value";
        if (p->flush()) return "flush() succeeded without a disk";
        return "";
    });
    EXPECT_EQ(complaint, "");
    // When the file cannot be moved it must be left as it was, not overwritten in place.
    EXPECT_EQ(readFile(path), garbage);
    EXPECT_TRUE(asideFiles(ro).empty());
}

// A save we may read but not write is loaded as it is and never moved aside.
TEST(SqlitePreferencesNoDisk, ReadOnlyFileIsLoadedAndLeftInPlace) {
    TempDir tmp;
    const std::string dir = sharedSubdir(tmp);
    // Moving the file aside would be possible here, so finding it still in place shows that a
    // read-only save is not treated as a damaged one.
    fs::permissions(dir, fs::perms::all);  // writable by all: only the file itself is read-only
    const std::string path = dir + "/prefs.sqlite";
    {
        auto p = SqlitePreferences::open(path);
        p->setInt("level", 6);
        p->setString("levelData", "4|4");
        ASSERT_TRUE(p->flush());
    }
    // Done after the store is closed and before the snapshot, so the bytes compared at the end are
    // those of a finished save.
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string before = readFile(path);
    const std::string complaint = withoutRootPrivileges([&]() -> std::string {
        mv::LogCapture cap;
        auto p = SqlitePreferences::open(path);
        if (!anyLineHas(cap, {path, "read-only"})) return "no log line:\n" + dump(cap);
        if (p->getInt("level") != 6 || p->getString("levelData") != "4|4")
            return "the saved values were not read";
        // Changes are accepted in memory although they cannot be saved; only flush reports the
        // failure.
        p->setInt("level", 7);
        if (p->getInt("level") != 7) return "a pending change is not visible";
        cap.clear();
        if (p->flush()) return "flush() succeeded on a read-only file";
        if (!anyLineHas(cap, {path, "flush failed"}))
            return "no log line for the failed flush:\n" + dump(cap);
        return "";
    });
    EXPECT_EQ(complaint, "");
    EXPECT_EQ(readFile(path), before);
    EXPECT_TRUE(asideFiles(dir).empty());
}

// ---------------------------------------------------------------------------------------------------------
// Hostile disks, made for real: a small tmpfs that fills up, a read-only bind mount. Both need the right
// to mount (root); elsewhere these tests skip.

using mv::testing::fillDisk;
using mv::testing::Mount;

// A saved game's worth of keys: most of them strings, as the board's cells are.
void writeSave(Preferences& p, int level) {
    // Writes 122 keys, and all the texts start with the level, so no text stays the same from one
    // level to the next. Level 7 and index 1 give "7" followed by 150 times 'b'.
    p.setInt("hasData", 1);
    p.setInt("level", level);
    for (int i = 0; i < 120; ++i)
        p.setString("runnerPath" + std::to_string(i), std::to_string(level) + std::string(150, 'a' + i % 26));
}

// Rebuilds the same texts as writeSave, so the two must be changed together. Keys left over from
// another level fail the comparison, which makes a half-written save count as no save.
bool holdsSave(const Preferences& p, int level) {
    if (p.getInt("hasData") != 1 || p.getInt("level") != level) return false;
    for (int i = 0; i < 120; ++i)
        if (p.getString("runnerPath" + std::to_string(i)) !=
            std::to_string(level) + std::string(150, 'a' + i % 26))
            return false;
    return true;
}

TEST(SqlitePreferencesHostileDisk, FullDiskAtStartKeepsTheGoodSaveAndSavesOnceThereIsSpace) {
    TempDir tmp;
    const std::string disk = tmp.file("disk");
    // One MiB: room for the first save, and small enough to fill up quickly.
    auto mounted = Mount::tmpfs(disk, 1 << 20);
    SKIP_WITHOUT_MOUNT(mounted);
    const std::string path = disk + "/prefs.sqlite";
    {
        auto p = SqlitePreferences::open(path);
        writeSave(*p, 7);
        ASSERT_TRUE(p->flush());
    }  // closed cleanly: no log and no shared-memory file left beside it
    // With no index file left over, the next open meets a full disk at the moment SQLite would
    // want to create one.
    ASSERT_FALSE(fs::exists(path + "-shm"));
    const std::string before = readFile(path);
    ASSERT_GT(fillDisk(disk + "/filler"), 0u);

    mv::LogCapture cap;
    auto p = SqlitePreferences::open(path);
    // Lack of space says nothing about the save itself, so it must not be handled like a damaged
    // file.
    EXPECT_TRUE(asideFiles(disk).empty()) << dump(cap);
    EXPECT_TRUE(holdsSave(*p, 7)) << "the good save was not loaded:\n" << dump(cap);

    writeSave(*p, 8);
    cap.clear();
    EXPECT_FALSE(p->flush());
    EXPECT_TRUE(anyLineHas(cap, {path, "cannot be saved right now"})) << dump(cap);
    // A second failure of the same kind is not repeated every turn.
    cap.clear();
    EXPECT_FALSE(p->flush());
    EXPECT_TRUE(cap.lines().empty()) << dump(cap);
    // Two failed flushes must leave the main file untouched, with level 7 still whole in it.
    EXPECT_EQ(readFile(path), before);

    fs::remove(disk + "/filler");
    cap.clear();
    // No value is set again after space is freed: level 8 has waited through both failures and is
    // written now.
    EXPECT_TRUE(p->flush()) << dump(cap);
    EXPECT_TRUE(anyLineHas(cap, {path, "saving works again"})) << dump(cap);
    p.reset();
    auto again = SqlitePreferences::open(path);
    EXPECT_TRUE(holdsSave(*again, 8));
    EXPECT_TRUE(asideFiles(disk).empty());
}

TEST(SqlitePreferencesHostileDisk, FullDiskForANewPlayerCreatesTheStoreOnceThereIsSpace) {
    TempDir tmp;
    const std::string disk = tmp.file("disk");
    auto mounted = Mount::tmpfs(disk, 256 << 10);
    SKIP_WITHOUT_MOUNT(mounted);
    const std::string path = disk + "/prefs.sqlite";
    // The disk is filled before any store exists, so here even creating the database has to wait.
    ASSERT_GT(fillDisk(disk + "/filler"), 0u);

    mv::LogCapture cap;
    auto p = SqlitePreferences::open(path);
    writeSave(*p, 2);
    EXPECT_FALSE(p->flush());
    EXPECT_TRUE(anyLineHas(cap, {path, "cannot be saved right now"})) << dump(cap);

    fs::remove(disk + "/filler");
    // A change made after the failure joins the waiting ones, and a single flush must create the
    // store and write them all.
    p->setInt("star", 120);
    EXPECT_TRUE(p->flush()) << dump(cap);
    p.reset();
    auto again = SqlitePreferences::open(path);
    EXPECT_TRUE(holdsSave(*again, 2)) << "changes made before the store could be created were lost";
    EXPECT_EQ(again->getInt("star"), 120);
}

// With little room left the log must not eat it: every save of a long game lands.
TEST(SqlitePreferencesHostileDisk, LittleFreeSpaceKeepsEverySaveOfALongGame) {
    TempDir tmp;
    const std::string disk = tmp.file("disk");
    auto mounted = Mount::tmpfs(disk, 1 << 20);
    SKIP_WITHOUT_MOUNT(mounted);
    const std::string path = disk + "/prefs.sqlite";
    auto p = SqlitePreferences::open(path);
    writeSave(*p, 1);
    ASSERT_TRUE(p->flush());
    // Leave about 600 KB free: room for the store and a bounded log, not for an unbounded one.
    {
        const int fd = ::open((disk + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // Reserves real blocks for 307,200 bytes, where merely setting the file's size would take
        // no space. The function returns its error number directly, hence the comparison with 0.
        ASSERT_EQ(posix_fallocate(fd, 0, 300 << 10), 0);
        ::close(fd);
    }
    mv::LogCapture cap;
    // These 399 saves write over 7 MB of text in total on a disk of 1 MiB, so they fit only if the
    // log's space is used again and again.
    for (int level = 2; level <= 400; ++level) {
        writeSave(*p, level);
        ASSERT_TRUE(p->flush()) << "save " << level << " failed:\n" << dump(cap);
    }
    std::error_code ec;
    // Measured while the store is open, because a clean close removes the log. On an error
    // file_size returns the largest possible value, so a missing log fails this check too.
    EXPECT_LE(fs::file_size(path + "-wal", ec), 512u << 10);
    p.reset();
    auto again = SqlitePreferences::open(path);
    EXPECT_TRUE(holdsSave(*again, 400));
}

TEST(SqlitePreferencesHostileDisk, ReadOnlyMediaResumesTheGameAndPlaysWithoutSaving) {
    TempDir tmp;
    const std::string data = tmp.file("data");
    fs::create_directory(data);
    {
        auto p = SqlitePreferences::open(data + "/prefs.sqlite");
        writeSave(*p, 5);
        ASSERT_TRUE(p->flush());
    }
    const std::string view = tmp.file("view");
    // The same files now have two paths: the store is opened through the read-only view, while the
    // original directory stays available for inspection.
    auto mounted = Mount::readOnlyView(data, view);
    SKIP_WITHOUT_MOUNT(mounted);
    const std::string path = view + "/prefs.sqlite";
    const std::string before = readFile(path);

    mv::LogCapture cap;
    auto p = SqlitePreferences::open(path);
    EXPECT_TRUE(holdsSave(*p, 5)) << "the saved game was not read:\n" << dump(cap);
    EXPECT_TRUE(anyLineHas(cap, {path, "read-only"})) << dump(cap);
    // Lets a caller learn that progress will not be kept without having to try a flush first.
    EXPECT_FALSE(p->persistent());
    writeSave(*p, 6);
    EXPECT_TRUE(holdsSave(*p, 6));
    EXPECT_FALSE(p->flush());
    cap.clear();
    // The first failed flush was allowed to log; the following five must return false in silence,
    // so a long game does not fill the log.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(p->flush());
    EXPECT_TRUE(cap.lines().empty()) << "said more than once:\n" << dump(cap);
    EXPECT_EQ(readFile(path), before);
    EXPECT_TRUE(asideFiles(data).empty());
}

// The same on media holding the log of a game that was killed: that log is part of the save, with or
// without the shared-memory index SQLite reads it through (which cannot be made on read-only media).
TEST(SqlitePreferencesHostileDisk, ReadOnlyMediaReadsTheLogOfAKilledGame) {
    for (const bool indexKept : {true, false}) {
        SCOPED_TRACE(indexKept ? "index kept" : "index gone");
        TempDir tmp, scratch;
        const std::string data = tmp.file("data");
        fs::create_directory(data);
        // The save is made in a child so that it can end without closing the store. The parent
        // never holds a connection to these files.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            auto p = SqlitePreferences::open(data + "/prefs.sqlite");
            writeSave(*p, 9);
            _exit(p->flush() ? 0 : 1);  // no close: the log stays as a crash leaves it
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // Makes sure there really is a log to read; otherwise the test could pass on the main file
        // alone.
        ASSERT_GT(fs::file_size(data + "/prefs.sqlite-wal"), 0u);
        if (!indexKept) {
            // The index is removed through the writable directory before the read-only view is
            // mounted, since it could not be removed through the view.
            ASSERT_TRUE(fs::remove(data + "/prefs.sqlite-shm"));
        }
        const std::string db = readFile(data + "/prefs.sqlite"), wal = readFile(data + "/prefs.sqlite-wal");

        const std::string view = tmp.file("view");
        auto mounted = Mount::readOnlyView(data, view);
        SKIP_WITHOUT_MOUNT(mounted);
        const char* oldTmp = std::getenv("TMPDIR");
        // The text is copied because the pointer from getenv may no longer be valid after the
        // setenv below.
        const std::string keptTmp = oldTmp ? oldTmp : "";
        // Points temporary files at an empty directory of this test's own, so anything the store
        // leaves there can be noticed.
        setenv("TMPDIR", scratch.path().c_str(), 1);
        mv::LogCapture cap;
        auto p = SqlitePreferences::open(view + "/prefs.sqlite");
        EXPECT_TRUE(holdsSave(*p, 9)) << dump(cap);
        EXPECT_TRUE(anyLineHas(cap, {view + "/prefs.sqlite", "progress will not be saved"})) << dump(cap);
        EXPECT_FALSE(p->persistent());
        writeSave(*p, 10);
        EXPECT_FALSE(p->flush());
        // The store is destroyed before the scratch directory is inspected, which gives it the
        // chance to clean up whatever it used.
        p.reset();
        // Tests the original pointer and not the copy, because an unset variable and an empty one
        // both give an empty copy but must be restored differently.
        if (oldTmp)
            setenv("TMPDIR", keptTmp.c_str(), 1);
        else
            unsetenv("TMPDIR");
        // Whatever was read from, nothing of it is left behind, and the files on the media are as they were.
        EXPECT_TRUE(fs::is_empty(scratch.path()));
        EXPECT_EQ(readFile(data + "/prefs.sqlite"), db);
        EXPECT_EQ(readFile(data + "/prefs.sqlite-wal"), wal);
        // The index must be neither created nor removed by the read: it exists afterwards exactly
        // when it was kept at the start.
        EXPECT_EQ(fs::exists(data + "/prefs.sqlite-shm"), indexKept);
        EXPECT_TRUE(asideFiles(data).empty());
    }
}

TEST(SqlitePreferences, ReadOnlyAccessLoadsAndNeverWrites) {
    TempDir dir;
    const std::string path = dir.file("prefs.sqlite");
    {
        auto p = SqlitePreferences::open(path);
        writeSave(*p, 3);
        ASSERT_TRUE(p->flush());
    }
    const std::string before = readFile(path);
    // File and directory are both writable here, so it is the requested access alone that keeps
    // the store from writing.
    auto p = SqlitePreferences::open(path, SqlitePreferences::Access::ReadOnly);
    EXPECT_TRUE(holdsSave(*p, 3));
    writeSave(*p, 4);
    EXPECT_FALSE(p->flush());
    p.reset();
    EXPECT_EQ(readFile(path), before);
    // A normal open still finds level 3. The temporary store lives until the end of the full
    // expression, so the reference passed to holdsSave stays valid during the call.
    EXPECT_TRUE(holdsSave(*SqlitePreferences::open(path), 3));
    // No store yet: nothing is created.
    auto fresh = SqlitePreferences::open(dir.file("none.sqlite"), SqlitePreferences::Access::ReadOnly);
    // Without a file the store still accepts values in memory; the failed flush must not create
    // the database as a side effect.
    fresh->setInt("level", 2);
    EXPECT_FALSE(fresh->flush());
    EXPECT_FALSE(fs::exists(dir.file("none.sqlite")));
}

}  // namespace
