// The command line: every value is read strictly, and every bad one stops the program with a clear
// message and exit code 2.
#include <sys/wait.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/headless.h"
#include "platform/preferences.h"

namespace mv {
namespace {

// The tests feed argument lists to parseCommandLine in process and look at what it hands back:
// filled options on success, or empty options with an exit code and text in out or err. One test
// then runs the built program through a shell to see the same failures arrive as a real exit
// status, and the last plays a short game with the largest turn count. This helper supplies the
// program name, so each test lists only what follows it.
CommandLineResult parse(std::vector<std::string> args) {
    args.insert(args.begin(), "mergevolley");
    // The pointers borrow from the strings in args, so the program name has to be inserted before
    // they are taken: an insertion moves the strings.
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    return parseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, GoodValuesAreTaken) {
    // Several values sit on the edge of their range: 18446744073709551615 is 2^64 - 1, 2147483647
    // is INT_MAX, and 1x8192 joins the smallest and largest side accepted.
    const auto r = parse({"--headless", "--autoplay", "--seed", "18446744073709551615", "--max-turns",
                          "2147483647", "--play-time", "3", "--dt", "0.02", "--size", "1x8192", "--frames",
                          "0", "--data-dir", "/tmp/x", "--audio-out", "/tmp/x.wav"});
    // A failed parse leaves options empty, so this must stop the test before the dereference
    // below.
    ASSERT_TRUE(r.options) << r.err;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.err.empty());
    const CommandLine& o = *r.options;
    EXPECT_TRUE(o.headless && o.autoplay);
    EXPECT_EQ(o.seed, UINT64_MAX);
    EXPECT_EQ(o.maxTurns, INT_MAX);
    EXPECT_EQ(o.playTime, 3);
    EXPECT_FLOAT_EQ(o.dt, 0.02f);
    EXPECT_EQ(o.width, 1);
    EXPECT_EQ(o.height, 8192);
    EXPECT_EQ(o.frames, 0);
    EXPECT_EQ(o.dataDir, "/tmp/x");
    EXPECT_EQ(o.audioOut, "/tmp/x.wav");

    EXPECT_TRUE(parseCommandLine(0, nullptr).options);  // not even a program name

    const auto defaults = parse({});
    ASSERT_TRUE(defaults.options);
    EXPECT_EQ(defaults.options->width, 720);
    EXPECT_EQ(defaults.options->height, 1280);
    EXPECT_EQ(defaults.options->maxTurns, 100);
    EXPECT_EQ(defaults.options->bot, "greedy");
    EXPECT_EQ(parse({"--bot", "random"}).options->bot, "random");

    // The level number is positional, following the word itself, while --play keeps the usual flag
    // form.
    const auto level = parse({"level", "12", "--play", "1"});
    ASSERT_TRUE(level.options) << level.err;
    EXPECT_TRUE(level.options->levelReport);
    EXPECT_EQ(level.options->level, 12);
    EXPECT_EQ(level.options->play, 1);
}

TEST(CommandLine, EveryBadValueIsAClearErrorWithExitCodeTwo) {
    struct Case {
        std::vector<std::string> args;
        // Null marks a row that must be accepted instead.
        const char* named;  // what the message must name
    };
    // Many rows lie just past a limit or would pass a careless conversion. 4294967297 is 2^32 + 1,
    // which cut to 32 bits becomes 1, so the size would look like a valid 1x2. 1e-50 is not zero
    // as written but is too small for a float and would round to 0. As a size, 0x10 means width 0
    // and height 10, not a hexadecimal number.
    const Case cases[] = {
        {{"--max-turns", "2147483648"}, "--max-turns"},
        {{"--max-turns", "-1"}, "--max-turns"},
        {{"--max-turns", "010"}, nullptr},  // decimal: taken as 10, never as octal 8
        {{"--max-turns", "0x10"}, "--max-turns"},
        {{"--max-turns", " 5"}, "--max-turns"},
        {{"--max-turns", "5 "}, "--max-turns"},
        {{"--max-turns", "+5"}, "--max-turns"},
        {{"--max-turns", ""}, "--max-turns"},
        {{"--dt", "nan"}, "--dt"},
        {{"--dt", "inf"}, "--dt"},
        {{"--dt", "0"}, "--dt"},
        {{"--dt", "0.6"}, "--dt"},
        {{"--dt", "0.01s"}, "--dt"},
        {{"--dt", "1e-50"}, "--dt"},
        {{"--size", "4294967297x2"}, "--size"},
        {{"--size", "720x1280junk"}, "--size"},
        {{"--size", "720x"}, "--size"},
        {{"--size", "x1280"}, "--size"},
        {{"--size", "0x10"}, "--size"},
        {{"--size", "8193x10"}, "--size"},
        {{"--size", "-720x1280"}, "--size"},
        {{"--size", "720X1280"}, "--size"},
        {{"--seed", "-1"}, "--seed"},
        {{"--seed", "18446744073709551616"}, "--seed"},
        {{"--seed", "1.5"}, "--seed"},
        {{"--play-time", "0"}, "--play-time"},
        {{"--frames", "-3"}, "--frames"},
        {{"--frames", "ten"}, "--frames"},
        {{"--bot", "smart"}, "--bot"},
        {{"--bot", "Random"}, "--bot"},
        {{"level", "0"}, "level"},
        {{"level", "3", "--play", "x"}, "--play"},
        {{"level"}, "L"},
        {{"--no-such-flag"}, "--no-such-flag"},
        {{"--seed"}, "--seed"},
        {{"--headless"}, "--autoplay"},
        {{"--audio-out", "/tmp/mv-never.wav"}, "--audio-out"},
    };
    for (const Case& c : cases) {
        // The brackets make empty and padded arguments visible in the failure trace, as in [ 5]
        // against [5].
        std::string shown;
        for (const auto& a : c.args) shown += "[" + a + "] ";
        SCOPED_TRACE(shown);
        const auto r = parse(c.args);
        if (!c.named) {
            ASSERT_TRUE(r.options) << r.err;
            EXPECT_EQ(r.options->maxTurns, 10);
            continue;
        }
        EXPECT_FALSE(r.options);
        EXPECT_EQ(r.exitCode, 2);
        // Only the name is searched for, case-sensitively, so the rest of the message can be
        // reworded freely.
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    }
}

TEST(CommandLine, TheSettingsFlags) {
    // The test creates no s.json, so parsing must succeed without that file being there.
    const auto r = parse({"--settings", "s.json", "--database-url", "https://db.example.com"});
    ASSERT_TRUE(r.options) << r.err;
    EXPECT_EQ(r.options->settingsFile, "s.json");
    EXPECT_EQ(r.options->databaseUrl, "https://db.example.com");
}

TEST(CommandLine, HelpIsPrintedWithExitCodeZero) {
    // Help leaves options empty just as an error does; a caller tells them apart by the exit code
    // and by the text being in out, not err.
    const auto r = parse({"--help"});
    EXPECT_FALSE(r.options);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("--max-turns"), std::string::npos);
    EXPECT_TRUE(r.err.empty());
}

TEST(CommandLine, SizesAreReadWhole) {
    EXPECT_EQ(parseScreenSize("720x1280"), (std::pair<int, int>{720, 1280}));
    EXPECT_EQ(parseScreenSize("8192x1"), (std::pair<int, int>{8192, 1}));
    for (const char* bad : {"", "x", "720", "720x1280x3", "4294967297x2", "720x1280junk", "72 0x1280"})
        EXPECT_FALSE(parseScreenSize(bad)) << bad;
}

TEST(CommandLine, TheProgramStopsWithExitCodeTwoOnABadValue) {
    // The program must already be built in MV_BINARY_DIR.
    const std::string bin = std::string(MV_BINARY_DIR) + "/mergevolley";
    struct Case {
        const char* env;
        const char* args;
        const char* says;
    };
    const Case cases[] = {
        {"", "--headless --autoplay --dt nan", "is not"},
        {"", "--size 720x1280junk --screenshot /tmp/mv-never.png", "is not"},
        {"", "--headless --autoplay --max-turns 99999999999", "is not"},
        // The address from the environment is checked as the flag's is, before anything is played.
        {"MV_DATABASE_URL='http://127.0.0.1:1/%%%'", "--headless --autoplay --max-turns 1",
         "MV_DATABASE_URL: invalid database URL http://127.0.0.1:1/%%%"},
        {"", "--headless --autoplay --max-turns 1 --database-url 'http://127.0.0.1:1/%%%'",
         "--database-url: invalid database URL http://127.0.0.1:1/%%%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // env -u drops any address inherited from the surrounding environment, so only the row
        // that sets the variable sees one. popen reads standard output alone, hence 2>&1 to catch
        // the error messages too.
        const std::string cmd = std::string("env -u MV_DATABASE_URL ") + c.env + " " + bin + " " + c.args + " 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        // pclose returns a wait status, not the exit code, so WIFEXITED must hold before
        // WEXITSTATUS means anything. A binary that could not be found would give 127 and fail the
        // check below.
        const int status = pclose(p);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
}

TEST(CommandLine, TheLargestTurnCountStillPlays) {
    // The run's time limit is worked out from the turn count: at INT_MAX it must not wrap round to
    // nothing. A tiny allowance per turn keeps the run short.
    AutoplayOptions o;
    o.maxTurns = INT_MAX;
    // A later game, so the first game's tutorial does not use up the short run.
    o.playTime = 2;
    o.maxGameSecondsPerTurn = 1e-8;  // about 21 s of game time in all
    const auto r = runAutoplay(o, std::make_shared<MemoryPreferences>());
    // A limit that wrapped to zero or below would end the run before its first frame; a positive
    // turn count shows that play really got going.
    EXPECT_GT(r["frames"].get<int>(), 0);
    EXPECT_GT(r["turns"].get<int>(), 0);
}

}  // namespace
}  // namespace mv
