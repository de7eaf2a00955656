/*
 * Builds two or more generations of typed key/value pairs and writes them either through a
 * Preferences store or straight into SQLite, so both routes can be timed on equal data. A
 * benchmark makes a BenchDir first, checks ok(), and opens its databases inside it; locals
 * declared later are destroyed earlier, so the files are closed before the directory goes.
 * Alternating two consecutive generations makes every write change its row. PlainSqlite borrows
 * the table from SqlitePreferences, then works on its own connection.
 */
#pragma once
// The keys a full board save writes (about 180), with values that differ from one generation to the next,
// for benchmarks of the save path.
#include <fmt/format.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <bit>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "platform/preferences.h"
#include "platform/sqlite_preferences.h"

namespace mv::bench {

struct SavedKey {
    std::string key;
    // The alternative held selects the setter in writeKeys and the type code in
    // PlainSqlite::write: int 0, float 1, string 2.
    std::variant<int, float, std::string> value;
};

// Every key of a saved game; each value differs between two consecutive generations.
inline std::vector<SavedKey> savedGameKeySet(int generation) {
    const int g = generation;
    std::vector<SavedKey> keys;
    auto add = [&](std::string key, std::variant<int, float, std::string> value) {
        keys.push_back({std::move(key), std::move(value)});
    };
    add("hasData", 1 + g % 2);
    add("star", 100 + g);
    add("level", 5 + g);
    add("pow", 3 + g);
    add("currentKeyNeeded", 2 + g);
    add("keyNeeded", 4 + g);
    add("keyRemain2UpPow", 1 + g);
    add("keyTotal2UpPow", 6 + g);
    add("preShooter", 2 + g);
    // The modulo keeps values within -1 to 10: row 0, col 0 gives -1 in generation 0 and 0 in
    // generation 1.
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 7; ++col)
            add("shooter" + std::to_string(row) + std::to_string(col), (row * 7 + col + g) % 12 - 1);
    for (int row = 0; row < 7; ++row) {
        for (int col = 0; col < 7; ++col) {
            const std::string rc = std::to_string(row) + std::to_string(col);
            add("runner" + rc, std::to_string(12 * (row + 1) + col + g));
            add("runnerRaw" + rc, std::to_string(row + col + g));
            std::string path;
            // Two digits per step from the runner's row down to row 0, so the text grows with the
            // row. Row 2, col 3, generation 0 gives 25, 14, 03, stored as "251403".
            for (int r = row; r >= 0; --r) path += std::to_string(r) + std::to_string((col + g + r) % 7);
            add("runnerPath" + rc, path);
        }
    }
    add("bombTurn", 3 + g);
    add("instantShooterTurn", 4 + g);
    add("bombTurnAgo", -1000 + g);
    add("instantShooterTurnAgo", -990 + g);
    // The modulo bounds the value below 11.25, where a float still tells steps of 0.01 apart.
    add("currentX", 1.25f + 0.01f * static_cast<float>(g % 1000));
    add("turn", 7 + g);
    add("delayTurn", g % 3);
    std::string levelData;
    // Each entry is 10 characters plus a separating space, so the loop stops after 14 entries with
    // 153 characters.
    for (int row = 0; levelData.size() < 150; ++row) {
        if (row > 0) levelData += ' ';
        levelData += std::to_string(3 + (g + row) % 5);
        levelData += "|2|-2|0|";
        levelData += std::to_string((g + row) % 9);
    }
    add("levelData", levelData);
    add("bossPath", "63" + std::to_string(5 - g % 5) + "3425242");
    return keys;
}

// Only sets the values; the caller flushes.
inline void writeKeys(Preferences& prefs, const std::vector<SavedKey>& keys) {
    for (const auto& k : keys) {
        if (const auto* i = std::get_if<int>(&k.value))
            prefs.setInt(k.key, *i);
        else if (const auto* f = std::get_if<float>(&k.value))
            prefs.setFloat(k.key, *f);
        else
            prefs.setString(k.key, std::get<std::string>(k.value));
    }
}

// A fresh directory for one benchmark's files (under $MV_BENCH_DIR or /tmp), removed at the end.
class BenchDir {
  public:
    explicit BenchDir(const char* name) {
        const char* base = getenv("MV_BENCH_DIR");
        // An empty variable counts as unset. mkdtemp replaces the X characters in place, so tmpl
        // then holds the real name; on failure path_ stays empty and ok() is false.
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + name + "-XXXXXX";
        if (mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~BenchDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    BenchDir(const BenchDir&) = delete;
    BenchDir& operator=(const BenchDir&) = delete;
    bool ok() const { return !path_.empty(); }
    std::string file(const char* name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// The yardstick: the same keys and values written by a bare prepared upsert in one transaction, into the
// table, pragmas and journal mode the store lays out.
class PlainSqlite {
  public:
    explicit PlainSqlite(const std::string& path) {
        // The temporary store creates the table and is destroyed when the condition ends, before
        // the connection below opens.
        if (!SqlitePreferences::open(path)->flush()) return;
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) return;
        const std::string pragmas = fmt::format(
            "PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = {}; PRAGMA journal_size_limit = {}",
            SqlitePreferences::WAL_AUTOCHECKPOINT_PAGES, SqlitePreferences::WAL_SIZE_LIMIT);
        if (sqlite3_exec(db_, pragmas.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return;
        // A failed prepare leaves upsert_ null, which ok() reports, as it does for each early
        // return above.
        sqlite3_prepare_v2(db_,
                           "INSERT INTO prefs(key, type, ival, fval, sval) VALUES(?1, ?2, ?3, ?4, ?5) "
                           "ON CONFLICT(key) DO UPDATE SET type = excluded.type, ival = excluded.ival, "
                           "fval = excluded.fval, sval = excluded.sval",
                           -1, &upsert_, nullptr);
    }
    ~PlainSqlite() {
        // The statement goes first, because sqlite3_close refuses a connection that still has one.
        // Both calls accept null.
        sqlite3_finalize(upsert_);
        sqlite3_close(db_);
    }
    PlainSqlite(const PlainSqlite&) = delete;
    PlainSqlite& operator=(const PlainSqlite&) = delete;
    bool ok() const { return upsert_ != nullptr; }

    bool write(const std::vector<SavedKey>& keys) {
        bool ok = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        for (const auto& k : keys) {
            // SQLITE_STATIC makes no copy, so the strings in keys must stay alive and unchanged
            // through the step.
            sqlite3_bind_text(upsert_, 1, k.key.data(), static_cast<int>(k.key.size()), SQLITE_STATIC);
            if (const auto* i = std::get_if<int>(&k.value)) {
                sqlite3_bind_int(upsert_, 2, 0);
                sqlite3_bind_int64(upsert_, 3, *i);
                // Reset keeps old bindings, so each branch binds all the columns, or a value from
                // the previous key would leak into this row.
                sqlite3_bind_null(upsert_, 4);
                sqlite3_bind_null(upsert_, 5);
            } else if (const auto* f = std::get_if<float>(&k.value)) {
                sqlite3_bind_int(upsert_, 2, 1);
                // The exact bits go beside the readable number: 1.25f is stored as 1067450368 here
                // and as 1.25 in fval.
                sqlite3_bind_int64(upsert_, 3, std::bit_cast<uint32_t>(*f));
                sqlite3_bind_double(upsert_, 4, *f);
                sqlite3_bind_null(upsert_, 5);
            } else {
                const auto& s = std::get<std::string>(k.value);
                sqlite3_bind_int(upsert_, 2, 2);
                sqlite3_bind_null(upsert_, 3);
                sqlite3_bind_null(upsert_, 4);
                sqlite3_bind_text(upsert_, 5, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
            }
            ok = ok && sqlite3_step(upsert_) == SQLITE_DONE;
            sqlite3_reset(upsert_);
        }
        // COMMIT comes before ok in the condition so that it runs, and ends the transaction, even
        // after a failed step; the result is still false then.
        return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    }

  private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
};

}  // namespace mv::bench
