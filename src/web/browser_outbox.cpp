#include "web/browser_outbox.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <emscripten.h>
#include <nlohmann/json.hpp>

#include "platform/log.h"
#include "web/browser_storage.h"

namespace {

// The names of the items that begin with `prefix`, without it, as a malloc'd JSON array ("[]" when
// storage is missing or denied).
// The JavaScript below is not C++.
// clang-format off
EM_JS(char*, mv_storage_keys, (const char* prefix), {
    const p = UTF8ToString(prefix);
    const names = [];
    try {
        const s = window.localStorage;
        for (let i = 0; i < s.length; ++i) {
            const k = s.key(i);
            if (k !== null && k.startsWith(p)) names.push(k.substring(p.length));
        }
    } catch (e) {
        // No storage: nothing waits.
    }
    const answer = JSON.stringify(names);
    const size = lengthBytesUTF8(answer) + 1;
    const out = _malloc(size);
    stringToUTF8(answer, out, size);
    return out;
});

EM_JS(void, mv_storage_remove, (const char* key), {
    try {
        window.localStorage.removeItem(UTF8ToString(key));
    } catch (e) {
        // No storage: nothing to remove.
    }
});
// clang-format on

}  // namespace

namespace mv {

std::vector<std::string> BrowserOutboxStore::ids() {
    std::unique_ptr<char, decltype(&std::free)> answer(mv_storage_keys((base_ + "/").c_str()), &std::free);
    std::vector<std::string> out;
    const nlohmann::json names = nlohmann::json::parse(answer ? answer.get() : "[]", nullptr, false);
    if (names.is_array())
        for (const auto& n : names)
            if (n.is_string() && !n.get<std::string>().empty()) out.push_back(n.get<std::string>());
    std::sort(out.begin(), out.end());  // ids begin with their time
    return out;
}

std::optional<std::string> BrowserOutboxStore::read(const std::string& id) {
    std::string error;
    return BrowserStorage(waitingKey(id)).read(error);
}

bool BrowserOutboxStore::write(const std::string& id, const std::string& text) {
    std::string error;
    if (BrowserStorage(waitingKey(id)).write(text, error)) return true;
    if (!writeFailureLogged_) {
        writeFailureLogged_ = true;
        logWarn("The browser's storage keeps no upload record ({})", error);
    }
    return false;
}

void BrowserOutboxStore::remove(const std::string& id) {
    mv_storage_remove(waitingKey(id).c_str());
}

std::string BrowserOutboxStore::keepAside(const std::string& id, const std::string& text) {
    std::string error;
    // A record kept aside never replaces another (another tab's refusal of the same record, say).
    std::string key = asideKey(id);
    for (int n = 2; BrowserStorage(key).read(error) && n < 1000; ++n)
        key = asideKey(id + "-" + std::to_string(n));
    // Where it cannot be kept aside it stays where it is: nothing is lost for want of room.
    if (!BrowserStorage(key).write(text, error)) return "nowhere (" + error + ")";
    remove(id);
    return "localStorage[\"" + key + "\"]";
}

std::string BrowserOutboxStore::describe() const {
    return "localStorage[\"" + base_ + "/...\"]";
}

}  // namespace mv
