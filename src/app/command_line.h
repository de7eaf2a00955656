#pragma once
// The command line of the game, parsed without touching anything else: the options of one run, or
// what to print and the exit code to stop with. Every value is read strictly (whole text, decimal,
// within its range); anything else is an error with exit code 2.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace mv {

struct CommandLine {
    bool headless = false;
    bool autoplay = false;
    bool dev = false;
    bool verbose = false;
    uint64_t seed = 1;
    int maxTurns = 100;
    int playTime = 0;  // 0: leave the store's own count alone
    int frames = 120;
    float dt = 1.0f / 60.0f;
    std::string dataDir;
    bool noSave = false;  // read the stored game, never write it
    std::string screenshot;
    bool title = false;  // the screenshot shows the title screen a player sees first
    int botFrames = -1;  // with autoplay in a screenshot: the bot plays only the first K frames
    std::string audioOut;  // headless: the game's sound as a WAV file
    int width = 720;
    int height = 1280;
    std::string bot = "greedy";  // how the headless bot plays: greedy or random
    // The designer's level report: `level L [--play P]`.
    bool levelReport = false;
    int level = 1;
    int play = 2;
    // The app icon drawn by the game's renderer: `icon OUT.png [--size S]`.
    std::string iconPath;  // empty: no icon asked for
    int iconSize = 512;
    // Settings: a file, and the hosted database's address over the file's.
    std::string settingsFile;
    std::string databaseUrl;
};

struct CommandLineResult {
    std::optional<CommandLine> options;  // empty: stop at once with exitCode
    int exitCode = 0;
    std::string out;  // for standard output (the help)
    std::string err;  // for standard error (what was wrong)
};

// The exit code of a command line that cannot be used.
constexpr int EXIT_BAD_COMMAND_LINE = 2;

CommandLineResult parseCommandLine(int argc, const char* const* argv);

// The first option of `o` that a run which only plays headless autoplay cannot honour (the web
// build's node runner: no window, no screenshot, no sound file, no services), as the user wrote it;
// empty when there is none.
std::string flagBeyondAutoplay(const CommandLine& o);

// Strict readings of one value, shared by the tools' command lines: decimal digits only, all of the
// text, within [lo, hi].
std::optional<int> parseIntArg(std::string_view text, int lo, int hi);
std::optional<uint64_t> parseUint64Arg(std::string_view text);

// "720x1280": two whole numbers from 1 to 8192 joined by an "x", nothing before or after.
std::optional<std::pair<int, int>> parseScreenSize(std::string_view text);

}  // namespace mv
