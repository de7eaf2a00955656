// The stores keep every key written, new or deleted ones among them, and the SQLite store's list of
// changed keys keeps its nodes from one flush to the next.
#include "platform/spare_nodes.h"

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "platform/sqlite_preferences.h"
#include "support/allocation_counter.h"
#include "support/case_names.h"
#include "support/temp_dir.h"

namespace mv {
namespace {

// Keys shaped like the game's: a level's event flag, a runner cell, a counter.
std::string keyNumber(int i) {
    switch (i % 3) {
        case 0: return std::to_string(i) + "event_afterPlay_Level" + std::to_string(i);
        case 1: return "runnerPath" + std::to_string(i);
        default: return "k" + std::to_string(i);
    }
}

// Writes keys [from, to): ints, floats and texts in turn.
void writeKeys(Preferences& p, int from, int to) {
    for (int i = from; i < to; ++i) {
        const std::string& key = keyNumber(i);
        switch (i % 3) {
            case 0: p.setInt(key, i); break;
            case 1: p.setString(key, "path" + std::to_string(i)); break;
            default: p.setFloat(key, i + 0.5f); break;
        }
    }
}

void expectKeys(const Preferences& p, int from, int to) {
    for (int i = from; i < to; ++i) {
        const std::string key = keyNumber(i);
        switch (i % 3) {
            case 0: EXPECT_EQ(p.getInt(key, -1), i) << key; break;
            case 1: EXPECT_EQ(p.getString(key, "?"), "path" + std::to_string(i)) << key; break;
            default: EXPECT_EQ(p.getFloat(key, -1), i + 0.5f) << key; break;
        }
    }
}

struct StoreCase {
    const char* name;
    std::function<std::unique_ptr<Preferences>(const std::string& dir)> open;
    friend std::ostream& operator<<(std::ostream& out, const StoreCase& c) { return out << c.name; }
};

class SpareNodesInStores : public ::testing::TestWithParam<StoreCase> {
  protected:
    testing::TempDir dir;
};

TEST_P(SpareNodesInStores, ManyNewKeysAndDeletedOnesReadBackAsWritten) {
    std::unique_ptr<Preferences> p = GetParam().open(dir.path());
    writeKeys(*p, 0, 600);
    ASSERT_TRUE(p->flush());
    std::vector<std::string> gone;
    for (int i = 0; i < 12; ++i) gone.push_back(keyNumber(i));
    for (const std::string& k : gone) p->deleteKey(k);
    for (int i = 0; i < 12; ++i) p->setInt("new" + std::to_string(i), i + 100);
    ASSERT_TRUE(p->flush());
    for (const std::string& k : gone) EXPECT_FALSE(p->hasKey(k)) << k;
    for (int i = 0; i < 12; ++i) EXPECT_EQ(p->getInt("new" + std::to_string(i), -1), i + 100);
    expectKeys(*p, 12, 600);
}

TEST_P(SpareNodesInStores, ATextWrittenOverAnotherKindOrALeftoverReadsBackExactly) {
    std::unique_ptr<Preferences> p = GetParam().open(dir.path());
    // A value written over another kind, or over a longer text, reads back as exactly what was written.
    p->setString("a", "a long text that fills the room of the node");
    p->deleteKey("a");
    p->setInt("b", 7);  // takes the node "a" gave back
    EXPECT_EQ(p->getInt("b", -1), 7);
    EXPECT_EQ(p->getString("b", "none"), "none");
    p->deleteKey("b");
    p->setString("c", "x");
    EXPECT_EQ(p->getString("c", "?"), "x");
    p->setFloat("c", 2.5f);
    EXPECT_EQ(p->getFloat("c", -1), 2.5f);
    p->setString("c", "back to text");
    EXPECT_EQ(p->getString("c", "?"), "back to text");
    EXPECT_EQ(p->getFloat("c", -1), -1);
    ASSERT_TRUE(p->flush());
}

INSTANTIATE_TEST_SUITE_P(
    Stores, SpareNodesInStores,
    ::testing::Values(StoreCase{"memory", [](const std::string&) -> std::unique_ptr<Preferences> {
                                    return std::make_unique<MemoryPreferences>();
                                }},
                      StoreCase{"sqlite",
                                [](const std::string& dir) -> std::unique_ptr<Preferences> {
                                    return SqlitePreferences::open(dir + "/prefs.sqlite");
                                }}),
    test::PrintedName());

// A save changes the same hundred keys every turn: once the store has flushed them, changing them
// again and flushing takes nothing from the global allocator.
TEST(SpareNodesInStores, TheSameKeysChangedAgainAfterAFlushAllocateNothing) {
    testing::TempDir dir;
    auto p = SqlitePreferences::open(dir.path() + "/prefs.sqlite");
    writeKeys(*p, 0, 300);
    ASSERT_TRUE(p->flush());
    std::vector<std::string> keys, texts;
    for (int i = 0; i < 300; ++i) {
        keys.push_back(keyNumber(i));
        texts.push_back("path" + std::to_string(i + 1000));
    }
    const long spent = allocations::during([&] {
        for (int i = 0; i < 300; ++i) {
            switch (i % 3) {
                case 0: p->setInt(keys[i], i + 1); break;
                case 1: p->setString(keys[i], texts[i]); break;
                default: p->setFloat(keys[i], i + 1.5f); break;
            }
        }
        p->flush();
    });
    EXPECT_EQ(spent, 0);
    auto again = SqlitePreferences::open(dir.path() + "/prefs.sqlite");
    EXPECT_EQ(again->getInt(keys[3], -1), 4);
    EXPECT_EQ(again->getString(keys[4], "?"), texts[4]);
    EXPECT_EQ(again->getFloat(keys[5], -1), 6.5f);
}

TEST(SpareNodesInStores, WhatANewKeyWroteIsOnDiskAfterReopening) {
    testing::TempDir dir;
    const std::string path = dir.path() + "/prefs.sqlite";
    {
        auto p = SqlitePreferences::open(path);
        writeKeys(*p, 0, 30);
        p->deleteKey(keyNumber(4));
        ASSERT_TRUE(p->flush());
    }
    auto again = SqlitePreferences::open(path);
    expectKeys(*again, 0, 4);
    EXPECT_FALSE(again->hasKey(keyNumber(4)));
    expectKeys(*again, 5, 30);
}

TEST(SpareNodes, ATakenNodeHoldsTheKeyWhetherSpareOrNew) {
    SpareNodes<std::set<std::string>> spares;
    spares.stock(1, 8);
    std::set<std::string> table;
    table.insert(spares.take("a key longer than the room made for it"));
    table.insert(spares.take("second"));  // none left: made anew
    EXPECT_EQ(table, (std::set<std::string>{"a key longer than the room made for it", "second"}));
    spares.give(table.extract("second"));
    spares.give(table.extract("not there"));  // an empty node is not kept
    EXPECT_EQ(spares.size(), 1u);
}

}  // namespace
}  // namespace mv
