#pragma once
// Where upload records wait until a server took them: one entry per record, kept across restarts, and
// a place aside for the records a server refused (with the reason inside). The browser keeps them in
// its storage (src/web/browser_outbox.h); the memory one serves a page without storage, and tests.
#include <map>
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
    // Moves a record out of the way of later starts, as `text`, never in place of one kept before:
    // where it went (for the log line), or "nowhere (...)" when it could not be kept.
    virtual std::string keepAside(const std::string& id, const std::string& text) = 0;
    // For log lines.
    virtual std::string describe() const = 0;
};

class MemoryOutboxStore : public OutboxStore {
  public:
    std::vector<std::string> ids() override {
        std::vector<std::string> out;
        for (const auto& [id, text] : waiting) out.push_back(id);
        return out;
    }
    std::optional<std::string> read(const std::string& id) override {
        const auto it = waiting.find(id);
        return it == waiting.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    bool write(const std::string& id, const std::string& text) override {
        waiting[id] = text;
        return true;
    }
    void remove(const std::string& id) override { waiting.erase(id); }
    std::string keepAside(const std::string& id, const std::string& text) override {
        waiting.erase(id);
        std::string name = id;
        for (int n = 2; aside.contains(name); ++n) name = id + "-" + std::to_string(n);
        aside[name] = text;
        return "memory";
    }
    std::string describe() const override { return "in memory"; }

    std::map<std::string, std::string> waiting;
    std::map<std::string, std::string> aside;
};

}  // namespace mv
