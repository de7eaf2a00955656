#pragma once
// The upload outbox in the browser's storage: one localStorage item per record waiting,
// "<base>/<id>", and the records a server refused under "<base>.failed/<id>" with the reason inside.
// One setItem writes a record whole, so a tab closed at any moment keeps it or never had it; a reload
// finds what was not delivered.
#include <string>

#include "services/outbox_store.h"

namespace mv {

class BrowserOutboxStore : public OutboxStore {
  public:
    explicit BrowserOutboxStore(std::string base) : base_(std::move(base)) {}

    std::vector<std::string> ids() override;
    std::optional<std::string> read(const std::string& id) override;
    bool write(const std::string& id, const std::string& text) override;
    void remove(const std::string& id) override;
    std::string keepAside(const std::string& id, const std::string& text) override;
    std::string describe() const override;

  private:
    std::string waitingKey(const std::string& id) const { return base_ + "/" + id; }
    std::string asideKey(const std::string& id) const { return base_ + ".failed/" + id; }

    std::string base_;
    bool writeFailureLogged_ = false;
};

}  // namespace mv
