#pragma once
// The preferences store on disk: one SQLite file, loaded whole at open and written one transaction per flush.
//
// Durability: the file runs in WAL mode with synchronous=FULL. A commit is one append to the write-ahead log
// followed by one fsync, so each flush is durable once flush() returns, and a process killed at any moment
// leaves either the previous or the new flushed set (an unfinished WAL commit is ignored on the next open).
// The rollback journal would be just as safe but costs several fsyncs per commit (journal, database, journal
// removal), and the game flushes after every turn.
//
// Used from the main thread only; a second process writing the same file at once is waited for briefly and
// otherwise makes flush() fail, keeping the changes pending.
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>

#include "platform/preferences.h"

struct sqlite3;
struct sqlite3_stmt;

namespace mv {

class SqlitePreferences : public Preferences {
  public:
    using Value = std::variant<int, float, std::string>;

    // Stored schema version; a file with another version is not ours to read.
    static constexpr int SCHEMA_VERSION = 1;

    // Opens (or creates) the store at `path`. A file that cannot be opened or is corrupt is moved aside to
    // "<path>.corrupt-<timestamp>" and a fresh store takes its place; when no store can be created at all the
    // result keeps its values in memory only and flush() returns false. Never throws for a bad file.
    static std::unique_ptr<Preferences> open(const std::string& path);

    ~SqlitePreferences() override;
    SqlitePreferences(const SqlitePreferences&) = delete;
    SqlitePreferences& operator=(const SqlitePreferences&) = delete;

    int getInt(const std::string& key, int defaultValue = 0) const override;
    float getFloat(const std::string& key, float defaultValue = 0.0f) const override;
    std::string getString(const std::string& key, const std::string& defaultValue = "") const override;
    void setInt(const std::string& key, int value) override { set(key, value); }
    void setFloat(const std::string& key, float value) override { set(key, value); }
    void setString(const std::string& key, const std::string& value) override { set(key, value); }
    bool hasKey(const std::string& key) const override { return values_.count(key) > 0; }
    void deleteKey(const std::string& key) override;
    // Writes every change since the last successful flush in one transaction. On failure nothing is
    // written, the changes stay pending for the next flush, and a line is logged.
    bool flush() override;

    // False when the store fell back to memory: nothing will reach the disk in this run.
    bool persistent() const { return db_ != nullptr; }
    const std::string& path() const { return path_; }

  private:
    enum class Failure {
        None,
        Unusable,  // corrupt, foreign, newer or unreadable: moved aside, then a fresh store
        Busy,      // held by another process: left alone
    };
    struct OpenResult {
        Failure failure = Failure::None;
        std::string reason;
    };

    explicit SqlitePreferences(std::string path);

    void set(const std::string& key, Value value);
    void openStore();
    OpenResult tryOpen();
    OpenResult checkSchema(int version);
    OpenResult loadAll();
    OpenResult failure(int rc) const;
    bool moveAside(std::string& movedTo, std::string& error) const;
    bool writePending(std::string& error);
    void close();

    std::string path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    sqlite3_stmt* remove_ = nullptr;
    std::unordered_map<std::string, Value> values_;
    std::set<std::string> dirty_;  // keys changed (set or deleted) since the last successful flush
};

}  // namespace mv
