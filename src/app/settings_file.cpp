// Reading the settings file and the overrides; nothing here opens a connection.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/settings.h"

namespace mv {

namespace fs = std::filesystem;

namespace {

// The first fault of a settings text, found without throwing: the web page is built without
// exceptions, and the same code serves it.
struct Fault {
    std::string message;
};

// The shared address check: readSettingsText and readDatabaseUrlSetting pass its result on, and
// parseUrlSetting turns a failure into an exception. `error` is written only on failure, so a
// caller must test the returned optional, not the string. The address goes into the message
// through redactUrl because it may carry credentials.
std::optional<Url> urlSetting(const std::string& text, const std::string& where, std::string& error) {
    const UrlParse p = parseBaseUrl(text);
    if (!p.url) error = where + ": invalid database URL " + redactUrl(text) + ": " + p.error;
    return p.url;
}

// Where a text stops being JSON, as the parser reports it (without quoting the text around it, which
// may be the token).
struct FirstParseError : nlohmann::json_sax<nlohmann::json> {
    // The parser's count of bytes read when it gave up, so it points one past the offending byte;
    // 0 if no fault was reported.
    size_t byte = 0;
    bool outOfRange = false;
    // This handler and the ones below drop the value and return true, which tells the parser to
    // carry on; false would end the parse before the fault is reached.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(size_t position, const std::string&, const nlohmann::json::exception& ex) override {
        byte = position;
        outOfRange = ex.id == 406;  // a number too big for a double ("1e999")
        // Stops the parse, so `byte` keeps the position of the first fault.
        return false;
    }
};

std::string notJsonAt(const std::string& text, size_t at, const std::string& path) {
    at = std::min(at, text.size());
    size_t line = 1, column = 1;
    for (size_t i = 0; i < at; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "settings file " + path + " is not valid JSON (line " + std::to_string(line) + ", column " +
           std::to_string(column) + ")";
}

// Where the whole text stops being one JSON value: the parser's position of the first fault, and
// anything after the value counts.
std::string notJson(const std::string& text, const std::string& path) {
    FirstParseError place;
    // A second pass, made only after the plain parse has failed, since that one yields no
    // position. The final `true` makes text after the value a fault too.
    nlohmann::json::sax_parse(text, &place, nlohmann::json::input_format_t::json, true);
    if (place.outOfRange) return "settings file " + path + " is not valid JSON (a number out of range)";
    // From the parser's count to an offset: 2 bytes read of "{x" gives offset 1, reported as
    // column 2.
    return notJsonAt(text, place.byte > 0 ? place.byte - 1 : 0, path);
}

// `key` is the full name to show, such as "adUnits.banner". The message leaves out the value
// found, which could be the token, and `out` is untouched on failure.
bool stringAt(const nlohmann::json& j, const std::string& file, const std::string& key, std::string& out,
              std::string& error) {
    if (!j.is_string()) {
        error = "settings file " + file + ": \"" + key + "\" must be a string";
        return false;
    }
    out = j.get<std::string>();
    return true;
}

Url parseUrlSetting(const std::string& text, const std::string& where) {
    std::string error;
    const std::optional<Url> url = urlSetting(text, where, error);
    if (!url) throw SettingsError(error);
    return *url;
}

}  // namespace

std::string Settings::describeDatabase() const {
    if (!databaseUrl) return "the local tree file";
    return databaseUrl->toString() + (databaseAuth.empty() ? " (no token)" : " (token set)");
}

// Stops at the first fault and returns nothing, so a half-filled Settings never gets out. `path`
// is used for messages and for `file`; nothing is opened here.
std::optional<Settings> readSettingsText(const std::string& text, const std::string& path,
                                         std::string& error) {
    Settings s;
    // The parser takes a NUL byte for the end of the text: whatever follows it would go unread.
    if (const size_t nul = text.find('\0'); nul != std::string::npos) {
        // `nul` is already a zero-based offset, so it needs no step back as the parser's count
        // does.
        error = notJsonAt(text, nul, path);
        return std::nullopt;
    }
    // With `false` as the last argument a syntax error gives a discarded value instead of an
    // exception.
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        error = notJson(text, path);
        return std::nullopt;
    }
    if (!j.is_object()) {
        error = "settings file " + path + " must hold a JSON object";
        return std::nullopt;
    }
    // A key written twice arrives here once, with its last value, because the parser overwrites
    // the earlier one.
    for (const auto& [key, value] : j.items()) {
        if (key == "databaseUrl") {
            std::string url;
            if (!stringAt(value, path, key, url, error)) return std::nullopt;
            // An empty address counts as not set and leaves the local tree in use, rather than
            // being an error.
            if (!url.empty()) {
                s.databaseUrl = urlSetting(url, "settings file " + path + ", \"databaseUrl\"", error);
                if (!s.databaseUrl) return std::nullopt;
            }
        } else if (key == "databaseAuth") {
            if (!stringAt(value, path, key, s.databaseAuth, error)) return std::nullopt;
        } else if (key == "adUnits") {
            if (!value.is_object()) {
                error = "settings file " + path + ": \"adUnits\" must be an object";
                return std::nullopt;
            }
            for (const auto& [unit, id] : value.items()) {
                const std::string name = "adUnits." + unit;
                // Picks the field that stringAt fills in place; null marks an unknown unit. Units
                // the file does not mention keep their defaults.
                std::string* field = unit == "banner"         ? &s.adUnits.banner
                                     : unit == "interstitial" ? &s.adUnits.interstitial
                                     : unit == "rewarded"     ? &s.adUnits.rewarded
                                                              : nullptr;
                if (!field) {
                    error = "settings file " + path + ": unknown key \"" + name +
                            "\" (known: banner, interstitial, rewarded)";
                    return std::nullopt;
                }
                if (!stringAt(id, path, name, *field, error)) return std::nullopt;
            }
        } else {
            error = "settings file " + path + ": unknown key \"" + key +
                    "\" (known: databaseUrl, databaseAuth, adUnits)";
            return std::nullopt;
        }
    }
    s.file = path;
    return s;
}

Settings parseSettingsText(const std::string& text, const std::string& path) {
    std::string error;
    std::optional<Settings> s = readSettingsText(text, path, error);
    if (!s) throw SettingsError(error);
    return *s;
}

std::optional<Url> readDatabaseUrlSetting(const std::string& text, const std::string& where,
                                          std::string& error) {
    return urlSetting(text, where, error);
}

// Later steps win: the file is read first, then the environment, then the flag. The file's result
// replaces `s` as a whole, so it must come before the overrides.
Settings loadSettings(const SettingsSources& sources) {
    Settings s;
    std::string path = sources.settingsFlag;
    // A file named by the flag is used as given, and the data directory is then not searched.
    if (path.empty() && !sources.dataDir.empty()) {
        const fs::path inData = fs::path(sources.dataDir) / SETTINGS_FILE_NAME;
        std::error_code ec;
        // The error_code form does not throw when the check fails; the file then counts as absent
        // and the defaults stay.
        if (fs::exists(inData, ec)) path = inData.string();
    }
    if (!path.empty()) {
        std::ifstream in(path);
        if (!in) throw SettingsError("settings file " + path + " cannot be read");
        std::stringstream text;
        text << in.rdbuf();
        s = parseSettingsText(text.str(), path);
    }
    // An empty variable is the same as an unset one. A bad address here throws even when
    // --database-url would have replaced it, because it is parsed first.
    if (const std::string env = sources.env("MV_DATABASE_URL"); !env.empty())
        s.databaseUrl = parseUrlSetting(env, "MV_DATABASE_URL");
    if (!sources.databaseUrlFlag.empty())
        s.databaseUrl = parseUrlSetting(sources.databaseUrlFlag, "--database-url");
    if (const std::string env = sources.env("MV_DATABASE_AUTH"); !env.empty()) s.databaseAuth = env;
    return s;
}

}  // namespace mv
