#pragma once
// Where upload records wait until a server took them: one entry per record, kept across restarts, and
// a place aside for the records a server refused (with the reason inside). The desktop keeps them as
// files (services/file_outbox.h), the browser in its storage (src/web/browser_outbox.h); the memory one
// serves a run without a data directory, a page without storage, and tests. A store is used from the
// thread that writes records and the one that sends them.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mv {

class OutboxStore {
  public:
    virtual ~OutboxStore() = default;
    // The records waiting, oldest first (their ids begin with their time).
    virtual std::vector<std::string> ids() = 0;
    virtual std::optional<std::string> read(const std::string& id) = 0;
    // The whole text or nothing; false when it could not be kept.
    virtual bool write(const std::string& id, const std::string& text) = 0;
    virtual void remove(const std::string& id) = 0;
    // Makes a record written a moment ago outlast a crash of the machine (before it is sent, by the
    // sender, so that writing it never waits for the disk).
    virtual void persist(const std::string& /*id*/) {}
    // Moves a record out of the way of later starts, as `text`, never in place of one kept before:
    // where it went (for the log line), or "nowhere (...)" when it could not be kept.
    virtual std::string keepAside(const std::string& id, const std::string& text) = 0;
    // For log lines.
    virtual std::string describe() const = 0;
    // One entry, for log lines.
    virtual std::string entryName(const std::string& id) const { return "entry " + id; }
    // Whether what it keeps outlasts the process.
    virtual bool lasting() const { return true; }
};

class MemoryOutboxStore : public OutboxStore {
  public:
    std::vector<std::string> ids() override {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        for (const auto& [id, text] : waiting) out.push_back(id);
        return out;
    }
    std::optional<std::string> read(const std::string& id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = waiting.find(id);
        return it == waiting.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    bool write(const std::string& id, const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting[id] = text;
        return true;
    }
    void remove(const std::string& id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting.erase(id);
    }
    std::string keepAside(const std::string& id, const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting.erase(id);
        std::string name = id;
        for (int n = 2; aside.contains(name); ++n) name = id + "-" + std::to_string(n);
        aside[name] = text;
        return "memory";
    }
    std::string describe() const override { return "in memory"; }
    bool lasting() const override { return false; }

    // Read by tests once the sender is idle.
    std::map<std::string, std::string> waiting;
    std::map<std::string, std::string> aside;

  private:
    std::mutex mutex_;
};

}  // namespace mv
