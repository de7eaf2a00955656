// Flushing a full saved game through the preferences store, beside the same writes as one hand-written
// SQLite transaction with a prepared upsert. The store should cost at most about 1.5 times the plain one.
// Files go to $MV_BENCH_DIR (default /tmp), so the disk under test can be chosen.
#include <stdlib.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "platform/sqlite_preferences.h"
#include "saved_game_keys.h"

namespace {

namespace fs = std::filesystem;

class BenchDir {
  public:
    BenchDir() {
        const char* base = getenv("MV_BENCH_DIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/mv-save-bench-XXXXXX";
        if (mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~BenchDir() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    BenchDir(const BenchDir&) = delete;
    BenchDir& operator=(const BenchDir&) = delete;
    bool ok() const { return !path_.empty(); }
    std::string file(const char* name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

void BM_StoreFlushFullSave(benchmark::State& state) {
    BenchDir dir;
    if (!dir.ok()) return state.SkipWithError("cannot create the bench directory");
    auto prefs = mv::SqlitePreferences::open(dir.file("prefs.sqlite"));
    const auto first = mv::bench::savedGameKeySet(0);
    const auto second = mv::bench::savedGameKeySet(1);
    mv::bench::writeKeys(*prefs, first);
    if (!prefs->flush()) return state.SkipWithError("first flush failed");
    bool odd = true;
    for (auto _ : state) {
        mv::bench::writeKeys(*prefs, odd ? second : first);
        if (!prefs->flush()) return state.SkipWithError("flush failed");
        odd = !odd;
    }
    state.counters["keys"] = static_cast<double>(first.size());
}

// The same table, pragmas, keys and values, written by a bare prepared upsert in one transaction.
void BM_PlainSqliteTransaction(benchmark::State& state) {
    BenchDir dir;
    if (!dir.ok()) return state.SkipWithError("cannot create the bench directory");
    // The store lays out the file (table, WAL mode), so both write into the very same schema.
    const std::string path = dir.file("plain.sqlite");
    if (!mv::SqlitePreferences::open(path)->flush()) return state.SkipWithError("cannot create the database");
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    if (sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return state.SkipWithError("cannot set up the plain database");
    }
    sqlite3_stmt* upsert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO prefs(key, type, ival, fval, sval) VALUES(?1, ?2, ?3, ?4, ?5) "
                       "ON CONFLICT(key) DO UPDATE SET type = excluded.type, ival = excluded.ival, "
                       "fval = excluded.fval, sval = excluded.sval",
                       -1, &upsert, nullptr);
    const auto first = mv::bench::savedGameKeySet(0);
    const auto second = mv::bench::savedGameKeySet(1);
    auto write = [&](const std::vector<mv::bench::SavedKey>& keys) {
        bool ok = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        for (const auto& k : keys) {
            sqlite3_bind_text(upsert, 1, k.key.data(), static_cast<int>(k.key.size()), SQLITE_STATIC);
            if (const auto* i = std::get_if<int>(&k.value)) {
                sqlite3_bind_int(upsert, 2, 0);
                sqlite3_bind_int64(upsert, 3, *i);
                sqlite3_bind_null(upsert, 4);
                sqlite3_bind_null(upsert, 5);
            } else if (const auto* f = std::get_if<float>(&k.value)) {
                sqlite3_bind_int(upsert, 2, 1);
                sqlite3_bind_int64(upsert, 3, std::bit_cast<uint32_t>(*f));
                sqlite3_bind_double(upsert, 4, *f);
                sqlite3_bind_null(upsert, 5);
            } else {
                const auto& s = std::get<std::string>(k.value);
                sqlite3_bind_int(upsert, 2, 2);
                sqlite3_bind_null(upsert, 3);
                sqlite3_bind_null(upsert, 4);
                sqlite3_bind_text(upsert, 5, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
            }
            ok = ok && sqlite3_step(upsert) == SQLITE_DONE;
            sqlite3_reset(upsert);
        }
        return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    };
    bool odd = true;
    if (!write(first)) state.SkipWithError("first transaction failed");
    for (auto _ : state) {
        if (!write(odd ? second : first)) {
            state.SkipWithError("transaction failed");
            break;
        }
        odd = !odd;
    }
    state.counters["keys"] = static_cast<double>(first.size());
    sqlite3_finalize(upsert);
    sqlite3_close(db);
}

}  // namespace

// Wall time: most of a flush is waiting for fsync, which CPU time does not see.
BENCHMARK(BM_StoreFlushFullSave)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainSqliteTransaction)->UseRealTime()->Unit(benchmark::kMicrosecond);
