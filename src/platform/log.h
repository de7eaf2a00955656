#pragma once
// The game's diagnostic log lines ("NextStep", "Reward type 3", ...), through spdlog.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/spdlog.h>

namespace mv {

// The game logger. Lines go to stderr only at the level set by setConsoleLogLevel (warnings by default),
// and to every capture that is alive.
spdlog::logger& gameLog();
void setConsoleLogLevel(spdlog::level::level_enum level);

template <typename... Args>
void logLine(fmt::format_string<Args...> f, Args&&... args) {
    auto& l = gameLog();
    if (l.should_log(spdlog::level::info)) l.info(f, std::forward<Args>(args)...);
}
inline void logLine(std::string_view text) {
    auto& l = gameLog();
    if (l.should_log(spdlog::level::info)) l.info("{}", text);
}
template <typename... Args>
void logWarn(fmt::format_string<Args...> f, Args&&... args) {
    gameLog().warn(f, std::forward<Args>(args)...);
}

// Collects every game log line while it lives; for tests and tools.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(std::string_view line) const;          // a line equal to `line`
    bool containsPrefix(std::string_view prefix) const;  // a line starting with `prefix`
    size_t count(std::string_view line) const;
    void clear();

  private:
    struct Sink;
    std::shared_ptr<Sink> sink_;
};

}  // namespace mv
