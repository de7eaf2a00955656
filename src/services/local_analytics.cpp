#include "services/local_analytics.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <random>
#include <sstream>

#include "platform/log.h"
#include "services/upload_transports.h"

namespace mv {

namespace fs = std::filesystem;

std::string_view toString(DependencyStatus s) {
    switch (s) {
        case DependencyStatus::Available:
            return "Available";
        case DependencyStatus::UnavailablePermission:
            return "UnavailablePermission";
        case DependencyStatus::UnavailableOther:
            // Leaves the switch for the final return, which also gives a text to a value outside
            // the enumeration.
            break;
    }
    return "UnavailableOther";
}

namespace {

// An empty directory must give an empty path, not a bare file name, because the log takes the
// empty path as memory only.
std::string inDir(const std::string& dir, const char* file) {
    return dir.empty() ? std::string() : (fs::path(dir) / file).string();
}

nlohmann::json eventLine(const std::string& name, double gameTime, const std::string& wallTime) {
    nlohmann::json j;
    j["name"] = name;
    j["gameTime"] = gameTime;
    j["wallTime"] = wallTime;
    return j;
}

// Printable ASCII without quotes or backslashes: a JSON string of it is the text in quotes.
bool plainText(std::string_view s) {
    // Non-ASCII bytes fail whether char is signed or not: they are negative and below 0x20, or
    // above 0x7e.
    for (const char ch : s)
        if (ch < 0x20 || ch > 0x7e || ch == '"' || ch == '\\') return false;
    return true;
}

void appendQuoted(std::string& out, std::string_view s) {
    out += '"';
    out += s;
    out += '"';
}

// An event's line, {"gameTime":..,"name":..,"values":{..},"wallTime":..}, written into `out` without a
// single allocation once `out` has room: an event goes out at every level's end and every ad. The text
// is the one the JSON library writes for the same object (its keys in order, its shortest digits for
// the time). Names or values the plain form cannot carry (quotes, control or non-ASCII bytes, a time
// that is no number) go through the library instead; false then.
bool writeEventLine(std::string& out, std::string_view name, double gameTime, std::string_view wallTime,
                    const std::map<std::string, std::string>* values) {
    // All checks come before the first change to `out`, so a false return leaves it as it was. The
    // number conversion below also needs a finite value.
    if (!std::isfinite(gameTime) || !plainText(name) || !plainText(wallTime)) return false;
    if (values)
        for (const auto& [k, v] : *values)
            if (!plainText(k) || !plainText(v)) return false;
    out.clear();
    out += "{\"gameTime\":";
    char digits[64];
    // Writes no terminating zero, so the length comes from the returned end; 12.5 gives "12.5" and
    // 3 gives "3.0".
    char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, gameTime);
    out.append(digits, static_cast<size_t>(end - digits));
    out += ",\"name\":";
    appendQuoted(out, name);
    // Null leaves the "values" member out, while an empty map still writes "values":{}.
    if (values) {
        out += ",\"values\":{";
        bool first = true;
        for (const auto& [k, v] : *values) {
            if (!first) out += ',';
            first = false;
            appendQuoted(out, k);
            out += ':';
            appendQuoted(out, v);
        }
        out += '}';
    }
    out += ",\"wallTime\":";
    appendQuoted(out, wallTime);
    out += '}';
    return true;
}

}  // namespace

// Returns the length of the text in `out`, for example 24 characters for a four-digit year, with
// 45 ms written as ".045Z". Seconds and milliseconds come from one clock reading, so they belong
// to the same instant.
size_t wallClockIso8601(char (&out)[48]) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(now);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&secs, &utc);
    char buf[32];
    const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &utc);
    const int written = std::snprintf(out, sizeof out, "%.*s.%03dZ", static_cast<int>(n), buf, static_cast<int>(ms));
    // snprintf reports the length it wanted, which may exceed the buffer; the clamp keeps the
    // result within what was stored.
    return written > 0 ? std::min(static_cast<size_t>(written), sizeof out - 1) : 0;
}

std::string wallClockIso8601() {
    char out[48];
    return std::string(out, wallClockIso8601(out));
}

// Builds 20 characters: eight for the time in milliseconds, in base 64 with the highest digit
// first, then twelve random ones. The alphabet is in ASCII order, so keys from different
// milliseconds sort by time. A time of 130 is 2 * 64 + 2 and gives "------11", as index 2 is '1'.
std::string makeUniqueKey() {
    static constexpr char kChars[] = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
    static std::mutex mutex;
    static std::mt19937_64 rng{std::random_device{}()};
    using namespace std::chrono;
    auto ms =
        static_cast<uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    std::string key(20, '-');
    for (int i = 7; i >= 0; --i) {
        key[static_cast<size_t>(i)] = kChars[ms % 64];
        ms /= 64;
    }
    // Guards the shared random generator, whose state changes with each draw.
    std::lock_guard<std::mutex> lock(mutex);
    for (size_t i = 8; i < 20; ++i) key[i] = kChars[rng() % 64];
    return key;
}

// ---- JsonLinesLog ----

JsonLinesLog::JsonLinesLog(std::string path) : path_(std::move(path)) {
    if (path_.empty()) memory_.reserve(MEMORY_START_ROOM);
}

// The caller holds the mutex. Append mode keeps the lines of earlier runs and creates a missing
// file.
bool JsonLinesLog::openLocked() {
    if (out_.is_open()) return true;
    out_.open(path_, std::ios::out | std::ios::app);
    return out_.is_open();
}

// Tests writing by really opening the file, which then stays open for the first event.
bool JsonLinesLog::probe() {
    std::lock_guard<std::mutex> lock(mutex_);
    return path_.empty() || openLocked();
}

void JsonLinesLog::append(const nlohmann::json& line) {
    appendText(line.dump());
}

void JsonLinesLog::appendText(std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (path_.empty()) {
        memory_.append(text);
        memory_ += '\n';
        // Trims in batches, so the text is not shifted for each new line. Were MEMORY_LINES 1000,
        // the 1251st line would remove the 251 oldest and leave 1000.
        if (++memoryLines_ > MEMORY_LINES + MEMORY_LINES / 4) {
            size_t cut = 0;
            for (size_t dropped = 0; dropped < memoryLines_ - MEMORY_LINES; ++dropped)
                cut = memory_.find('\n', cut) + 1;
            memory_.erase(0, cut);
            memoryLines_ = MEMORY_LINES;
        }
        return;
    }
    if (openLocked()) {
        out_ << text << '\n';
        // Flushing after each line lets lines() see it through its own stream, and keeps it if the
        // program ends abruptly.
        out_.flush();
    }
    // Also reached when opening failed, since that leaves the stream in a failed state. The
    // warning is given once in the log's life.
    if (!out_.good()) {
        if (!failureLogged_) logWarn("Could not write events to {}", path_);
        failureLogged_ = true;
        out_.close();  // try again with the next event
        out_.clear();
    }
}

std::vector<std::string> JsonLinesLog::lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (path_.empty()) {
        std::vector<std::string> out;
        // Trimming runs late, so the surplus is hidden here and callers see at most MEMORY_LINES
        // lines.
        size_t skip = memoryLines_ > MEMORY_LINES ? memoryLines_ - MEMORY_LINES : 0;
        for (size_t at = 0; at < memory_.size();) {
            const size_t end = memory_.find('\n', at);
            if (skip > 0) {
                --skip;
            } else {
                out.emplace_back(memory_, at, end - at);
            }
            at = end + 1;
        }
        return out;
    }
    std::vector<std::string> out;
    std::ifstream in(path_);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) out.push_back(l);
    return out;
}

// ---- Analytics and attribution ----

JsonLinesAnalytics::JsonLinesAnalytics(const std::string& dataDir, SmallFunction<double()> gameTime)
    : log_(inDir(dataDir, ANALYTICS_FILE_NAME)), gameTime_(std::move(gameTime)) {}

JsonLinesAnalytics::~JsonLinesAnalytics() {
    // The worker uses this object's log, so it must finish before the members are destroyed.
    if (check_.joinable()) check_.join();
}

void JsonLinesAnalytics::checkDependencies(DependencyCheckDone done) {
    if (check_.joinable()) check_.join();
    auto check = [this, done = std::move(done)] {
        const DependencyStatus s =
            log_.probe() ? DependencyStatus::Available : DependencyStatus::UnavailablePermission;
        if (done) done(s);
    };
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    // The single-threaded web build has no worker: the probe (memory or the page's own storage) is
    // quick, and its outcome still reaches the game through the main-thread queue like a worker's.
    check();
#else
    check_ = std::thread(std::move(check));
#endif
}

void JsonLinesAnalytics::logEvent(const std::string& name) {
    char wall[48];
    const std::string_view wallTime(wall, wallClockIso8601(wall));
    const double time = gameTime_ ? gameTime_() : 0.0;
    // Keeps its capacity between calls, and being per thread it needs no lock.
    thread_local std::string line;
    if (writeEventLine(line, name, time, wallTime, nullptr)) {
        log_.appendText(line);
    } else {
        log_.append(eventLine(name, time, std::string(wallTime)));
    }
}

JsonLinesAttribution::JsonLinesAttribution(const std::string& dataDir, SmallFunction<double()> gameTime)
    : log_(inDir(dataDir, ATTRIBUTION_FILE_NAME)), gameTime_(std::move(gameTime)) {}

void JsonLinesAttribution::trackEvent(const std::string& name,
                                      const std::map<std::string, std::string>& values) {
    char wall[48];
    const std::string_view wallTime(wall, wallClockIso8601(wall));
    const double time = gameTime_ ? gameTime_() : 0.0;
    thread_local std::string line;
    if (writeEventLine(line, name, time, wallTime, &values)) {
        log_.appendText(line);
        return;
    }
    nlohmann::json j = eventLine(name, time, std::string(wallTime));
    j["values"] = values;
    log_.append(j);
}

// ---- Database ----

JsonFileDatabase::JsonFileDatabase(std::string path)
    : JsonFileDatabase(std::make_shared<TreeFileTransport>(std::move(path))) {}

JsonFileDatabase::JsonFileDatabase(std::shared_ptr<TreeFileTransport> file)
    : UploadDatabase({UploadPolicy{}, false, true}, std::make_shared<MemoryOutboxStore>(), file),
      file_(file) {}

JsonFileDatabase::~JsonFileDatabase() {
    close(10.0);  // a file on this machine: closing writes what is pending
}

nlohmann::json JsonFileDatabase::tree() {
    flush();
    return file_->tree();
}

}  // namespace mv
