#pragma once
// The preferences store on disk: one SQLite file, loaded whole at open and written one transaction per flush.
//
// Durability: the file runs in WAL mode with synchronous=NORMAL. A commit is one append to the write-ahead
// log without an fsync; the log is synced only when it is checkpointed into the database. Once flush()
// returns, the commit is in the operating system's hands, so a process killed at any moment (SIGKILL, a
// crash) keeps every flushed save, and an unfinished commit is ignored on the next open: the store holds the
// previous or the new flushed set, never a mix. A power cut or kernel crash may lose the last few flushes
// since the previous checkpoint, never consistency: WAL frames carry checksums and a torn tail is dropped.
// synchronous=FULL would add one fsync to every flush, and the game flushes after every turn and every star
// change; measured on a 2,000-turn autoplay that fsync was most of the wall time.
//
// The log stays bounded: SQLite checkpoints it every so many pages and cuts it back after a checkpoint.
// Each checkpoint is a sync, so on a disk with room to spare the log may grow to about 4 MB (SQLite's own
// default) and a long game pays for a sync every hundred saves or so; where the disk is nearly full
// (under LOW_SPACE_BYTES free when the store opens) it is checkpointed every 64 pages and kept to 256 KB.
// A flush that fails for lack of space checkpoints, truncates the log and tries once more, so a nearly
// full disk keeps saving as long as the database itself fits.
//
// A hostile disk never costs the player a good save. Only a file that is actually unreadable (not a
// database, corrupt, someone else's schema) is moved aside. A store that cannot be written (read-only
// folder or file) is loaded read-only: the game resumes and plays without saving; where SQLite cannot read
// it in place (a killed game left its log, and the log's index is gone and cannot be made beside it), a
// private copy of the file and its log is read instead. An I/O or space error at
// open keeps the file where it is; the store is then opened for this process alone (the WAL index in
// memory instead of its shared-memory file), or read-only, and every later flush tries to write again.
//
// Used from the main thread only; a second process writing the same file at once is waited for briefly and
// otherwise makes flush() fail, keeping the changes pending (the app keeps a second game away from the data
// directory with a lock file).
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/preferences.h"
#include "platform/spare_nodes.h"

struct sqlite3;
struct sqlite3_stmt;

namespace mv {

class SqlitePreferences : public Preferences {
  public:
    using Value = std::variant<int, float, std::string>;

    // Stored schema version; a file with another version is not ours to read.
    static constexpr int SCHEMA_VERSION = 1;

    // Checkpoint the log once it holds this many pages, and cut it back to this size after a checkpoint:
    // on a disk with room, and on one with less than LOW_SPACE_BYTES free.
    static constexpr int WAL_AUTOCHECKPOINT_PAGES = 1000;
    static constexpr int WAL_SIZE_LIMIT = 4 * 1024 * 1024;
    static constexpr int LOW_SPACE_WAL_AUTOCHECKPOINT_PAGES = 64;
    static constexpr int LOW_SPACE_WAL_SIZE_LIMIT = 256 * 1024;
    static constexpr std::uintmax_t LOW_SPACE_BYTES = 64ull * 1024 * 1024;

    enum class Access {
        ReadWrite,
        ReadOnly,  // read the stored game, never write it (a second game on the same data, --no-save)
    };

    // Opens (or creates) the store at `path`. A file that is not a readable store of ours is moved aside to
    // "<path>.corrupt-<timestamp>" and a fresh store takes its place; a file that cannot be written is read
    // and kept; when nothing can be read or created the result keeps its values in memory only and flush()
    // returns false. Never throws for a bad file or disk.
    static std::unique_ptr<SqlitePreferences> open(const std::string& path,
                                                   Access access = Access::ReadWrite);

    ~SqlitePreferences() override;
    SqlitePreferences(const SqlitePreferences&) = delete;
    SqlitePreferences& operator=(const SqlitePreferences&) = delete;

    int getInt(const std::string& key, int defaultValue = 0) const override;
    float getFloat(const std::string& key, float defaultValue = 0.0f) const override;
    std::string getString(const std::string& key, const std::string& defaultValue = "") const override;
    void setInt(const std::string& key, int value) override;
    void setFloat(const std::string& key, float value) override;
    void setString(const std::string& key, const std::string& value) override;
    bool hasKey(const std::string& key) const override { return values_.count(key) > 0; }
    void deleteKey(const std::string& key) override;
    // Writes every change since the last successful flush in one transaction. On failure nothing is
    // written, the changes stay pending for the next flush, and a line is logged.
    bool flush() override;

    // False when nothing can reach the disk right now (memory only, or read-only).
    bool persistent() const { return db_ != nullptr && !readOnly_; }
    const std::string& path() const { return path_; }

  private:
    enum class Failure {
        None,
        Unusable,     // corrupt, foreign, newer or no database at all: moved aside, then a fresh store
        Unwritable,   // read-only file or folder: read it if we can, never move it
        Unavailable,  // I/O, space or memory error: the file may be good, so it stays where it is
        Busy,         // held by another process: left alone
    };
    struct OpenResult {
        Failure failure = Failure::None;
        std::string reason;
    };
    struct OpenHow {
        bool readOnly = false;
        bool exclusive = false;             // the WAL index in this process's memory, not in the -shm file
        bool immutable = false;             // read a file on read-only media without any side file
        bool load = true;                   // read the values (false: reopening a store whose values we hold)
        const std::string* file = nullptr;  // another file to open than path_ (a private copy of it)
    };

    explicit SqlitePreferences(std::string path);

    using Table = std::unordered_map<std::string, Value>;
    template <class Number>
    void setNumber(const std::string& key, Number value);
    // The value under `key` and whether the key is new.
    std::pair<Value*, bool> slot(const std::string& key);
    void markDirty(const std::string& key);
    void clearDirty();
    void openStore(Access access);
    bool openReadOnly(OpenResult& result);
    bool openPrivateCopy(OpenResult& result);
    std::string reopenForWriting();  // empty when the file is open for writing again
    void reportFlushFailure(const std::string& what);
    OpenResult tryOpen(const OpenHow& how);
    OpenResult checkSchema(int version);
    OpenResult loadAll();
    OpenResult failure(int rc) const;
    bool moveAside(std::string& movedTo, std::string& error) const;
    bool writePending(std::string& error, int& rc);
    void closeDb();
    void close();

    std::string path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    sqlite3_stmt* remove_ = nullptr;
    Table values_;
    std::set<std::string> dirty_;  // keys changed (set or deleted) since the last successful flush
    // The nodes of keys written out, kept with their room for the next keys to change: a save marks
    // the same hundred keys each turn, and without them each turn would allocate a hundred times.
    static constexpr size_t CHANGED_KEYS_ROOM = 512;  // a saved game is some 230 keys
    static constexpr size_t KEY_ROOM = 32;            // the game's keys are at most 28 characters
    SpareNodes<std::set<std::string>> spareDirty_;
    std::string copyDir_;         // the folder of the private copy open in db_, removed on close
    bool readOnly_ = false;       // the file is open for reading only
    bool retryWrites_ = false;    // a flush tries to (re)open the file for writing first
    std::string lastFlushError_;  // the failure last logged; empty after a successful flush
};

}  // namespace mv
