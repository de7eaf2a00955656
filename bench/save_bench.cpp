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

using mv::bench::BenchDir;
using mv::bench::PlainSqlite;

void BM_StoreFlushFullSave(benchmark::State& state) {
    BenchDir dir("mv-save-bench");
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
    BenchDir dir("mv-save-bench");
    if (!dir.ok()) return state.SkipWithError("cannot create the bench directory");
    PlainSqlite plain(dir.file("plain.sqlite"));
    if (!plain.ok()) return state.SkipWithError("cannot set up the plain database");
    const auto first = mv::bench::savedGameKeySet(0);
    const auto second = mv::bench::savedGameKeySet(1);
    bool odd = true;
    if (!plain.write(first)) state.SkipWithError("first transaction failed");
    for (auto _ : state) {
        if (!plain.write(odd ? second : first)) {
            state.SkipWithError("transaction failed");
            break;
        }
        odd = !odd;
    }
    state.counters["keys"] = static_cast<double>(first.size());
}

}  // namespace

// Wall time: most of a flush is waiting for fsync, which CPU time does not see.
BENCHMARK(BM_StoreFlushFullSave)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainSqliteTransaction)->UseRealTime()->Unit(benchmark::kMicrosecond);
