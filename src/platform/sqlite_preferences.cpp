#include "platform/sqlite_preferences.h"

#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

#include <fmt/format.h>
#include <sqlite3.h>

#include "platform/log.h"

namespace mv {

namespace fs = std::filesystem;

namespace {

// Column `type` of the prefs table.
enum StoredType : int { STORED_INT = 0, STORED_FLOAT = 1, STORED_STRING = 2 };

// Version 1. A float keeps its exact bit pattern in ival (SQLite turns NaN into NULL and may drop the sign of
// -0.0 in a REAL column); fval holds the same number for people reading the file. No CHECK on `type`: with
// one, SQLite ran each upsert several times slower (a flush took 7 ms instead of 0.4 ms of CPU); rows of an
// unknown type are skipped at load instead.
constexpr const char* CREATE_SCHEMA =
    "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, ival INTEGER, fval REAL, "
    "sval TEXT);"
    "PRAGMA user_version = 1;";
constexpr const char* EXPECTED_COLUMNS[] = {"key", "type", "ival", "fval", "sval"};

constexpr const char* UPSERT_SQL =
    "INSERT INTO prefs(key, type, ival, fval, sval) VALUES(?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(key) DO UPDATE SET type = excluded.type, ival = excluded.ival, fval = excluded.fval, "
    "sval = excluded.sval";
constexpr const char* DELETE_SQL = "DELETE FROM prefs WHERE key = ?1";

// Long enough to outlast another process's commit, short enough not to freeze the game.
constexpr int BUSY_TIMEOUT_MS = 1000;

// Files SQLite keeps beside the database; they belong to it and move with it.
constexpr const char* SIDE_FILES[] = {"-wal", "-shm", "-journal"};

bool exists(const std::string& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

bool anyExists(const std::string& base) {
    if (exists(base)) return true;
    for (const char* side : SIDE_FILES)
        if (exists(base + side)) return true;
    return false;
}

std::string timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

bool sameValue(const SqlitePreferences::Value& a, const SqlitePreferences::Value& b) {
    if (a.index() != b.index()) return false;
    // Floats compare by bits, so that -0.0 over 0.0 or a NaN is still written.
    if (const auto* fa = std::get_if<float>(&a))
        return std::bit_cast<uint32_t>(*fa) == std::bit_cast<uint32_t>(std::get<float>(b));
    return a == b;
}

std::string columnText(sqlite3_stmt* st, int col) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(st, col))) : std::string();
}

// One prepared statement for the duration of a scope.
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    int rc = SQLITE_OK;
    Statement(sqlite3* db, const char* sql) { rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
    ~Statement() { sqlite3_finalize(stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
};

}  // namespace

std::unique_ptr<SqlitePreferences> SqlitePreferences::open(const std::string& path, Access access) {
    std::unique_ptr<SqlitePreferences> prefs(new SqlitePreferences(path));
    prefs->openStore(access);
    prefs->spareDirty_.stock(CHANGED_KEYS_ROOM, KEY_ROOM);
    return prefs;
}

SqlitePreferences::SqlitePreferences(std::string path) : path_(std::move(path)) {}

// Unflushed changes are dropped on purpose: the stored game is always the last one the game flushed.
SqlitePreferences::~SqlitePreferences() {
    close();
}

void SqlitePreferences::closeDb() {
    sqlite3_finalize(upsert_);
    sqlite3_finalize(remove_);
    upsert_ = remove_ = nullptr;
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    readOnly_ = false;
    if (!copyDir_.empty()) {
        std::error_code ec;
        fs::remove_all(copyDir_, ec);
        copyDir_.clear();
    }
}

void SqlitePreferences::close() {
    closeDb();
    values_.clear();
    dirty_.clear();
}

SqlitePreferences::OpenResult SqlitePreferences::failure(int rc) const {
    std::string reason = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return {Failure::Busy, std::move(reason)};
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return {Failure::Unwritable, std::move(reason)};
        case SQLITE_CANTOPEN: {
            // Something that is not a file where the store belongs is in the way; anything else is a file
            // or folder we may not open for writing (its side files cannot be created, say).
            std::error_code ec;
            const auto st = fs::status(path_, ec);
            if (!ec && fs::exists(st) && !fs::is_regular_file(st))
                return {Failure::Unusable, std::move(reason)};
            return {Failure::Unwritable, std::move(reason)};
        }
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_NOMEM:
        case SQLITE_NOLFS:
        case SQLITE_PROTOCOL:
            return {Failure::Unavailable, std::move(reason)};
        default:
            return {Failure::Unusable, std::move(reason)};
    }
}

bool SqlitePreferences::openReadOnly(OpenResult& result) {
    result = tryOpen({.readOnly = true});
    if (result.failure == Failure::None) return true;
    closeDb();
    values_.clear();
    // On read-only media SQLite cannot create the WAL index beside the file. With no log left over (the
    // game closed cleanly), the database file alone is the whole store and can be read as immutable.
    std::error_code ec;
    const bool logLeft = fs::exists(path_ + "-wal", ec) && fs::file_size(path_ + "-wal", ec) > 0;
    if (result.failure == Failure::Unusable) return false;
    // The log of a killed game is part of the save, but SQLite reads a log only through its index, and
    // the index cannot be made here: a copy of the file and its log in a folder of our own can.
    if (logLeft) return openPrivateCopy(result);
    const OpenResult immutable = tryOpen({.readOnly = true, .immutable = true});
    if (immutable.failure == Failure::None) {
        result = immutable;
        return true;
    }
    closeDb();
    values_.clear();
    return false;
}

bool SqlitePreferences::openPrivateCopy(OpenResult& result) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string dir = (base / "mergevolley-store-XXXXXX").string();
    if (!mkdtemp(dir.data())) return false;
    const std::string copy = dir + "/prefs.sqlite";
    fs::copy_file(path_, copy, ec);
    if (!ec) fs::copy_file(path_ + "-wal", copy + "-wal", ec);
    if (ec) {
        fs::remove_all(dir, ec);
        return false;
    }
    copyDir_ = dir;  // from here on closeDb() removes it
    const OpenResult r = tryOpen({.readOnly = true, .file = &copy});
    if (r.failure != Failure::None) {
        closeDb();
        values_.clear();
        return false;
    }
    result = r;
    logLine("Preferences store {}: its log has no index and none can be made beside it; read from a copy",
            path_);
    return true;
}

void SqlitePreferences::openStore(Access access) {
    // SQLite would take an empty name for a temporary file that vanishes on close.
    if (path_.empty()) {
        logWarn("Preferences store has no file name; keeping preferences in memory only");
        return;
    }
    const bool existed = anyExists(path_);
    if (access == Access::ReadOnly) {
        OpenResult r;
        if (!existed) {
            logWarn("Preferences store {} does not exist; playing without saving", path_);
        } else if (openReadOnly(r)) {
            logWarn(
                "Preferences store {} is opened read-only; the saved game is loaded but progress will not "
                "be saved",
                path_);
        } else {
            logWarn("Preferences store {} cannot be read ({}); playing without saving", path_, r.reason);
        }
        return;
    }

    OpenResult first = tryOpen({});
    if (first.failure == Failure::None) {
        // A good save we may not write is still read, never moved aside; flushes then fail and say so.
        if (sqlite3_db_readonly(db_, "main") == 1) {
            readOnly_ = true;
            logWarn("Preferences store {} is read-only; its values are loaded but progress will not be saved",
                    path_);
        }
        return;
    }
    close();

    if (first.failure == Failure::Unavailable && existed) {
        // Most often the disk is full and the shared-memory index cannot grow: without it the file is
        // still ours to read and write, as long as no other process needs to share it.
        const OpenResult alone = tryOpen({.exclusive = true});
        if (alone.failure == Failure::None) {
            logWarn(
                "Preferences store {}: its shared-memory index cannot be used ({}); opened for this game "
                "alone",
                path_, first.reason);
            return;
        }
        close();
        OpenResult ro;
        if (openReadOnly(ro)) {
            readOnly_ = true;
            retryWrites_ = true;
            logWarn(
                "Preferences store {} cannot be written right now ({}); the saved game is loaded, progress "
                "cannot be saved right now and saving is tried again at the next save",
                path_, first.reason);
            return;
        }
        // Never overwrite a store this game could not read: it may hold a good save.
        logWarn(
            "Preferences store {} cannot be read right now ({}); it is kept as it is, and progress "
            "cannot be saved in this run (keeping preferences in memory only)",
            path_, first.reason);
        return;
    }
    if (first.failure == Failure::Busy) {
        logWarn("Preferences store {} is in use by another process ({}); keeping preferences in memory only",
                path_, first.reason);
        return;
    }
    if (!existed) {
        // Nothing is lost by trying again: there is no file to overwrite.
        retryWrites_ = first.failure == Failure::Unavailable;
        logWarn("Preferences store {} cannot be created ({}); keeping preferences in memory only{}", path_,
                first.reason, retryWrites_ ? ", saving is tried again at the next save" : "");
        return;
    }
    if (first.failure == Failure::Unwritable) {
        OpenResult ro;
        if (openReadOnly(ro)) {
            readOnly_ = true;
            logWarn(
                "Preferences store {} is read-only ({}); the saved game is loaded but progress will not be "
                "saved",
                path_, first.reason);
            return;
        }
        if (ro.failure != Failure::Unusable) {
            logWarn(
                "Preferences store {} cannot be read ({}); it is kept as it is, keeping preferences in "
                "memory only",
                path_, ro.reason);
            return;
        }
        first = ro;
    }

    std::string movedTo, moveError;
    if (!moveAside(movedTo, moveError)) {
        logWarn(
            "Preferences store {} is unusable ({}) and cannot be moved aside ({}); keeping preferences in "
            "memory only",
            path_, first.reason, moveError);
        return;
    }
    const OpenResult fresh = tryOpen({});
    if (fresh.failure != Failure::None) {
        close();
        retryWrites_ = fresh.failure == Failure::Unavailable;
        logWarn(
            "Preferences store {} is unusable ({}); moved it aside to {}, but a fresh store cannot be "
            "created ({}); keeping preferences in memory only",
            path_, first.reason, movedTo, fresh.reason);
        return;
    }
    logWarn("Preferences store {} is unusable ({}); moved it aside to {} and started a fresh store", path_,
            first.reason, movedTo);
}

namespace {

// A file: URI for SQLite, every byte outside the unreserved set percent-encoded.
std::string fileUri(const std::string& path, const char* query) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += HEX[c >> 4];
            uri += HEX[c & 15];
        }
    }
    return uri + query;
}

// The 16 bytes every SQLite database begins with.
constexpr char SQLITE_HEADER[] = "SQLite format 3";

// SQLite takes a file shorter than its smallest page for an empty database and writes over it; such a file
// (not empty, which SQLite itself leaves behind when killed before its first write) is not ours.
bool tooShortForADatabase(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || size == 0 || size >= 512) return false;
    // A log beside a short file may hold the whole database (a first checkpoint cut short).
    const auto walSize = fs::file_size(path + "-wal", ec);
    if (!ec && walSize > 0) return false;
    std::ifstream in(path, std::ios::binary);
    char head[sizeof SQLITE_HEADER] = {};
    in.read(head, sizeof head);
    return in.gcount() != static_cast<std::streamsize>(sizeof head) ||
           std::memcmp(head, SQLITE_HEADER, sizeof head) != 0 || size < 100;
}

}  // namespace

SqlitePreferences::OpenResult SqlitePreferences::tryOpen(const OpenHow& how) {
    const std::string& file = how.file ? *how.file : path_;
    // A journal without its database would be replayed into the fresh file.
    if (!exists(file) && anyExists(file)) return {Failure::Unusable, "journal files without their database"};
    if (tooShortForADatabase(file)) return {Failure::Unusable, "file is not a database (too short)"};

    const int flags = how.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const std::string name = how.immutable ? fileUri(file, "?immutable=1") : file;
    int rc = sqlite3_open_v2(name.c_str(), &db_, flags | (how.immutable ? SQLITE_OPEN_URI : 0), nullptr);
    if (rc != SQLITE_OK) return failure(rc);
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, BUSY_TIMEOUT_MS);
    if (how.exclusive) {
        rc = sqlite3_exec(db_, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return failure(rc);
    }

    // The first read is where a file that is no database at all shows itself.
    int version = 0;
    {
        Statement st(db_, "PRAGMA user_version");
        if (st.rc != SQLITE_OK) return failure(st.rc);
        rc = sqlite3_step(st.stmt);
        if (rc != SQLITE_ROW) return failure(rc);
        version = sqlite3_column_int(st.stmt, 0);
    }
    if (how.load) {
        Statement st(db_, "PRAGMA integrity_check(1)");
        if (st.rc != SQLITE_OK) return failure(st.rc);
        rc = sqlite3_step(st.stmt);
        if (rc != SQLITE_ROW) return failure(rc);
        const std::string result = columnText(st.stmt, 0);
        if (result != "ok") return {Failure::Unusable, "integrity check failed: " + result};
    }
    if (OpenResult r = checkSchema(version); r.failure != Failure::None) return r;

    const bool writable = !how.readOnly && sqlite3_db_readonly(db_, "main") == 0;
    if (writable) {
        // Where WAL is refused (no shared memory beside the file) the rollback journal still commits
        // atomically, so whichever mode we get is kept.
        {
            Statement st(db_, "PRAGMA journal_mode = WAL");
            if (st.rc != SQLITE_OK) return failure(st.rc);
            rc = sqlite3_step(st.stmt);
            if (rc != SQLITE_ROW) return failure(rc);
        }
        std::error_code ec;
        const fs::space_info space = fs::space(fs::absolute(path_, ec).parent_path(), ec);
        const bool lowSpace = ec || space.available < LOW_SPACE_BYTES;
        const std::string pragmas = fmt::format(
            "PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = {}; PRAGMA journal_size_limit = {};",
            lowSpace ? LOW_SPACE_WAL_AUTOCHECKPOINT_PAGES : WAL_AUTOCHECKPOINT_PAGES,
            lowSpace ? LOW_SPACE_WAL_SIZE_LIMIT : WAL_SIZE_LIMIT);
        rc = sqlite3_exec(db_, pragmas.c_str(), nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return failure(rc);

        if (version == 0) {
            rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            if (rc == SQLITE_OK) rc = sqlite3_exec(db_, CREATE_SCHEMA, nullptr, nullptr, nullptr);
            if (rc == SQLITE_OK) rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK) {
                OpenResult r = failure(rc);
                if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
                return r;
            }
        }

        rc = sqlite3_prepare_v3(db_, UPSERT_SQL, -1, SQLITE_PREPARE_PERSISTENT, &upsert_, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_prepare_v3(db_, DELETE_SQL, -1, SQLITE_PREPARE_PERSISTENT, &remove_, nullptr);
        if (rc != SQLITE_OK) return failure(rc);
    } else {
        readOnly_ = true;
    }

    // An empty file opened read-only has no table yet: nothing stored.
    if (!how.load || version == 0) return {};
    return loadAll();
}

SqlitePreferences::OpenResult SqlitePreferences::checkSchema(int version) {
    if (version == 0) {
        // A brand-new file; an unversioned one with tables in it belongs to something else.
        Statement st(db_, "SELECT count(*) FROM sqlite_schema WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
        if (st.rc != SQLITE_OK) return failure(st.rc);
        const int rc = sqlite3_step(st.stmt);
        if (rc != SQLITE_ROW) return failure(rc);
        if (sqlite3_column_int(st.stmt, 0) > 0)
            return {Failure::Unusable, "wrong schema: unversioned tables"};
        return {};
    }
    if (version > SCHEMA_VERSION)
        return {Failure::Unusable, "schema version " + std::to_string(version) + " is newer than " +
                                       std::to_string(SCHEMA_VERSION)};
    if (version != SCHEMA_VERSION)
        return {Failure::Unusable, "unknown schema version " + std::to_string(version)};

    Statement st(db_, "SELECT name, pk FROM pragma_table_info('prefs') ORDER BY cid");
    if (st.rc != SQLITE_OK) return failure(st.rc);
    size_t n = 0;
    bool matches = true;
    int rc;
    while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW) {
        const std::string name = columnText(st.stmt, 0);
        const bool pk = sqlite3_column_int(st.stmt, 1) != 0;
        if (n >= std::size(EXPECTED_COLUMNS) || name != EXPECTED_COLUMNS[n] || pk != (n == 0))
            matches = false;
        ++n;
    }
    if (rc != SQLITE_DONE) return failure(rc);
    if (!matches || n != std::size(EXPECTED_COLUMNS))
        return {Failure::Unusable,
                n == 0 ? "wrong schema: no prefs table" : "wrong schema: prefs columns differ"};
    return {};
}

SqlitePreferences::OpenResult SqlitePreferences::loadAll() {
    Statement st(db_, "SELECT key, type, ival, fval, sval FROM prefs");
    if (st.rc != SQLITE_OK) return failure(st.rc);
    int rc;
    while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW) {
        std::string key = columnText(st.stmt, 0);
        const int type = sqlite3_column_int(st.stmt, 1);
        const bool hasInt = sqlite3_column_type(st.stmt, 2) == SQLITE_INTEGER;
        const sqlite3_int64 ival = sqlite3_column_int64(st.stmt, 2);
        if (type == STORED_INT && hasInt && ival >= std::numeric_limits<int>::min() &&
            ival <= std::numeric_limits<int>::max()) {
            values_.emplace(std::move(key), static_cast<int>(ival));
        } else if (type == STORED_FLOAT && hasInt && ival >= 0 &&
                   ival <= std::numeric_limits<uint32_t>::max()) {
            values_.emplace(std::move(key), std::bit_cast<float>(static_cast<uint32_t>(ival)));
        } else if (type == STORED_FLOAT && sqlite3_column_type(st.stmt, 3) != SQLITE_NULL) {
            values_.emplace(std::move(key), static_cast<float>(sqlite3_column_double(st.stmt, 3)));
        } else if (type == STORED_STRING && sqlite3_column_type(st.stmt, 4) != SQLITE_NULL) {
            values_.emplace(std::move(key), columnText(st.stmt, 4));
        } else {
            // Not a row this game writes; reading it as absent beats refusing the whole store.
            logWarn("Preferences store {}: key \"{}\" has no readable value; ignored", path_, key);
        }
    }
    if (rc != SQLITE_DONE) return failure(rc);
    return {};
}

bool SqlitePreferences::moveAside(std::string& movedTo, std::string& error) const {
    const std::string base = path_ + ".corrupt-" + timestamp();
    std::string target = base;
    for (int n = 1; anyExists(target); ++n) target = base + "-" + std::to_string(n);

    // The database first: if that fails nothing has moved.
    std::error_code ec;
    if (exists(path_)) {
        fs::rename(path_, target, ec);
        if (ec) {
            error = ec.message();
            return false;
        }
    }
    for (const char* side : SIDE_FILES) {
        if (!exists(path_ + side)) continue;
        fs::rename(path_ + side, target + side, ec);
        if (ec) {
            error = "moving " + path_ + side + ": " + ec.message();
            return false;
        }
    }
    movedTo = target;
    return true;
}

int SqlitePreferences::getInt(const std::string& key, int defaultValue) const {
    auto it = values_.find(key);
    if (it == values_.end()) return defaultValue;
    if (const auto* v = std::get_if<int>(&it->second)) return *v;
    return defaultValue;
}

float SqlitePreferences::getFloat(const std::string& key, float defaultValue) const {
    auto it = values_.find(key);
    if (it == values_.end()) return defaultValue;
    if (const auto* v = std::get_if<float>(&it->second)) return *v;
    return defaultValue;
}

std::string SqlitePreferences::getString(const std::string& key, const std::string& defaultValue) const {
    auto it = values_.find(key);
    if (it == values_.end()) return defaultValue;
    if (const auto* v = std::get_if<std::string>(&it->second)) return *v;
    return defaultValue;
}

std::pair<SqlitePreferences::Value*, bool> SqlitePreferences::slot(const std::string& key) {
    auto [it, isNew] = values_.try_emplace(key);
    return {&it->second, isNew};
}

template <class Number>
void SqlitePreferences::setNumber(const std::string& key, Number value) {
    auto [v, isNew] = slot(key);
    if (!isNew && sameValue(*v, Value(value))) return;
    *v = value;
    markDirty(key);
}

void SqlitePreferences::setInt(const std::string& key, int value) {
    setNumber(key, value);
}

void SqlitePreferences::setFloat(const std::string& key, float value) {
    setNumber(key, value);
}

void SqlitePreferences::setString(const std::string& key, const std::string& value) {
    // A text over a text is copied into the room the old one had (a save writes the level's rows and
    // every runner's path each turn).
    auto [v, isNew] = slot(key);
    if (!isNew) {
        if (const auto* s = std::get_if<std::string>(v); s && *s == value) return;
    }
    *v = value;
    markDirty(key);
}

void SqlitePreferences::markDirty(const std::string& key) {
    if (dirty_.find(key) != dirty_.end()) return;
    dirty_.insert(spareDirty_.take(key));
}

void SqlitePreferences::clearDirty() {
    while (!dirty_.empty()) spareDirty_.give(dirty_.extract(dirty_.begin()));
}

void SqlitePreferences::deleteKey(const std::string& key) {
    if (values_.erase(key) == 0) return;
    markDirty(key);
}

std::string SqlitePreferences::reopenForWriting() {
    closeDb();
    // The values in memory continue what was read from this file (or there was no file), so the file is
    // not read again: the pending changes, which are every change since the start, go on top of it.
    OpenResult r = tryOpen({.load = false});
    if (r.failure == Failure::Unavailable) {
        // The shared-memory index may still be what cannot be made.
        closeDb();
        r = tryOpen({.exclusive = true, .load = false});
    }
    if (r.failure == Failure::None && !readOnly_) {
        retryWrites_ = false;
        return "";
    }
    closeDb();
    return r.failure == Failure::None ? "the store is read-only" : r.reason;
}

void SqlitePreferences::reportFlushFailure(const std::string& what) {
    // One line per kind of failure, not one per turn; the recovery gets a line too.
    if (what == lastFlushError_) return;
    lastFlushError_ = what;
    logWarn("Preferences store {}: {}; {} change(s) kept for the next flush, progress cannot be saved {}",
            path_, what, dirty_.size(), readOnly_ && !retryWrites_ ? "in this run" : "right now");
}

bool SqlitePreferences::flush() {
    if (retryWrites_ && (!db_ || readOnly_)) {
        if (const std::string why = reopenForWriting(); !why.empty()) {
            reportFlushFailure("flush failed (cannot open the file for writing: " + why + ")");
            return false;
        }
    }
    if (!db_) {
        reportFlushFailure("in memory only, changes not saved");
        return false;
    }
    if (readOnly_) {
        reportFlushFailure("flush failed (the store is read-only)");
        return false;
    }
    if (dirty_.empty()) return true;
    std::string error;
    int rc = SQLITE_OK;
    bool ok = writePending(error, rc);
    if (!ok && ((rc & 0xff) == SQLITE_FULL || (rc & 0xff) == SQLITE_IOERR)) {
        // The log may be what fills the disk: fold it into the database, cut it to nothing, try once more.
        if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) ==
            SQLITE_OK)
            ok = writePending(error, rc);
    }
    if (!ok) {
        reportFlushFailure("flush failed (" + error + ")");
        return false;
    }
    if (!lastFlushError_.empty()) {
        logWarn("Preferences store {}: saving works again", path_);
        lastFlushError_.clear();
    }
    clearDirty();
    return true;
}

bool SqlitePreferences::writePending(std::string& error, int& rc) {
    auto abort = [&](sqlite3_stmt* st = nullptr) {
        error = sqlite3_errmsg(db_);
        if (st) {
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
        }
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    };
    rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return abort();

    for (const std::string& key : dirty_) {
        const auto it = values_.find(key);
        sqlite3_stmt* st = it == values_.end() ? remove_ : upsert_;
        sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        if (it != values_.end()) {
            const Value& v = it->second;
            if (const auto* i = std::get_if<int>(&v)) {
                sqlite3_bind_int(st, 2, STORED_INT);
                sqlite3_bind_int64(st, 3, *i);
                sqlite3_bind_null(st, 4);
                sqlite3_bind_null(st, 5);
            } else if (const auto* f = std::get_if<float>(&v)) {
                sqlite3_bind_int(st, 2, STORED_FLOAT);
                sqlite3_bind_int64(st, 3, std::bit_cast<uint32_t>(*f));
                sqlite3_bind_double(st, 4, *f);
                sqlite3_bind_null(st, 5);
            } else {
                const auto& s = std::get<std::string>(v);
                sqlite3_bind_int(st, 2, STORED_STRING);
                sqlite3_bind_null(st, 3);
                sqlite3_bind_null(st, 4);
                sqlite3_bind_text(st, 5, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
            }
        }
        rc = sqlite3_step(st);
        if (rc != SQLITE_DONE) return abort(st);
        sqlite3_reset(st);
    }

    rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return abort();
    return true;
}

}  // namespace mv
