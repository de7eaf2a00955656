/*
 * Turns the program's arguments into a CommandLine, or into help text or an error line with an
 * exit code. CLI11 first sorts the words into flags and raw text; the strict readers then turn
 * that text into numbers, and last come the rules on which flags need each other. The first
 * failure ends the work, and the options reach the result only when everything has passed. A
 * separate check takes options already read and names one that differs from a default CommandLine.
 */
#include "app/command_line.h"

#include <fast_float/fast_float.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "app/bot.h"

namespace mv {

namespace {

// The help and error texts of --size and --dt spell these limits out by hand, so change them
// together.
constexpr int MAX_SCREEN_SIDE = 8192;
// Kept as float, like the value they are compared with: "0.0001" read as a float rounds to this
// same number, so the lower end itself is accepted.
constexpr float MIN_DT = 0.0001f;
constexpr float MAX_DT = 0.5f;
constexpr int INT_TOP = std::numeric_limits<int>::max();

// Decimal digits only, all of the text: no sign, no spaces, no "0x", no exponent.
template <class T>
std::optional<T> parseWhole(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // For a signed type std::from_chars would take a leading minus, so "-5" has to be stopped
    // here.
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    T v{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Catches overflow: "2147483648" is all digits but does not fit an int, so it gives none
    // instead of a wrapped number.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// Both ends are included. A negative `lo` has no effect, since parseWhole refuses a sign.
std::optional<int> parseIntIn(std::string_view text, int lo, int hi) {
    const std::optional<int> v = parseWhole<int>(text);
    if (!v || *v < lo || *v > hi) return std::nullopt;
    return v;
}

// A plain decimal number ("0.016", "1e-3"), finite and within [lo, hi]: no NaN, no infinity.
std::optional<float> parseFloatIn(std::string_view text, float lo, float hi) {
    if (text.empty()) return std::nullopt;
    float v = 0;
    // fast_float reads as std::from_chars does, in every build (the web's library has no float one).
    const auto [end, ec] = fast_float::from_chars(text.data(), text.data() + text.size(), v);
    // Reading stops at the first character that is not part of the number, so "0.5s" yields 0.5
    // with `end` on the "s" and is refused here.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // NaN compares false with both bounds and would pass the range test alone, hence isfinite.
    if (!std::isfinite(v) || v < lo || v > hi) return std::nullopt;
    return v;
}

// Worded to follow "is not" in the message that parseCommandLine builds.
std::string range(int lo, int hi) {
    return fmt::format("a whole number from {} to {}", lo, hi);
}

}  // namespace

std::optional<int> parseIntArg(std::string_view text, int lo, int hi) {
    return parseIntIn(text, lo, hi);
}

std::optional<uint64_t> parseUint64Arg(std::string_view text) {
    return parseWhole<uint64_t>(text);
}

// Splits at the first "x": "720x1280" gives 720 and 1280. In "720x1280x2" the second part is
// "1280x2", which fails as a number, and "x1280" fails on its empty width.
std::optional<std::pair<int, int>> parseScreenSize(std::string_view text) {
    const size_t x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    const auto w = parseIntIn(text.substr(0, x), 1, MAX_SCREEN_SIDE);
    const auto h = parseIntIn(text.substr(x + 1), 1, MAX_SCREEN_SIDE);
    if (!w || !h) return std::nullopt;
    return std::pair<int, int>{*w, *h};
}

CommandLineResult parseCommandLine(int argc, const char* const* argv) {
    CommandLine o;
    // Values are taken as text and read strictly below: CLI11's own conversions accept octal and hex
    // forms, and its ranges let NaN through.
    std::string seed, maxTurns, playTime, frames, botFrames, dt, size = "720x1280", level, play, iconSize;

    // Options are bound to the variables above and to `o` by reference and written during
    // app.parse, so these must outlive `app`'s parsing.
    CLI::App app{"Merge Volley: drag, merge and shoot to stop the runners"};
    app.add_flag("--headless", o.headless, "Run without a window");
    app.add_flag("--autoplay", o.autoplay, "Let the bot play");
    // The option pointer is kept so that count() can later tell "not given" from a given value;
    // without that test the empty text of an absent flag would be reported as bad.
    CLI::Option* seedOpt = app.add_option("--seed", seed, "Random seed of the game")->type_name("UINT64");
    CLI::Option* maxTurnsOpt =
        app.add_option("--max-turns", maxTurns, "Turns the bot plays (headless)")->type_name("INT");
    CLI::Option* playTimeOpt =
        app.add_option("--play-time", playTime,
                       "When no game is stored, the new game is the P-th (1: with the tutorial)")
            ->type_name("INT");
    CLI::Option* dtOpt = app.add_option("--dt", dt, "Fixed frame step in seconds (headless), 0.0001 to 0.5")
                             ->type_name("SECONDS");
    app.add_option("--bot", o.bot, "How the bot plays (headless): greedy, random or spender")->type_name("NAME");
    app.add_option("--data-dir", o.dataDir, "Where the saved game lives");
    app.add_flag(
        "--no-save", o.noSave,
        "Resume the stored game but never write it (e.g. while another game uses the data directory)");
    app.add_option("--screenshot", o.screenshot, "Render offscreen and write a PNG");
    CLI::Option* framesOpt =
        app.add_option("--frames", frames, "Frames played before the screenshot")->type_name("INT");
    app.add_flag("--title", o.title, "Show the title screen in a screenshot");
    CLI::Option* botFramesOpt =
        app.add_option("--bot-frames", botFrames,
                       "With --autoplay in a screenshot: the bot plays only the first K frames")
            ->type_name("INT");
    app.add_option("--size", size, "Screen size WxH, each 1 to 8192")->type_name("WxH");
    app.add_option("--audio-out", o.audioOut,
                   "Write the game's sound, in game time, to a WAV file (headless)");
    app.add_flag("--dev", o.dev, "Developer panel");
    app.add_flag("--verbose", o.verbose, "Print the game's log lines");
    app.add_option("--settings", o.settingsFile,
                   "Settings file (JSON; default: settings.json in the data directory)");
    app.add_option("--database-url", o.databaseUrl,
                   "Hosted database for first-death records (over the settings)");

    CLI::App* levelCmd = app.add_subcommand("level", "Print a level's multiplier and rows");
    // Required only once the `level` subcommand is used; a plain run does not ask for it.
    levelCmd->add_option("L", level, "Level number")->required()->type_name("INT");
    CLI::Option* playOpt =
        levelCmd->add_option("--play", play, "Play count (1: the first game)")->type_name("INT");

    CLI::App* iconCmd = app.add_subcommand("icon", "Draw the app icon as a PNG");
    iconCmd->add_option("OUT", o.iconPath, "PNG file to write")->required();
    // Separate from the app's own --size: after `icon`, "--size 512" lands here as one number, not
    // as WxH.
    CLI::Option* iconSizeOpt =
        iconCmd->add_option("--size", iconSize, "Width and height in pixels, 16 to 4096")->type_name("INT");

    CommandLineResult result;
    // Without even a program name there are no arguments either.
    static const char* const programOnly[] = {"mergevolley"};
    // CLI11 takes argv[0] as the program name, so one entry must exist. argc is reset too, as
    // `programOnly` has just that one.
    if (argc < 1 || !argv) {
        argc = 1;
        argv = programOnly;
    }
    // Both help requests derive from ParseError, so they are caught first; after the general
    // handler they would end as bad command lines.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        result.out = app.help();
        return result;
    } catch (const CLI::CallForAllHelp&) {
        result.out = app.help("", CLI::AppFormatMode::All);
        return result;
    } catch (const CLI::ParseError& e) {
        result.exitCode = EXIT_BAD_COMMAND_LINE;
        result.err = std::string(e.what()) + "\nRun with --help for more information.\n";
        return result;
    }

    // Every value given, checked in turn; the first bad one is the error.
    auto bad = [&result](const std::string& flag, const std::string& text, const std::string& wanted) {
        result.exitCode = EXIT_BAD_COMMAND_LINE;
        result.err = fmt::format("{}: '{}' is not {}\n", flag, text, wanted);
        return result;
    };
    if (seedOpt->count() > 0) {
        // Needs no range: the type is the limit, and 18446744073709551616 fails as an overflow.
        const auto v = parseWhole<uint64_t>(seed);
        if (!v) return bad("--seed", seed, "a whole number from 0 to 18446744073709551615");
        o.seed = *v;
    }
    if (maxTurnsOpt->count() > 0) {
        const auto v = parseIntIn(maxTurns, 0, INT_TOP);
        if (!v) return bad("--max-turns", maxTurns, range(0, INT_TOP));
        o.maxTurns = *v;
    }
    if (playTimeOpt->count() > 0) {
        const auto v = parseIntIn(playTime, 1, INT_TOP);
        if (!v) return bad("--play-time", playTime, range(1, INT_TOP));
        o.playTime = *v;
    }
    if (framesOpt->count() > 0) {
        const auto v = parseIntIn(frames, 0, INT_TOP);
        if (!v) return bad("--frames", frames, range(0, INT_TOP));
        o.frames = *v;
    }
    if (botFramesOpt->count() > 0) {
        const auto v = parseIntIn(botFrames, 0, INT_TOP);
        if (!v) return bad("--bot-frames", botFrames, range(0, INT_TOP));
        o.botFrames = *v;
    }
    if (dtOpt->count() > 0) {
        const auto v = parseFloatIn(dt, MIN_DT, MAX_DT);
        if (!v) return bad("--dt", dt, "a number of seconds from 0.0001 to 0.5");
        o.dt = *v;
    }
    // Runs even when --bot is absent, so the default name in CommandLine has to be one that
    // parseBotStrategy knows.
    if (!parseBotStrategy(o.bot)) return bad("--bot", o.bot, "greedy, random or spender");
    // Needs no count() test, because `size` starts as "720x1280" and is overwritten only when the
    // flag is given.
    const auto screen = parseScreenSize(size);
    if (!screen) return bad("--size", size, "a size like 720x1280, each side from 1 to 8192");
    o.width = screen->first;
    o.height = screen->second;

    // A subcommand converts to true when it was used on this command line.
    if (*levelCmd) {
        o.levelReport = true;
        const auto l = parseIntIn(level, 1, INT_TOP);
        if (!l) return bad("level", level, range(1, INT_TOP));
        o.level = *l;
        if (playOpt->count() > 0) {
            const auto p = parseIntIn(play, 1, INT_TOP);
            if (!p) return bad("--play", play, range(1, INT_TOP));
            o.play = *p;
        }
    }

    if (*iconCmd && iconSizeOpt->count() > 0) {
        const auto v = parseIntIn(iconSize, 16, 4096);
        if (!v) return bad("icon --size", iconSize, range(16, 4096));
        o.iconSize = *v;
    }

    if (o.headless && !o.autoplay) {
        result.exitCode = EXIT_BAD_COMMAND_LINE;
        result.err = "--headless needs --autoplay (there is nobody to play)\n";
        return result;
    }
    // Testing --headless is enough, since the check above has already refused it without
    // --autoplay.
    if (!o.audioOut.empty() && !o.headless) {
        result.exitCode = EXIT_BAD_COMMAND_LINE;
        result.err = "--audio-out needs --headless --autoplay\n";
        return result;
    }
    result.options = std::move(o);
    return result;
}

// Returns the first match in the order below, or an empty string when none of the tested options
// is set. Seed, turns, play time, step, bot, data directory and --verbose are not tested.
std::string flagBeyondAutoplay(const CommandLine& o) {
    // Serves as the yardstick: values are compared, not whether a flag was typed, so --frames with
    // its default number goes unnoticed.
    const CommandLine d;
    if (o.levelReport) return "level";
    if (!o.iconPath.empty()) return "icon";
    if (!o.screenshot.empty()) return "--screenshot";
    if (o.frames != d.frames) return "--frames";
    if (o.title) return "--title";
    if (o.botFrames != d.botFrames) return "--bot-frames";
    // parseCommandLine always sets both sides, so CommandLine's defaults must stay equal to its
    // "720x1280"; otherwise a run without --size would be reported here.
    if (o.width != d.width || o.height != d.height) return "--size";
    if (!o.audioOut.empty()) return "--audio-out";
    if (o.dev) return "--dev";
    if (o.noSave) return "--no-save";
    if (!o.settingsFile.empty()) return "--settings";
    if (!o.databaseUrl.empty()) return "--database-url";
    return "";
}

}  // namespace mv
