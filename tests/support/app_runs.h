#pragma once
// Runs the built app as a child process to its end, for tests of what a player starting it meets.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace mv::testing {

inline const std::string APP = std::string(MV_BINARY_DIR) + "/mergevolley";

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct AppRun {
    int exitCode = -1;
    std::string out, err;
};

// Runs the app to its end with `args`; its output goes through files in `scratch`.
inline AppRun runApp(const std::vector<std::string>& args, const std::string& scratch) {
    std::vector<char*> argv{const_cast<char*>(APP.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string outPath = scratch + "/out.txt", errPath = scratch + "/err.txt";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    AppRun r;
    if (posix_spawn(&pid, APP.c_str(), &fa, nullptr, argv.data(), environ) == 0) {
        int st = 0;
        waitpid(pid, &st, 0);
        r.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    return r;
}

// Starts the app with `args` and leaves it running (its output is dropped); -1 when it cannot start.
// The caller ends it (a kill, as a crash would) and reaps it.
inline pid_t startApp(const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(APP.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, APP.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// The summary line a headless run prints last.
inline nlohmann::json summaryOf(const AppRun& r) {
    const auto end = r.out.find_last_not_of('\n');
    const auto start = r.out.rfind('\n', end);
    return nlohmann::json::parse(r.out.substr(start == std::string::npos ? 0 : start + 1), nullptr, false);
}

}  // namespace mv::testing
