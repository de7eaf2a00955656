/*
 * Gives the fuzz targets a way to turn text into stored values and back, folders to work in, and a
 * bot-played game to run over a store. Reading and writing share one line format, in which a
 * newline inside a string is escaped so that each value stays on its own line. The folders live in
 * a static map, so repeated calls with one name within a process get the same folder.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "app/bot.h"
#include "app/game.h"
#include "platform/log.h"

namespace mv::fuzz {

void quietLogs() {
    setConsoleLogLevel(spdlog::level::off);
}

const std::string& scratchDir(std::string_view name) {
    namespace fs = std::filesystem;
    // Static, so its destructor runs at exit() and takes the folders with it.
    struct Folders {
        std::map<std::string, std::string, std::less<>> made;
        ~Folders() {
            std::error_code ec;
            for (const auto& [n, dir] : made) fs::remove_all(dir, ec);
        }
    };
    static Folders folders;
    if (auto it = folders.made.find(name); it != folders.made.end()) return it->second;
    // mkdtemp overwrites the six X's in place, so afterwards tmpl holds the real path that is
    // stored in the map.
    std::string tmpl = (fs::temp_directory_path() / ("mv-fuzz-" + std::string(name) + "-XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) std::abort();
    return folders.made.emplace(std::string(name), std::move(tmpl)).first->second;
}

namespace {

std::string unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Only a backslash followed by n is converted; any other backslash, including one at the
        // end, is copied as it is.
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

}  // namespace

void readValues(std::string_view text, Preferences& into) {
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (line.size() < 3 || line[1] != ' ') continue;
        const char type = line[0];
        line.remove_prefix(2);
        const size_t sp = line.find(' ');
        const std::string key(line.substr(0, sp));
        // "s name" with no second space yields an empty value: a string is stored empty, while a
        // number is skipped.
        const std::string_view value =
            sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
        if (type == 'i') {
            int v = 0;
            const auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
            // The whole value must be a number that fits an int, so "12x" and "99999999999" are
            // both skipped.
            if (ec == std::errc() && p == value.data() + value.size()) into.setInt(key, v);
        } else if (type == 'f') {
            // strtof reads "nan", "inf" and hexadecimal floats too.
            const std::string v(value);
            char* end = nullptr;
            const float f = std::strtof(v.c_str(), &end);
            if (!v.empty() && end == v.c_str() + v.size()) into.setFloat(key, f);
        } else if (type == 's') {
            into.setString(key, unescape(value));
        }
    }
}

std::string writeValues(const MemoryPreferences& prefs) {
    std::string out;
    for (const auto& [key, value] : prefs.values()) {
        if (const auto* i = std::get_if<int>(&value))
            out += "i " + key + " " + std::to_string(*i) + "\n";
        else if (const auto* f = std::get_if<float>(&value))
            out += "f " + key + " " + std::to_string(*f) + "\n";
        else
            out += "s " + key + " " + escape(std::get<std::string>(value)) + "\n";
    }
    return out;
}

void playStoredGame(std::shared_ptr<Preferences> store, int frames, uint64_t seed) {
    GameOptions go;
    go.seed = seed;
    Game game(go, std::move(store));
    Bot bot(game);
    // Each step is a fixed 1/60 s, so 60 frames play one simulated second regardless of real time.
    for (int i = 0; i < frames; ++i) game.frame(1.0f / 60.0f, bot.nextInput());
}

}  // namespace mv::fuzz
