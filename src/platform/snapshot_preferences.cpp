/*
 * Loads a whole game store from one text when constructed and writes it back as one text on every
 * flush. The constructor reads the storage, parses the text and replays each entry through the
 * typed setters; text that does not parse goes to keepAside and the store starts empty. A flush
 * turns the complete map into JSON and hands it to the storage, so no record of single changes is
 * needed. The file storage writes beside the real file first and then renames over it.
 */
#include "platform/snapshot_preferences.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/log.h"

namespace mv {

// An empty file comes back as an empty text, not as nullopt, so parse() rejects it and it is kept
// aside.
std::optional<std::string> FileSnapshotStorage::read(std::string& error) {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return std::nullopt;  // nothing stored yet
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read " + path_;
        return std::nullopt;
    }
    return text;
}

bool FileSnapshotStorage::write(const std::string& text, std::string& error) {
    const std::string tmp = path_ + ".tmp";
    {
        // The inner scope closes the stream before the rename below.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        // Buffered bytes may fail only when they are pushed out, so flush before testing the
        // stream.
        out.flush();
        if (!out) {
            error = "cannot write " + tmp;
            std::remove(tmp.c_str());
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path_.c_str()) != 0) {
        error = "cannot replace " + path_;
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

// Takes the first free number: with .unreadable-1 present the copy becomes .unreadable-2. A failed
// write ends the search.
std::string FileSnapshotStorage::keepAside(const std::string& text) {
    for (int i = 1; i < 1000; ++i) {
        const std::string aside = path_ + ".unreadable-" + std::to_string(i);
        if (std::ifstream(aside)) continue;
        std::ofstream out(aside, std::ios::binary);
        out << text;
        if (out) return aside;
        break;
    }
    return {};
}

SnapshotPreferences::SnapshotPreferences(std::unique_ptr<SnapshotStorage> storage)
    : storage_(std::move(storage)) {
    std::string error;
    const std::optional<std::string> text = storage_->read(error);
    if (!text) {
        if (!error.empty()) logWarn("Stored game data cannot be read ({}); starting a fresh game", error);
        return;
    }
    std::map<std::string, Value> values;
    if (parse(*text, values, error)) {
        for (auto& [key, value] : values) {
            // A variant holds one alternative, so exactly one of these setters runs per entry.
            if (auto* i = std::get_if<int>(&value)) setInt(key, *i);
            if (auto* f = std::get_if<float>(&value)) setFloat(key, *f);
            if (auto* s = std::get_if<std::string>(&value)) setString(key, *s);
        }
        return;
    }
    const std::string aside = storage_->keepAside(*text);
    logWarn("Stored game data is unreadable ({}); starting a fresh game, the old data is kept {}", error,
            aside.empty() ? std::string("nowhere (cannot copy it)") : "as " + aside);
}

std::string SnapshotPreferences::serialise(const std::map<std::string, Value>& values) {
    // Starts as an object because a default json value is null, which parse() would refuse for an
    // empty store.
    nlohmann::json v = nlohmann::json::object();
    for (const auto& [key, value] : values) {
        if (auto* i = std::get_if<int>(&value)) v[key] = {{"i", *i}};
        if (auto* f = std::get_if<float>(&value)) v[key] = {{"f", *f}};
        if (auto* s = std::get_if<std::string>(&value)) v[key] = {{"s", *s}};
    }
    return nlohmann::json{{"format", FORMAT}, {"values", v}}.dump();
}

bool SnapshotPreferences::parse(const std::string& text, std::map<std::string, Value>& values,
                                std::string& error) {
    // With exceptions off, malformed text yields a discarded value instead of a throw.
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "not JSON";
        return false;
    }
    // A missing format reads as 0 and is refused.
    if (doc.value("format", 0) != FORMAT || !doc.contains("values") || !doc["values"].is_object()) {
        error = "not a snapshot of format " + std::to_string(FORMAT);
        return false;
    }
    std::map<std::string, Value> out;
    for (const auto& [key, entry] : doc["values"].items()) {
        if (!entry.is_object() || entry.size() != 1) {
            error = "bad value for " + key;
            return false;
        }
        // The tag decides the type: {"f": 2} loads as the float 2.0, while {"i": 2.5} matches no
        // branch and fails the whole parse.
        if (entry.contains("i") && entry["i"].is_number_integer()) {
            const auto i = entry["i"].get<int64_t>();
            // 2147483648, one above INT32_MAX, is refused rather than wrapped by the cast.
            if (i < INT32_MIN || i > INT32_MAX) {
                error = "integer out of range for " + key;
                return false;
            }
            out[key] = static_cast<int>(i);
        } else if (entry.contains("f") && entry["f"].is_number()) {
            out[key] = entry["f"].get<float>();
        } else if (entry.contains("s") && entry["s"].is_string()) {
            out[key] = entry["s"].get<std::string>();
        } else {
            error = "bad value for " + key;
            return false;
        }
    }
    // Assigned only once every entry has passed, so a failed parse leaves the caller's map
    // untouched.
    values = std::move(out);
    return true;
}

bool SnapshotPreferences::flush() {
    MemoryPreferences::flush();
    std::string error;
    if (storage_->write(serialise(values()), error)) return true;
    logWarn("Cannot save the game: {}", error);
    if (onWriteFailure) onWriteFailure(error);
    return false;
}

}  // namespace mv
