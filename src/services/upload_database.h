#pragma once
// The one way first-death records travel to their store, whichever store and whichever wire: a write
// is kept in an outbox first (files, the browser's storage, or memory: services/outbox_store.h), then
// queued; the records are sent one at a time, oldest first, through a transport (a blocking HTTP
// client on a worker thread, fetch on the page's main loop, or a JSON tree file on this machine). An
// answer of 2xx removes the record from the outbox; network errors, 5xx and 429 are retried with
// exponential backoff and jitter; any other answer is final and the record is kept aside with the
// reason. Records an earlier run left in the outbox are sent first; they do not count against the
// queue's capacity, which drops (with a log line) a write beyond it.
//
// A transport that waits for its answer is driven by a worker thread the database starts, so the
// frame never waits on the network or the disk (one that waits on nothing, and every one in a program
// without threads, is sent from the writer's thread); one that answers later (fetch) is driven by
// pump(), called once a frame, and answers on the same thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/callback.h"
#include "services/analytics_clients.h"
#include "services/outbox_store.h"
#include "services/upload_rules.h"

namespace mv {

// What became of one attempt at sending a record.
struct UploadAnswer {
    AnswerOutcome outcome = AnswerOutcome::Retry;
    std::string reason;                       // why not delivered, for log lines and kept records
    std::optional<double> retryAfterSeconds;  // the server's wish, for a retry
};

// How a record reaches its store.
class UploadTransport {
  public:
    using Done = SmallFunction<void(UploadAnswer)>;
    virtual ~UploadTransport() = default;
    // Writes `value` at `path` of the tree. A transport that blocks calls `done` before it returns;
    // one that does not calls it in a later turn of the same thread's loop (or at once).
    virtual void send(const std::vector<std::string>& path, const nlohmann::json& value, Done done) = 0;
    // Whether send() waits for the answer: the database then sends from a worker thread.
    virtual bool blocks() const = 0;
    // Whether a blocking send() answers at once, waiting on nothing (a tree in memory): sent from the
    // writer's thread then.
    virtual bool quick() const { return false; }
    // Gives up a send in progress, from another thread, as fast as the transport can.
    virtual void cancel() {}
};

class UploadDatabase : public JsonDatabase {
  public:
    using Stats = UploadStats;

    struct Options {
        UploadPolicy policy;  // where (for log lines) and how: capacity, backoff
        bool hold = false;    // keep the records and send nothing: the address is not known yet
        bool quiet = false;   // no log lines of its own (a tree on this machine, not an upload)
    };

    // `clock`: seconds of a steady clock (the page's performance.now() / 1000); the steady clock of the
    // C++ library when empty.
    UploadDatabase(Options options, std::shared_ptr<OutboxStore> outbox,
                   std::shared_ptr<UploadTransport> transport, SmallFunction<double()> clock = {});
    // Closes without waiting: what is not delivered stays in the outbox. An answer arriving after this
    // finds nothing to report to.
    ~UploadDatabase() override;
    UploadDatabase(const UploadDatabase&) = delete;
    UploadDatabase& operator=(const UploadDatabase&) = delete;

    void setValue(const std::vector<std::string>& path, const std::string& value) override;
    void setChildren(const std::vector<std::string>& path,
                     const std::vector<std::pair<std::string, std::string>>& children) override;
    std::string makeKey() override;
    // Waits (up to the close wait of 5 s) until everything written so far was delivered or refused.
    void flush() override;

    // For a transport that does not block: sends the next record when one is due and none is in
    // flight. Never blocks.
    void pump();
    // Nothing queued, nothing in flight.
    bool idle() const;
    // Waits up to `seconds` until idle (only a worker can get there meanwhile); true when it is.
    bool waitIdle(double seconds);
    // Waits up to `seconds` for the uploads queued and in flight, then ends the worker. Later writes
    // only reach the outbox (sent at the next start). Returns how many records were not delivered.
    size_t close(double seconds);
    // Keeping records without sending them: there is no address.
    bool holding() const;
    Stats stats() const;
    // The database's address without the token, for log lines; empty while holding.
    std::string describe() const;

    struct State;

  private:
    void put(const std::vector<std::string>& path, nlohmann::json value);

    std::shared_ptr<State> state_;
};

}  // namespace mv
