#pragma once
// The hosted JSON database over its REST protocol: `PUT <url>/<path>.json?auth=<token>` writes a
// value at a path of the tree.
//
// A write never waits on the network and is never lost on the way: it is first written to a file of
// its own in the outbox directory (atomically: a temporary file renamed into place; the worker then
// syncs it to the disk, so the frame does not wait for that either), then queued for a worker thread,
// which sends it and removes the file once the server answered 2xx. Network errors,
// 5xx and 429 are retried with exponential backoff and jitter; any other answer is final and the
// record moves to outbox/failed/ with the reason. Every write is a PUT on the record's own path, so a
// record sent twice (its answer lost, or resent at the next start) is stored once. At start-up the
// worker first sends what an earlier run left in the outbox.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http_client.h"
#include "platform/url.h"
#include "services/analytics_clients.h"
#include "services/upload_rules.h"

namespace mv {

struct RestDatabaseOptions : UploadPolicy {
    std::string outboxDir;  // empty: records are held in memory only and lost with the process
};

class RestDatabase : public JsonDatabase {
  public:
    using Stats = UploadStats;

    RestDatabase(RestDatabaseOptions options, std::shared_ptr<HttpClient> http);
    // Closes without waiting: what is not delivered stays in the outbox.
    ~RestDatabase() override;
    RestDatabase(const RestDatabase&) = delete;
    RestDatabase& operator=(const RestDatabase&) = delete;

    void setValue(const std::vector<std::string>& path, const std::string& value) override;
    void setChildren(const std::vector<std::string>& path,
                     const std::vector<std::pair<std::string, std::string>>& children) override;
    std::string makeKey() override;
    // Waits (up to the close wait of 5 s) until everything written so far was delivered or refused.
    void flush() override;

    // Waits up to `seconds` until nothing is queued or being sent; true when that happened.
    bool waitIdle(double seconds);
    // Waits up to `seconds` for the uploads queued and in flight, then ends the worker. Later writes
    // only reach the outbox (sent at the next start). Returns how many records were not delivered.
    size_t close(double seconds);

    Stats stats() const;
    // The database's address without the token, for log lines.
    std::string describe() const;

    struct State;

  private:
    void put(const std::vector<std::string>& path, nlohmann::json body);

    std::shared_ptr<State> state_;
    std::thread worker_;
};

// Reads the whole value at a path of a hosted tree (GET), for tools. Fills `error` (never with the
// token) and returns a discarded value on failure.
nlohmann::json readHostedTree(HttpClient& http, const Url& url, const std::string& auth,
                              const std::vector<std::string>& path, std::string& error);

}  // namespace mv
