#pragma once
// What the game needs of its telemetry services: an analytics event client with an asynchronous
// start-up check, a marketing-attribution event client, and a hosted JSON database.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/callback.h"

namespace mv {

enum class DependencyStatus {
    Available,
    UnavailablePermission,  // the client may not use what it needs (a store it cannot write)
    UnavailableOther,
};
std::string_view toString(DependencyStatus s);
using DependencyCheckDone = SmallFunction<void(DependencyStatus)>;

class AnalyticsClient {
  public:
    virtual ~AnalyticsClient() = default;
    // Starts the start-up check; `done` may be called on any thread, once.
    virtual void checkDependencies(DependencyCheckDone done) = 0;
    // Logs an event by name, without parameters.
    virtual void logEvent(const std::string& name) = 0;
};

class AttributionClient {
  public:
    virtual ~AttributionClient() = default;
    virtual void trackEvent(const std::string& name, const std::map<std::string, std::string>& values) = 0;
};

// A JSON tree of named children with string leaves.
class JsonDatabase {
  public:
    virtual ~JsonDatabase() = default;
    // Sets the string at a path of child names from the top; asynchronous, the outcome is not reported.
    virtual void setValue(const std::vector<std::string>& path, const std::string& value) = 0;
    // Sets string children under `path` as one write where the store can (so a reader never sees
    // half of them); child by child otherwise.
    virtual void setChildren(const std::vector<std::string>& path,
                             const std::vector<std::pair<std::string, std::string>>& children) {
        for (const auto& [name, value] : children) {
            auto p = path;
            p.push_back(name);
            setValue(p, value);
        }
    }
    // A new unique child key; nothing is written.
    virtual std::string makeKey() = 0;
    // Waits until the writes asked for so far have reached the store (tests, shutdown).
    virtual void flush() {}
};

// A place in the database tree.
class DatabaseReference {
  public:
    DatabaseReference() = default;
    DatabaseReference(std::shared_ptr<JsonDatabase> db, std::vector<std::string> path)
        : db_(std::move(db)), path_(std::move(path)) {}

    DatabaseReference child(const std::string& name) const {
        auto p = path_;
        p.push_back(name);
        return {db_, std::move(p)};
    }
    // A child under a new unique key, not written yet.
    DatabaseReference push() const { return db_ ? child(db_->makeKey()) : DatabaseReference{}; }
    void setValue(const std::string& value) const {
        if (db_) db_->setValue(path_, value);
    }
    void setChildren(const std::vector<std::pair<std::string, std::string>>& children) const {
        if (db_) db_->setChildren(path_, children);
    }
    std::string key() const { return path_.empty() ? std::string() : path_.back(); }
    const std::vector<std::string>& path() const { return path_; }
    explicit operator bool() const { return db_ != nullptr; }

  private:
    std::shared_ptr<JsonDatabase> db_;
    std::vector<std::string> path_;
};

}  // namespace mv
