/*
 * Sends game log lines to one logger whose sinks are stderr and each living capture. A line passes
 * two gates, the logger's level and then each sink's own, so captures can open the logger fully
 * while the console stays quiet. All functions share one lazily built state, and any change to the
 * console level or the capture count must end in refreshLevel.
 */
#include "platform/log.h"

#include <algorithm>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace mv {

namespace {
struct State {
    std::shared_ptr<spdlog::logger> logger;
    std::shared_ptr<spdlog::sinks::sink> console;
    spdlog::level::level_enum consoleLevel = spdlog::level::warn;
    // Living captures; with two alive, ending one leaves 1 and the logger stays at trace, and
    // ending the other restores consoleLevel.
    int captures = 0;
};

State& state() {
    static State s = [] {
        State st;
        st.console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
        st.console->set_level(spdlog::level::warn);
        st.console->set_pattern("%v");
        st.logger = std::make_shared<spdlog::logger>("game", st.console);
        st.logger->set_level(spdlog::level::warn);
        return st;
    }();
    return s;
}

void refreshLevel(State& s) {
    // The logger formats only what some sink wants.
    s.logger->set_level(s.captures > 0 ? spdlog::level::trace : s.consoleLevel);
}
}  // namespace

spdlog::logger& gameLog() {
    return *state().logger;
}

void setConsoleLogLevel(spdlog::level::level_enum level) {
    auto& s = state();
    s.consoleLevel = level;
    // The sink's own level keeps stderr filtered while a capture holds the logger at trace.
    s.console->set_level(level);
    refreshLevel(s);
}

struct LogCapture::Sink : spdlog::sinks::base_sink<std::mutex> {
    std::vector<std::string> lines;
    std::vector<std::string> snapshot() {
        // The base sink holds this same mutex while calling sink_it_, so the copy never sees a
        // half-added line.
        std::lock_guard<std::mutex> lock(mutex_);
        return lines;
    }
    void reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines.clear();
    }

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        // The payload is only a view valid during the call, so its text is copied, without level
        // or time.
        lines.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush_() override {}
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) {
    auto& s = state();
    s.logger->sinks().push_back(sink_);
    ++s.captures;
    refreshLevel(s);
}

LogCapture::~LogCapture() {
    auto& s = state();
    auto& sinks = s.logger->sinks();
    // Matching by pointer lets captures end in any order.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    --s.captures;
    refreshLevel(s);
}

std::vector<std::string> LogCapture::lines() const {
    return sink_->snapshot();
}

bool LogCapture::contains(std::string_view line) const {
    return count(line) > 0;
}

bool LogCapture::containsPrefix(std::string_view prefix) const {
    // One copy supplies both iterators; an empty prefix matches any captured line.
    const auto ls = lines();
    return std::any_of(ls.begin(), ls.end(), [&](const std::string& l) { return l.starts_with(prefix); });
}

size_t LogCapture::count(std::string_view line) const {
    const auto ls = lines();
    return static_cast<size_t>(std::count(ls.begin(), ls.end(), line));
}

void LogCapture::clear() {
    sink_->reset();
}

}  // namespace mv
