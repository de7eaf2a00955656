/*
 * Exercises SnapshotPreferences through its storage: real files in a fresh directory for the
 * fixture tests, and a stub that refuses writes for the last one. Each open() builds a new store
 * on the same path, so a second store sees only what a flush put on disk, not what the first still
 * held in memory. The tests cover values that survive a reopen, bad data that is set aside, and
 * saves that are cut short or fail.
 */
#include "platform/snapshot_preferences.h"

#include <unistd.h>  // mkdtemp

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/log.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

class SnapshotDir : public ::testing::Test {
  protected:
    // mkdtemp replaces the X's in the buffer it is given, so the template must be a writable
    // string and is copied to dir only after the call.
    SnapshotDir() {
        std::string tmpl = "/tmp/mv-snapshot-test-XXXXXX";
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir = tmpl;
        path = dir + "/prefs.json";
    }
    // The owner's rights come back first, because a directory without them cannot be emptied. Both
    // calls take an error_code, since an exception leaving a destructor would end the test
    // program.
    ~SnapshotDir() override {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    std::unique_ptr<SnapshotPreferences> open() {
        return std::make_unique<SnapshotPreferences>(std::make_unique<FileSnapshotStorage>(path));
    }
    // The temporary stream closes at the end of the statement, so the text is in the file before a
    // store opens it.
    static void write(const std::string& file, const std::string& text) { std::ofstream(file) << text; }
    static std::string read(const std::string& file) {
        std::ifstream in(file);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::string dir, path;
};

TEST_F(SnapshotDir, AFlushedSnapshotReopensWithEveryTypeAndValue) {
    {
        auto p = open();
        p->setInt("level", 12);
        // The smallest int has no literal of its own: 2147483648 does not fit an int, so it is
        // reached as -2147483647 - 1.
        p->setInt("negative", -2147483647 - 1);
        p->setFloat("speed", 0.1f);
        p->setFloat("whole", 3.0f);
        p->setString("rows", "1,2,\"3\"\n\xC3\xA9");
        p->setString("empty", "");
        ASSERT_TRUE(p->flush());
        p->setInt("level", 13);  // not flushed: not stored
    }
    auto p = open();
    EXPECT_EQ(p->getInt("level"), 12);
    EXPECT_EQ(p->getInt("negative"), -2147483647 - 1);
    EXPECT_EQ(p->getFloat("speed"), 0.1f);  // bit for bit
    EXPECT_EQ(p->getFloat("whole"), 3.0f);
    EXPECT_EQ(p->getInt("whole", -1), -1);  // a float stays a float
    EXPECT_EQ(p->getString("rows"), "1,2,\"3\"\n\xC3\xA9");
    // Presence is checked with hasKey because an empty text could look the same as a missing key.
    EXPECT_TRUE(p->hasKey("empty"));
}

TEST_F(SnapshotDir, DeletedKeysAreGoneAfterTheNextFlush) {
    {
        auto p = open();
        p->setInt("a", 1);
        p->setInt("b", 2);
        // This flush puts "a" on disk, so the next one has to remove a stored key and not just
        // leave out a pending one.
        ASSERT_TRUE(p->flush());
        p->deleteKey("a");
        ASSERT_TRUE(p->flush());
    }
    auto p = open();
    EXPECT_FALSE(p->hasKey("a"));
    EXPECT_EQ(p->getInt("b"), 2);
}

TEST_F(SnapshotDir, UnreadableDataStartsFreshAndIsKeptAside) {
    // In order: broken syntax, an array at the top, another format number, text where an int
    // belongs, an int above 2147483647, and a value without its type tag.
    const std::string cases[] = {
        "{not json",
        "[1, 2]",
        R"({"format": 2, "values": {}})",
        R"({"format": 1, "values": {"level": {"i": "twelve"}}})",
        R"({"format": 1, "values": {"level": {"i": 99999999999}}})",
        R"({"format": 1, "values": {"level": 12}})",
    };
    for (const std::string& bad : cases) {
        write(path, bad);
        LogCapture log;
        auto p = open();
        EXPECT_FALSE(p->hasKey("level")) << bad;
        EXPECT_TRUE(log.containsPrefix("Stored game data is unreadable")) << bad;
        // The bad data is still there, under another name; the fresh store saves over the old name.
        bool kept = false;
        // rfind with position 0 tests for a prefix. The content must match too, so a renamed but
        // damaged copy does not count.
        for (const auto& e : fs::directory_iterator(dir))
            kept |=
                e.path().filename().string().rfind("prefs.json.unreadable-", 0) == 0 && read(e.path()) == bad;
        EXPECT_TRUE(kept) << bad;
        p->setInt("level", 1);
        ASSERT_TRUE(p->flush());
        EXPECT_EQ(open()->getInt("level"), 1);
        // Only prefs.json remains for the next case, whose write() then replaces its content.
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path() != path) fs::remove(e.path());
    }
}

TEST_F(SnapshotDir, ALeftoverTemporaryFileFromAnInterruptedSaveChangesNothing) {
    {
        auto p = open();
        p->setInt("turn", 5);
        ASSERT_TRUE(p->flush());
    }
    write(path + ".tmp", R"({"format": 1, "values": {"turn": {"i)");  // a save cut off mid-write
    EXPECT_EQ(open()->getInt("turn"), 5);
}

TEST_F(SnapshotDir, AFailedWriteIsReportedAndTheValuesStayForTheNextFlush) {
    auto p = open();
    p->setInt("turn", 7);
    std::string reason;
    p->onWriteFailure = [&](const std::string& r) { reason = r; };
    fs::create_directory(path + ".tmp");  // in the way of the save, even for root
    LogCapture log;
    EXPECT_FALSE(p->flush());
    EXPECT_FALSE(reason.empty());
    EXPECT_TRUE(log.containsPrefix("Cannot save the game"));
    EXPECT_EQ(p->getInt("turn"), 7);
    fs::remove(path + ".tmp");
    // Nothing is set again before this flush, so it succeeds in storing 7 only if the failed one
    // left the change pending.
    EXPECT_TRUE(p->flush());
    EXPECT_EQ(open()->getInt("turn"), 7);
}

// A storage that refuses every write, as a full or blocked browser storage does.
struct FullStorage : SnapshotStorage {
    // No snapshot and no error text: the store starts empty, as on a first run.
    std::optional<std::string> read(std::string&) override { return std::nullopt; }
    bool write(const std::string&, std::string& error) override {
        error = "QuotaExceededError";
        return false;
    }
    std::string keepAside(const std::string&) override { return {}; }
};

TEST(SnapshotPreferences, FullStorageReportsEachFailedSaveAndTheGameKeepsItsValues) {
    SnapshotPreferences p(std::make_unique<FullStorage>());
    int failures = 0;
    p.onWriteFailure = [&](const std::string& r) {
        ++failures;
        EXPECT_EQ(r, "QuotaExceededError");
    };
    p.setInt("star", 300);
    EXPECT_FALSE(p.flush());
    // No value changes between the two calls. The second must still try to write, which brings the
    // count of failures to 2.
    EXPECT_FALSE(p.flush());
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(p.getInt("star"), 300);
}

}  // namespace
}  // namespace mv
