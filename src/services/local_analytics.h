#pragma once
// The embedded telemetry services, which work offline: events appended as JSON lines to files in the
// data directory, and the first-death database as a JSON tree file there. Without a data directory
// everything is held in memory only.
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/callback.h"
#include "services/analytics_clients.h"
#include "services/upload_database.h"

namespace mv {

class TreeFileTransport;

inline constexpr const char* ANALYTICS_FILE_NAME = "analytics.jsonl";
inline constexpr const char* ATTRIBUTION_FILE_NAME = "attribution.jsonl";
inline constexpr const char* DATABASE_FILE_NAME = "database.json";

// "2024-05-01T12:30:05.123Z": the wall-clock time of an event, UTC.
std::string wallClockIso8601();
// The same into `out`; its length.
size_t wallClockIso8601(char (&out)[48]);
// A unique key of 20 characters from [-0-9A-Z_a-z]: 8 from the time in milliseconds, so that keys sort
// by age, and 12 random ones.
std::string makeUniqueKey();

// One JSON object per line, appended. Safe to use from several threads.
class JsonLinesLog {
  public:
    static constexpr size_t MEMORY_LINES = 10000;  // kept in memory mode; older lines are dropped
    // Room made at the start in memory mode: a session's first few hundred lines.
    static constexpr size_t MEMORY_START_ROOM = 64 * 1024;

    explicit JsonLinesLog(std::string path);  // empty: memory only
    // Opens the file for appending (creating it); false when it cannot be written.
    bool probe();
    void append(const nlohmann::json& line);
    // One line of JSON text, as it is.
    void appendText(std::string_view line);
    // The lines written so far (read back from the file when there is one).
    std::vector<std::string> lines() const;
    const std::string& path() const { return path_; }

  private:
    bool openLocked();

    mutable std::mutex mutex_;
    std::string path_;
    std::ofstream out_;
    // Memory mode: the lines one after another, each ending in a newline, in one text whose room is
    // kept (a line each costs no allocation); the oldest quarter is dropped at once when it is full.
    std::string memory_;
    size_t memoryLines_ = 0;
    bool failureLogged_ = false;
};

// Analytics events to "analytics.jsonl": {"name", "gameTime", "wallTime"}. The start-up check, which
// makes sure the file can be written, runs on a worker thread.
class JsonLinesAnalytics : public AnalyticsClient {
  public:
    JsonLinesAnalytics(const std::string& dataDir, SmallFunction<double()> gameTime);
    ~JsonLinesAnalytics() override;
    JsonLinesAnalytics(const JsonLinesAnalytics&) = delete;
    JsonLinesAnalytics& operator=(const JsonLinesAnalytics&) = delete;

    void checkDependencies(DependencyCheckDone done) override;
    void logEvent(const std::string& name) override;
    const JsonLinesLog& log() const { return log_; }

  private:
    JsonLinesLog log_;
    SmallFunction<double()> gameTime_;
    std::thread check_;
};

// Attribution events to "attribution.jsonl": {"name", "values", "gameTime", "wallTime"}.
class JsonLinesAttribution : public AttributionClient {
  public:
    JsonLinesAttribution(const std::string& dataDir, SmallFunction<double()> gameTime);
    void trackEvent(const std::string& name, const std::map<std::string, std::string>& values) override;
    const JsonLinesLog& log() const { return log_; }

  private:
    JsonLinesLog log_;
    SmallFunction<double()> gameTime_;
};

// The database as one JSON tree in a file (services/upload_transports.h: TreeFileTransport), written
// by the upload engine's worker so that a write never waits for the disk; without a path, in memory.
class JsonFileDatabase : public UploadDatabase {
  public:
    explicit JsonFileDatabase(std::string path);  // empty: memory only
    // Waits for the writes asked for so far.
    ~JsonFileDatabase() override;
    // The tree once the writes asked for so far are in.
    nlohmann::json tree();

  private:
    JsonFileDatabase(std::shared_ptr<TreeFileTransport> file);

    std::shared_ptr<TreeFileTransport> file_;
};

}  // namespace mv
