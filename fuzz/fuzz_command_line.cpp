// The command line: the app's own main() (src/app/main.cpp, built here under another name) is given any
// list of arguments. Whatever it is, the app exits with an error or hands the game sane options: the
// ends of the run (autoplay, window, screenshot) are replaced below by checks of what reaches them.
// Arguments never leave a scratch directory (no "/" and no ".." in them), so the store files that a
// --data-dir makes stay there.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/game_source.h"
#include "app/headless.h"
#include "fuzz_support.h"
#include "render/window_loop.h"

int mv_app_main(int argc, char** argv);

namespace mv {

// The ends of a run: each checks what it is given and returns at once.
namespace {
void refusedValueGotThrough(const char* what) {
    std::fprintf(stderr, "the command line let through a value it must refuse: %s\n", what);
    std::abort();
}
}  // namespace

nlohmann::json runAutoplay(const AutoplayOptions& o, std::shared_ptr<Preferences> store) {
    if (!store) refusedValueGotThrough("no store");
    if (o.maxTurns < 0) refusedValueGotThrough("negative --max-turns");
    if (o.playTime < 0) refusedValueGotThrough("negative --play-time");
    if (!std::isfinite(o.dt) || o.dt <= 0 || o.dt > 0.5f) refusedValueGotThrough("--dt out of range");
    return nlohmann::json::object();
}

int runWindow(FrameSource&, const WindowOptions& w) {
    if (w.width <= 0 || w.height <= 0 || w.width > 8192 || w.height > 8192) refusedValueGotThrough("--size");
    return 0;
}

bool renderToPng(Scene&, int w, int h, const std::string& path) {
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192) refusedValueGotThrough("--size");
    if (path.empty()) refusedValueGotThrough("empty --screenshot");
    return true;
}

void GameSource::frame(float dt, const InputSnapshot&) {
    if (!std::isfinite(dt) || dt <= 0 || dt > 0.5f) refusedValueGotThrough("--dt out of range");
}

void GameSource::devPanel() {}

}  // namespace mv

namespace {
namespace fs = std::filesystem;
std::string scratch, home;  // the run's working directory, and the fuzzer's own (its corpus paths)
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mv::fuzz::quietLogs();
    // What the app prints (help, level rows, summaries) is not looked at; the fuzzer reports on stderr.
    if (!freopen("/dev/null", "w", stdout)) std::abort();
    std::string tmpl = (fs::temp_directory_path() / "mv-fuzz-cli-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    scratch = tmpl;
    home = fs::current_path().string();
    // Where the app looks for its data without --data-dir.
    setenv("HOME", scratch.c_str(), 1);
    setenv("MERGEVOLLEY_DATA_DIR", "data", 1);
    unsetenv("XDG_DATA_HOME");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Arguments are separated by NUL or newline bytes.
    std::vector<std::string> args{"mergevolley"};
    std::string arg;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0 || data[i] == '\n') {
            if (arg.find('/') != std::string::npos || arg.find("..") != std::string::npos) return -1;
            if (!(i == size && arg.empty())) args.push_back(arg);
            arg.clear();
            if (args.size() > 24) return -1;
        } else {
            arg += static_cast<char>(data[i]);
        }
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (chdir(scratch.c_str()) != 0) std::abort();
    mv_app_main(static_cast<int>(args.size()), argv.data());
    if (chdir(home.c_str()) != 0) std::abort();

    std::error_code ec;
    for (const auto& e : fs::directory_iterator(scratch, ec)) fs::remove_all(e.path(), ec);
    return 0;
}
