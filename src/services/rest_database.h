#pragma once
// The hosted JSON database over its REST protocol, sent from a worker thread with a blocking client:
// `PUT <url>/<path>.json?auth=<token>` writes a value at a path of the tree. The records wait in an
// outbox directory until the server took them (services/upload_database.h has the rules; the worker
// syncs each file to the disk before sending it, so the frame that writes it never waits for that).
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http_client.h"
#include "platform/url.h"
#include "services/upload_database.h"

namespace mv {

struct RestDatabaseOptions : UploadPolicy {
    std::string outboxDir;  // empty: records are held in memory only and lost with the process
};

class RestDatabase : public UploadDatabase {
  public:
    RestDatabase(RestDatabaseOptions options, std::shared_ptr<HttpClient> http);
};

// Reads the whole value at a path of a hosted tree (GET), for tools. Fills `error` (never with the
// token) and returns a discarded value on failure.
nlohmann::json readHostedTree(HttpClient& http, const Url& url, const std::string& auth,
                              const std::vector<std::string>& path, std::string& error);

}  // namespace mv
