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

std::string stringAt(const nlohmann::json& j, const std::string& file, const std::string& key) {
    if (!j.is_string()) throw SettingsError("settings file " + file + ": \"" + key + "\" must be a string");
    return j.get<std::string>();
}

Url parseUrlSetting(const std::string& text, const std::string& where) {
    const UrlParse p = parseBaseUrl(text);
    if (!p.url) throw SettingsError(where + ": invalid database URL " + redactUrl(text) + ": " + p.error);
    return *p.url;
}

}  // namespace

std::string Settings::describeDatabase() const {
    if (!databaseUrl) return "the local tree file";
    return databaseUrl->toString() + (databaseAuth.empty() ? " (no token)" : " (token set)");
}

Settings parseSettingsText(const std::string& text, const std::string& path) {
    Settings s;
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        // Only the place: the library's message quotes the text around it, which may be the token.
        const size_t at = std::min<size_t>(e.byte > 0 ? e.byte - 1 : 0, text.size());
        size_t line = 1, column = 1;
        for (size_t i = 0; i < at; ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        throw SettingsError("settings file " + path + " is not valid JSON (line " + std::to_string(line) +
                            ", column " + std::to_string(column) + ")");
    } catch (const nlohmann::json::exception&) {
        // A number too big for a double ("1e999") is thrown as out of range, not as a parse error.
        throw SettingsError("settings file " + path + " is not valid JSON (a number out of range)");
    }
    if (!j.is_object()) throw SettingsError("settings file " + path + " must hold a JSON object");
    for (const auto& [key, value] : j.items()) {
        if (key == "databaseUrl") {
            const std::string url = stringAt(value, path, key);
            if (!url.empty())
                s.databaseUrl = parseUrlSetting(url, "settings file " + path + ", \"databaseUrl\"");
        } else if (key == "databaseAuth") {
            s.databaseAuth = stringAt(value, path, key);
        } else if (key == "adUnits") {
            if (!value.is_object())
                throw SettingsError("settings file " + path + ": \"adUnits\" must be an object");
            for (const auto& [unit, id] : value.items()) {
                const std::string name = "adUnits." + unit;
                if (unit == "banner")
                    s.adUnits.banner = stringAt(id, path, name);
                else if (unit == "interstitial")
                    s.adUnits.interstitial = stringAt(id, path, name);
                else if (unit == "rewarded")
                    s.adUnits.rewarded = stringAt(id, path, name);
                else
                    throw SettingsError("settings file " + path + ": unknown key \"" + name +
                                        "\" (known: banner, interstitial, rewarded)");
            }
        } else {
            throw SettingsError("settings file " + path + ": unknown key \"" + key +
                                "\" (known: databaseUrl, databaseAuth, adUnits)");
        }
    }
    s.file = path;
    return s;
}

Url parseDatabaseUrlSetting(const std::string& text, const std::string& where) {
    return parseUrlSetting(text, where);
}

Settings loadSettings(const SettingsSources& sources) {
    Settings s;
    std::string path = sources.settingsFlag;
    if (path.empty() && !sources.dataDir.empty()) {
        const fs::path inData = fs::path(sources.dataDir) / SETTINGS_FILE_NAME;
        std::error_code ec;
        if (fs::exists(inData, ec)) path = inData.string();
    }
    if (!path.empty()) {
        std::ifstream in(path);
        if (!in) throw SettingsError("settings file " + path + " cannot be read");
        std::stringstream text;
        text << in.rdbuf();
        s = parseSettingsText(text.str(), path);
    }
    if (const std::string env = sources.env("MV_DATABASE_URL"); !env.empty())
        s.databaseUrl = parseUrlSetting(env, "MV_DATABASE_URL");
    if (!sources.databaseUrlFlag.empty())
        s.databaseUrl = parseUrlSetting(sources.databaseUrlFlag, "--database-url");
    if (const std::string env = sources.env("MV_DATABASE_AUTH"); !env.empty()) s.databaseAuth = env;
    return s;
}

}  // namespace mv
