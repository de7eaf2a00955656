#pragma once
// The ways a first-death record reaches its store (services/upload_database.h): the hosted database
// over its REST protocol with a blocking client (sent from a worker) or an asynchronous one (fetch, on
// the page's main loop), and a JSON tree file on this machine.
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/http.h"
#include "platform/http_client.h"
#include "services/upload_database.h"
#include "services/upload_rules.h"

namespace mv {

// What the answer to the PUT of `value` means, with the token kept out of the reason.
UploadAnswer answerOf(const HttpResponse& res, const nlohmann::json& value, const std::string& auth);

// `PUT <url>/<path>.json?auth=<token>` through a client that waits for the answer.
class BlockingHttpTransport : public UploadTransport {
  public:
    BlockingHttpTransport(UploadPolicy policy, std::shared_ptr<HttpClient> http)
        : policy_(std::move(policy)), http_(std::move(http)) {}
    void send(const std::vector<std::string>& path, const nlohmann::json& value, Done done) override;
    bool blocks() const override { return true; }
    void cancel() override { http_->cancel(); }

  private:
    UploadPolicy policy_;
    std::shared_ptr<HttpClient> http_;
};

// The same PUT through a client that answers later on the same thread (the browser's fetch).
class LoopHttpTransport : public UploadTransport {
  public:
    LoopHttpTransport(UploadPolicy policy, std::shared_ptr<AsyncHttpClient> http)
        : policy_(std::move(policy)), http_(std::move(http)) {}
    void send(const std::vector<std::string>& path, const nlohmann::json& value, Done done) override;
    bool blocks() const override { return false; }

  private:
    UploadPolicy policy_;
    std::shared_ptr<AsyncHttpClient> http_;
};

// The tree as one JSON file, rewritten whole (it stays small) after each write, through a temporary
// file and a rename, so a crash leaves the old tree or the new one. A file that is not a JSON object is
// moved aside at opening, with a log line. A write that cannot reach the file is logged once and kept
// in the tree, which the next write brings to the file. Without a path the tree is in memory only.
class TreeFileTransport : public UploadTransport {
  public:
    explicit TreeFileTransport(std::string path);
    void send(const std::vector<std::string>& path, const nlohmann::json& value, Done done) override;
    bool blocks() const override { return true; }
    bool quick() const override { return path_.empty(); }
    nlohmann::json tree() const;

  private:
    void load();

    std::string path_;
    mutable std::mutex mutex_;
    nlohmann::json tree_ = nlohmann::json::object();
    bool writeFailureLogged_ = false;
};

}  // namespace mv
