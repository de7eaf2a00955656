#include "web/browser_storage.h"

#include <cstdlib>
#include <memory>

#include <emscripten.h>

namespace {

// Each call answers with a malloc'd string: "v" + the value, "n" for nothing stored, or "e" + the
// error. Storage may be missing or denied altogether (private modes, blocked cookies).
// The JavaScript below is not C++.
// clang-format off
EM_JS(char*, mv_storage_get, (const char* key), {
    let answer;
    try {
        const v = window.localStorage.getItem(UTF8ToString(key));
        answer = v === null ? "n" : "v" + v;
    } catch (e) {
        answer = "e" + String(e && e.name ? e.name + ": " + e.message : e);
    }
    const size = lengthBytesUTF8(answer) + 1;
    const out = _malloc(size);
    stringToUTF8(answer, out, size);
    return out;
});

EM_JS(char*, mv_storage_set, (const char* key, const char* value), {
    let answer = "v";
    try {
        window.localStorage.setItem(UTF8ToString(key), UTF8ToString(value));
    } catch (e) {
        answer = "e" + String(e && e.name ? e.name + ": " + e.message : e);
    }
    const size = lengthBytesUTF8(answer) + 1;
    const out = _malloc(size);
    stringToUTF8(answer, out, size);
    return out;
});
// clang-format on

std::string take(char* answer) {
    std::unique_ptr<char, decltype(&std::free)> owned(answer, &std::free);
    return owned ? std::string(owned.get()) : std::string("eno answer");
}

}  // namespace

namespace mv {

std::optional<std::string> BrowserStorage::read(std::string& error) {
    const std::string a = take(mv_storage_get(key_.c_str()));
    if (a.empty() || a[0] == 'n') return std::nullopt;
    if (a[0] == 'e') {
        error = a.substr(1);
        return std::nullopt;
    }
    return a.substr(1);
}

bool BrowserStorage::write(const std::string& text, std::string& error) {
    const std::string a = take(mv_storage_set(key_.c_str(), text.c_str()));
    if (!a.empty() && a[0] == 'v') return true;
    error = a.empty() ? "no answer" : a.substr(1);
    return false;
}

std::string BrowserStorage::keepAside(const std::string& text) {
    const std::string aside = key_ + ".unreadable";
    std::string error;
    if (!BrowserStorage(aside).write(text, error)) return {};
    return "localStorage[\"" + aside + "\"]";
}

}  // namespace mv
