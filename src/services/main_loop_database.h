#pragma once
// The hosted JSON database for a program with a single thread (the browser page): the records, rules
// and outbox of RestDatabase (services/upload_rules.h), sent from the main loop over an asynchronous
// HTTP client instead of from a worker thread.
//
// A write is first kept in the outbox store, then queued; pump(), called once a frame, sends the next
// record when nothing is in flight and its retry time has come. The answer arrives later on the same
// thread: 2xx removes the record from the outbox; network errors, 5xx and 429 schedule a retry with
// backoff and jitter; any other answer is final and the record is kept aside with the reason. Records
// left in the outbox by an earlier visit are sent first.
//
// Without an address (a policy whose url names no host) it holds: records are kept in the outbox and
// nothing is sent, for a page that could not read its settings (offline) to lose no first death; a
// later visit that has the address sends them.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/http.h"
#include "services/analytics_clients.h"
#include "services/outbox_store.h"
#include "services/upload_rules.h"

namespace mv {

class MainLoopDatabase : public JsonDatabase {
  public:
    // `clock`: seconds of a steady clock (the page's performance.now() / 1000).
    MainLoopDatabase(UploadPolicy policy, std::shared_ptr<OutboxStore> outbox,
                     std::shared_ptr<AsyncHttpClient> http, std::function<double()> clock);
    // An answer arriving after this finds nothing to report to; its record stays in the outbox.
    ~MainLoopDatabase() override;
    MainLoopDatabase(const MainLoopDatabase&) = delete;
    MainLoopDatabase& operator=(const MainLoopDatabase&) = delete;

    void setValue(const std::vector<std::string>& path, const std::string& value) override;
    void setChildren(const std::vector<std::string>& path,
                     const std::vector<std::pair<std::string, std::string>>& children) override;
    std::string makeKey() override;

    // Sends the next record when one is due and none is in flight. Never blocks.
    void pump();
    // Nothing queued, nothing in flight.
    bool idle() const;
    // Keeping records without sending them: there is no address.
    bool holding() const;
    UploadStats stats() const;
    // The database's address without the token, for log lines; empty while holding.
    std::string describe() const;

    struct State;

  private:
    void put(const std::vector<std::string>& path, nlohmann::json body);

    std::shared_ptr<State> state_;
};

}  // namespace mv
