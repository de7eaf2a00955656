#include "platform/node_name.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace mv {
namespace {

struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace

const NodeName::Entry* NodeName::intern(std::string_view text) {
    // Scenes run on several threads at once (the balance lab plays games side by side), so the table is
    // shared behind a lock. Its entries never move or go: a key views its own entry's text, and names
    // outlast every scene (the table is never destroyed, so a node freed after static destructors still
    // holds a good name).
    struct Table {
        std::mutex lock;
        std::unordered_map<std::string_view, const Entry*, Hash, std::equal_to<>> index;
    };
    static Table* const table = new Table;
    // Each thread also remembers the names it has used, so that naming another spark or trail mark
    // takes no lock.
    thread_local std::unordered_map<std::string_view, const Entry*, Hash, std::equal_to<>> known;
    if (auto it = known.find(text); it != known.end()) return it->second;
    const Entry* e = nullptr;
    {
        std::lock_guard<std::mutex> hold(table->lock);
        // The table's entry for a text, made when there is none; whether it was made.
        auto findOrMake = [&](std::string_view t) -> std::pair<const Entry*, bool> {
            if (auto it = table->index.find(t); it != table->index.end()) return {it->second, false};
            auto* made = new Entry{std::string(t)};
            table->index.emplace(std::string_view(made->text), made);
            return {made, true};
        };
        const auto [entry, made] = findOrMake(text);
        // A new name's clone name is made with it: the first clone of a prefab comes in the middle of
        // play. (The clone's own clone is still made when first asked for.)
        if (made) entry->clone.store(findOrMake(entry->text + "(Clone)").first, std::memory_order_release);
        e = entry;
    }
    known.emplace(std::string_view(e->text), e);
    return e;
}

NodeName::NodeName() {
    static const Entry* const none = intern("");
    entry_ = none;
}

NodeName::NodeName(std::string_view text) : entry_(intern(text)) {}

NodeName NodeName::cloned() const {
    const Entry* c = entry_->clone.load(std::memory_order_acquire);
    if (!c) {
        c = intern(entry_->text + "(Clone)");
        entry_->clone.store(c, std::memory_order_release);
    }
    return NodeName(c);
}

}  // namespace mv
