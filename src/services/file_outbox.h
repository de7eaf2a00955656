#pragma once
// The upload outbox as files in a directory: one file per record, `<id>.json`, written to a temporary
// file and renamed (a reader, or the next start after a kill, finds the whole file or none), and the
// records a server refused in `failed/` with the reason inside, each under a name of its own.
#include <memory>
#include <string>

#include "services/outbox_store.h"

namespace mv {

class FileOutboxStore : public OutboxStore {
  public:
    explicit FileOutboxStore(std::string dir) : dir_(std::move(dir)) {}

    // The records waiting, oldest first; temporary files a kill left behind long enough ago go.
    std::vector<std::string> ids() override;
    // None when the file is gone (another game delivered and removed it meanwhile).
    std::optional<std::string> read(const std::string& id) override;
    // Without waiting for the disk: persist() does that.
    bool write(const std::string& id, const std::string& text) override;
    void remove(const std::string& id) override;
    void persist(const std::string& id) override;
    std::string keepAside(const std::string& id, const std::string& text) override;
    std::string describe() const override { return dir_; }
    std::string entryName(const std::string& id) const override { return "file " + fileOf(id); }

  private:
    std::string fileOf(const std::string& id) const;

    std::string dir_;
};

// The outbox in `dir`, created when missing; the memory one (with a log line) when there is no
// directory or it cannot be created.
std::shared_ptr<OutboxStore> openFileOutbox(const std::string& dir);

}  // namespace mv
