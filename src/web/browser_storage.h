#pragma once
// The saved game in the browser: one localStorage item holds the whole snapshot, and one setItem
// replaces it, so a tab closed in the middle of a save keeps the previous save.
#include <string>

#include "platform/snapshot_preferences.h"

namespace mv {

class BrowserStorage : public SnapshotStorage {
  public:
    explicit BrowserStorage(std::string key) : key_(std::move(key)) {}
    std::optional<std::string> read(std::string& error) override;
    bool write(const std::string& text, std::string& error) override;
    std::string keepAside(const std::string& text) override;

  private:
    std::string key_;
};

}  // namespace mv
