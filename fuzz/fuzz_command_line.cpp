// The command line: any list of arguments either stops with exit code 2 and a message (0 for the help),
// or gives options inside the ranges the game can run with. A level report asked for is printed too.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "fuzz_support.h"
#include "level/level_report.h"

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "command line: %s\n", what);
    std::abort();
}

bool validSize(int w, int h) {
    return w >= 1 && h >= 1 && w <= 8192 && h <= 8192;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mv::fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto s = mv::parseScreenSize(text); s && !validSize(s->first, s->second))
        fail("a screen size out of range was read");

    // Arguments are separated by NUL or newline bytes.
    std::vector<std::string> args{"mergevolley"};
    std::string arg;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0 || data[i] == '\n') {
            if (!(i == size && arg.empty())) args.push_back(arg);
            arg.clear();
            if (args.size() > 32) return -1;
        } else {
            arg += static_cast<char>(data[i]);
        }
    }
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    const mv::CommandLineResult r = mv::parseCommandLine(static_cast<int>(argv.size()), argv.data());

    if (!r.options) {
        if (r.exitCode == 0 && r.out.empty()) fail("stopped with exit code 0 and no help");
        if (r.exitCode != 0 && (r.exitCode != mv::EXIT_BAD_COMMAND_LINE || r.err.empty()))
            fail("an error without exit code 2 and a message");
        return 0;
    }
    const mv::CommandLine& o = *r.options;
    if (o.maxTurns < 0) fail("negative --max-turns");
    if (o.playTime < 0) fail("negative --play-time");
    if (o.frames < 0) fail("negative --frames");
    if (!std::isfinite(o.dt) || o.dt < 0.0001f || o.dt > 0.5f) fail("--dt out of range");
    if (!validSize(o.width, o.height)) fail("--size out of range");
    if (o.levelReport) {
        std::ostringstream out;
        mv::printLevel(out, o.level, o.play);
    }
    return 0;
}
