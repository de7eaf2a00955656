#pragma once
// Preferences kept as one whole snapshot: every flush writes all the values in a single write, so a
// save is all or nothing where the storage can only replace one value at a time (the browser's
// storage, a file replaced by a rename). The snapshot is a small JSON document:
//   {"format": 1, "values": {"level": {"i": 3}, "volume": {"f": 0.5}, "name": {"s": "x"}}}
// A stored snapshot that cannot be read starts a fresh store with a logged line; the unreadable data
// is kept aside in the storage, never deleted.
#include <memory>
#include <optional>
#include <string>

#include "platform/callback.h"
#include "platform/preferences.h"

namespace mv {

// Where a snapshot lives. Every call is synchronous and writes the whole text or nothing.
class SnapshotStorage {
  public:
    virtual ~SnapshotStorage() = default;
    // The stored text; nullopt when nothing is stored. `error` is set when reading failed.
    virtual std::optional<std::string> read(std::string& error) = 0;
    // Replaces the stored text as one write; false with `error` when it could not be written (full,
    // denied), leaving the previous text in place.
    virtual bool write(const std::string& text, std::string& error) = 0;
    // Keeps unreadable text under another name; returns where (for the log), empty when it could not.
    virtual std::string keepAside(const std::string& text) = 0;
};

// The snapshot in a file, replaced through a temporary file and a rename.
class FileSnapshotStorage : public SnapshotStorage {
  public:
    explicit FileSnapshotStorage(std::string path) : path_(std::move(path)) {}
    std::optional<std::string> read(std::string& error) override;
    bool write(const std::string& text, std::string& error) override;
    std::string keepAside(const std::string& text) override;

  private:
    std::string path_;
};

class SnapshotPreferences : public MemoryPreferences {
  public:
    static constexpr int FORMAT = 1;

    explicit SnapshotPreferences(std::unique_ptr<SnapshotStorage> storage);

    // Writes the whole snapshot. On failure the values stay as they are (they are written with the
    // next flush), a line is logged and onWriteFailure hears the reason.
    bool flush() override;
    SmallFunction<void(const std::string& reason)> onWriteFailure;

    // The snapshot text of `values` and back; parse() returns false for text that is not one.
    static std::string serialise(const std::map<std::string, Value>& values);
    static bool parse(const std::string& text, std::map<std::string, Value>& values, std::string& error);

  private:
    std::unique_ptr<SnapshotStorage> storage_;
};

}  // namespace mv
