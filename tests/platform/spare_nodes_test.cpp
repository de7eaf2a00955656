// A store writes keys it has not held before at a level's end (a new level's first events, a cell a
// runner reaches for the first time): those writes take nodes the store made when it opened.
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

TEST_P(SpareNodesInStores, NewKeysTakeSparesUntilTheyRunOutThenStillStore) {
    std::unique_ptr<Preferences> p = GetParam().open(dir.path());
    const int room = static_cast<int>(Preferences::SPARE_KEYS);
    // The keys' texts are made outside the count; the store's own work is counted.
    std::vector<std::string> keys, texts;
    for (int i = 0; i < room; ++i) {
        keys.push_back(keyNumber(i));
        texts.push_back("path" + std::to_string(i));
    }
    const long spent = allocations::during([&] {
        for (int i = 0; i < room; ++i) {
            if (i % 3 == 1) {
                p->setString(keys[i], texts[i]);
            } else if (i % 3 == 0) {
                p->setInt(keys[i], i);
            } else {
                p->setFloat(keys[i], i + 0.5f);
            }
        }
        p->flush();
    });
    EXPECT_EQ(spent, 0) << "the first " << room << " new keys fit the room made at open";

    // Past the room the store allocates, and loses nothing.
    writeKeys(*p, room, room + 40);
    ASSERT_TRUE(p->flush());
    expectKeys(*p, 0, room + 40);
}

TEST_P(SpareNodesInStores, ADeletedKeyGivesItsNodeToTheNextNewKey) {
    std::unique_ptr<Preferences> p = GetParam().open(dir.path());
    const int room = static_cast<int>(Preferences::SPARE_KEYS);
    writeKeys(*p, 0, room + 10);  // every spare used, and more
    ASSERT_TRUE(p->flush());
    std::vector<std::string> gone, fresh;
    for (int i = 0; i < 12; ++i) {
        gone.push_back(keyNumber(i));
        fresh.push_back("new" + std::to_string(i));
    }
    const long spent = allocations::during([&] {
        for (const std::string& k : gone) p->deleteKey(k);
        for (size_t i = 0; i < fresh.size(); ++i) p->setInt(fresh[i], static_cast<int>(i) + 100);
        p->flush();
    });
    EXPECT_EQ(spent, 0);
    for (const std::string& k : gone) EXPECT_FALSE(p->hasKey(k)) << k;
    for (size_t i = 0; i < fresh.size(); ++i) EXPECT_EQ(p->getInt(fresh[i], -1), static_cast<int>(i) + 100);
    expectKeys(*p, 12, room + 10);
}

TEST_P(SpareNodesInStores, ATextWrittenOverAnotherKindOrALeftoverReadsBackExactly) {
    std::unique_ptr<Preferences> p = GetParam().open(dir.path());
    // A spare node's value is a leftover text with room: a new number key must not read as that text,
    // and a new text key must not keep a longer leftover's tail.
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
