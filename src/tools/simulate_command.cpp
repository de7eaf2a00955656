// The command line of the balance lab: `mergevolley simulate [merge|compare|bench] …`.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <limits>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "app/command_line.h"
#include "tools/simulate.h"

namespace mv::sim {

namespace {

// Set by the signal handler and read through RunOptions::stop while games are being played. It is
// atomic because the handler may interrupt any thread while workers poll the flag.
std::atomic<bool> g_stopRequested{false};

// Only stores to an atomic and resets the signal's action, because little else may be done inside
// a signal handler. The messages and the exit code come later, from simulateCommand, once
// runSimulation has returned.
extern "C" void onStopSignal(int sig) {
    g_stopRequested.store(true);
    // A second Ctrl-C ends the process at once.
    std::signal(sig, SIG_DFL);
}

// User plus system time of the whole process, summed over its threads: eight busy threads add
// about eight seconds per second of wall time. The total runs from process start, so callers take
// the difference of two readings.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The high-water mark of the whole process. It never falls, even after memory is freed, so a
// reading also covers everything that ran before it.
long peakRssKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Gives the exit status of a finished run or merge: 0 with a report, 3 when the data was written
// but the report script failed. The distinct code lets a calling script keep the CSV files and
// retry only the report.
int reportOrWarn(const std::string& dir) {
    std::string error;
    if (writeReport(dir, &error) != 0) {
        std::cerr << "simulate: no report: " << error << " (the CSV files are complete)\n";
        return 3;
    }
    std::cerr << "simulate: report " << (std::filesystem::path(dir) / "report.html").string() << "\n";
    return 0;
}

constexpr int INT_TOP = std::numeric_limits<int>::max();

// Numbers are read strictly, as the game's own command line reads them: decimal digits, all of the
// text, within the range (CLI11's conversions would take "0x10" or "010" as hex and octal).
void intOption(CLI::App& app, const std::string& name, int& target, int lo, int hi, const std::string& help) {
    // Registered as a string option so that CLI11 converts nothing itself. The callback runs
    // during parse, after this function has returned: name and limits are therefore captured by
    // value, while target is a reference and must outlive the parse. An option that is not given
    // leaves target untouched, so its initial value is the default.
    app.add_option_function<std::string>(
           name,
           [&target, name, lo, hi](const std::string& text) {
               const auto v = parseIntArg(text, lo, hi);
               if (!v)
                   throw CLI::ValidationError(
                       name, fmt::format("'{}' is not a whole number from {} to {}", text, lo, hi));
               target = *v;
           },
           help)
        ->type_name("INT");
}

// The same scheme as intOption for the full unsigned 64-bit range, which an int target could not
// hold.
void seedOption(CLI::App& app, const std::string& name, uint64_t& target, const std::string& help) {
    app.add_option_function<std::string>(
           name,
           [&target, name](const std::string& text) {
               const auto v = parseUint64Arg(text);
               if (!v)
                   throw CLI::ValidationError(
                       name, fmt::format("'{}' is not a whole number from 0 to 18446744073709551615", text));
               target = *v;
           },
           help)
        ->type_name("UINT64");
}

// Shared by the plain run and by bench, each with its own settings and bot name. The name stays
// text here and becomes a BotStrategy only after parsing. That conversion is dereferenced
// unchecked, so every name in the IsMember list must be one parseBotStrategy accepts.
void addGameOptions(CLI::App& app, GameSettings& s, std::string& botName) {
    intOption(app, "--max-turns", s.maxTurns, 0, INT_TOP, "Turns a game may last (default 300)");
    app.add_option("--bot", botName, "How the bot plays: greedy, random or spender")
        ->check(CLI::IsMember({"greedy", "random", "spender"}));
    // The lowest value taken is 1; the fresh store that 0 stands for in GameSettings is had by
    // leaving the option out.
    intOption(app, "--play-time", s.playTime, 1, INT_TOP,
              "Every game is the P-th one (1: the first, with the tutorial)");
    intOption(app, "--revives", s.revives, 0, 1000,
              "Revive offers the bot takes per game (watching the video)");
}

}  // namespace

// Declares all options first, parses once, then runs the chosen subcommand or, with none, a plain
// run. Returns 0 on success, 1 for a runtime error, 3 when only the report or plots failed, 130
// for a stopped run and EXIT_BAD_COMMAND_LINE for unusable arguments.
int simulateCommand(int argc, char** argv) {
    CLI::App app{"Many bot games in parallel: CSV rows and an HTML report with plots",
                 "mergevolley simulate"};
    RunOptions run;
    std::string botName = "greedy", shard = "1/1";
    bool noReport = false;
    intOption(app, "--games", run.games, 0, INT_TOP,
              "Games to play, game i with the seed S + i (default 100)");
    seedOption(app, "--seed-base", run.seedBase, "Seed of the first game (default 1)");
    intOption(app, "--jobs", run.jobs, 0, 4096, "Games played at once (default: one per core)");
    app.add_option("--shard", shard, "Play the K-th of M interleaved slices of the seeds");
    app.add_option("--out", run.outDir, "Directory of the CSV files and the report");
    app.add_flag("--no-report", noReport, "Write only the CSV files (shards, before a merge)");
    addGameOptions(app, run.settings, botName);

    auto* merge = app.add_subcommand("merge", "Join shard directories into one data set and report");
    std::vector<std::string> mergeDirs;
    std::string mergeOut;
    merge->add_option("dirs", mergeDirs, "Shard directories")->required();
    merge->add_option("--out", mergeOut, "Directory of the joined data")->required();
    bool allowPartial = false;
    merge->add_flag("--allow-partial", allowPartial,
                    "Join the shards even when seeds of the run are missing (the report says so)");

    auto* compare =
        app.add_subcommand("compare", "Compare two runs: death rate and turns to clear per level");
    std::string dirA, dirB;
    CompareOptions co;
    compare->add_option("A", dirA, "The run before the change")->required();
    compare->add_option("B", dirB, "The run after the change, or a deaths report")->required();
    std::string compareOut;
    compare->add_option("--out", compareOut, "Directory of compare.html and its plots (default: B/compare)");
    intOption(*compare, "--resamples", co.resamples, 100, 100000, "Bootstrap resamples");
    seedOption(*compare, "--bootstrap-seed", co.bootstrapSeed, "Seed of the bootstrap");

    auto* bench = app.add_subcommand("bench", "Games per second at 1, 2, 4 … jobs, and memory per game");
    std::vector<int> jobsList;
    // Collected as text, split at commas ("1,2,4" gives three entries), and converted after the
    // parse with the same strict reader as the other numbers.
    std::vector<std::string> jobsListText;
    int benchGames = 0;
    GameSettings benchSettings;
    std::string benchBot = "greedy";
    bench->add_option("--jobs-list", jobsListText, "Job counts to measure (default 1, 2, 4 … cores)")
        ->delimiter(',');
    intOption(*bench, "--games", benchGames, 1, INT_TOP, "Games per measurement (default 4 per job)");
    addGameOptions(*bench, benchSettings, benchBot);
    // Set before the parse, so a --max-turns given to bench still replaces it.
    benchSettings.maxTurns = 200;

    try {
        app.parse(argc, argv);
        // Done inside the try block so that a bad entry ends in the same ParseError handler, with
        // the same message form and exit code, as any other bad option.
        for (const auto& t : jobsListText) {
            const auto j = parseIntArg(t, 1, 4096);
            if (!j)
                throw CLI::ValidationError("--jobs-list",
                                           fmt::format("'{}' is not a whole number from 1 to 4096", t));
            jobsList.push_back(*j);
        }
    } catch (const CLI::CallForHelp& e) {
        // The help exceptions derive from ParseError, so they must be caught before it; otherwise
        // a request for help would be reported as a bad command line. exit prints the help text
        // and returns the status.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "simulate: " << e.what() << "\nRun with --help for more information.\n";
        return EXIT_BAD_COMMAND_LINE;
    }

    try {
        // An App converts to true when its subcommand appeared on the command line.
        if (*merge) {
            const MergeSummary m = mergeRuns(mergeDirs, mergeOut, allowPartial);
            if (!m.written) {
                std::cerr << fmt::format(
                    "simulate merge: {}; nothing written (a shard is missing or unfinished: run it "
                    "again, or give --allow-partial)\n",
                    describeMissing(m));
                return EXIT_BAD_COMMAND_LINE;
            }
            std::cerr << fmt::format("simulate merge: {} games in {}", m.games, mergeOut);
            if (m.duplicates) std::cerr << fmt::format(", {} duplicate rows dropped", m.duplicates);
            std::cerr << "\n";
            // Reached with seeds missing only under --allow-partial, since otherwise the merge was
            // not written and the branch above has returned.
            if (m.missingSeeds > 0) std::cerr << "simulate merge: partial data set, " << describeMissing(m) << "\n";
            return reportOrWarn(mergeOut);
        }
        if (*compare) {
            // The table needs two runs; the plots also take a deaths report on either side.
            const auto holds = [](const std::string& d, const char* file) {
                return std::filesystem::exists(std::filesystem::path(d) / file);
            };
            // Both directories are checked before anything is printed, so a mistyped B does not
            // show up only after A has been worked on.
            for (const std::string& d : {dirA, dirB})
                if (!holds(d, "games.csv") && !holds(d, "deaths.csv")) {
                    std::cerr << "simulate compare: " << d << " holds neither a simulate run nor a deaths report\n";
                    return 1;
                }
            if (holds(dirA, "games.csv") && holds(dirB, "games.csv"))
                compareRuns(dirA, dirB, std::cout, co);
            else
                std::cout << "(no table: a deaths report holds first deaths only; see the plots)\n";
            // Filled in here because the default depends on B: with B "runs/new" the plots go to
            // "runs/new/compare".
            if (compareOut.empty()) compareOut = (std::filesystem::path(dirB) / "compare").string();
            std::string error;
            // The table is already on stdout by now, so a failure here costs only the plots and
            // returns 3, as a missing report does.
            if (writeCompareReport(dirA, dirB, compareOut, &error) != 0) {
                std::cerr << "simulate compare: no plots: " << error << "\n";
                return 3;
            }
            std::cerr << "simulate compare: report " << (std::filesystem::path(compareOut) / "compare.html").string()
                      << "\n";
            return 0;
        }
        if (*bench) {
            benchSettings.bot = *parseBotStrategy(benchBot);
            // hardware_concurrency may return 0 when the count is unknown; one core is assumed
            // then.
            const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
            if (jobsList.empty()) {
                // Powers of two below the core count, then the count itself: 6 cores give 1, 2, 4,
                // 6 and 8 give 1, 2, 4, 8. The strict comparison keeps a power-of-two count from
                // being listed twice.
                for (int j = 1; j < cores; j *= 2) jobsList.push_back(j);
                jobsList.push_back(cores);
            }
            // Ascending order matters: the first entry is the baseline for the speed-up, and since
            // peak memory never falls, a large count measured first would hide what the smaller
            // ones use.
            std::sort(jobsList.begin(), jobsList.end());
            // The process id keeps two benches running at the same time out of each other's
            // directories.
            const auto tmp = std::filesystem::temp_directory_path() /
                             fmt::format("mergevolley-simulate-bench-{}", static_cast<long>(getpid()));
            std::cout << fmt::format("{} logical cores; {} turns per game, bot {}\n", cores,
                                     benchSettings.maxTurns, benchBot);
            // CPU seconds per game tell a busy machine (fewer free cores than jobs) from contention in
            // the game itself (more CPU per game as jobs are added).
            std::cout << fmt::format("{:>5} {:>7} {:>10} {:>9} {:>11} {:>14} {:>14}\n", "jobs", "games",
                                     "seconds", "games/s", "speed-up", "CPU s/game", "peak RSS MiB");
            // 0 marks the baseline as not yet taken. The speed-up is relative to the smallest
            // count measured, not to one job: for the list 2,4 the row for 2 jobs reads 1.00x.
            double base = 0;
            long rssOne = 0;
            for (const int j : jobsList) {
                RunOptions o;
                o.settings = benchSettings;
                // By default the work grows with the jobs, 4 games for 1 job and 32 for 8, so each
                // job has about the same load and the rows take comparable time.
                o.games = benchGames > 0 ? benchGames : 4 * j;
                o.jobs = j;
                o.seedBase = 1;
                // A directory per job count, because runSimulation skips seeds its directory
                // already holds; in a shared one, later counts would find games already played.
                o.outDir = (tmp / fmt::format("j{}", j)).string();
                o.stop = &g_stopRequested;
                const double cpuBefore = cpuSeconds();
                const RunSummary s = runSimulation(o);
                // At least 1 in the divisor, for a run that played no game.
                const double cpuPerGame = (cpuSeconds() - cpuBefore) / std::max(1, s.played);
                const double rate = s.played / s.wallSeconds;
                if (base == 0) base = rate;
                const long rss = peakRssKiB();
                if (j == jobsList.front()) rssOne = rss;
                std::cout << fmt::format("{:>5} {:>7} {:>10.2f} {:>9.2f} {:>10.2f}x {:>14.3f} {:>14.1f}\n", j,
                                         s.played, s.wallSeconds, rate, rate / base, cpuPerGame,
                                         rss / 1024.0);
                std::cout.flush();
                if (g_stopRequested) break;
            }
            // A slope needs two different job counts; equal ends would divide by zero. Peaks of 50
            // MiB at 1 job and 120 MiB at 8 give 70 / 7 = 10 MiB per game.
            if (jobsList.size() > 1 && jobsList.back() > jobsList.front()) {
                const double perGame = static_cast<double>(peakRssKiB() - rssOne) / 1024.0 /
                                       (jobsList.back() - jobsList.front());
                std::cout << fmt::format(
                    "memory per running game: about {:.1f} MiB (growth of the peak resident "
                    "size per extra job)\n",
                    perGame);
            }
            std::filesystem::remove_all(tmp);
            return 0;
        }

        // Checked by hand instead of marked required, since a required option on the main command
        // would also be demanded of merge, compare and bench.
        if (run.outDir.empty()) {
            std::cerr << "simulate: --out DIR is needed\n";
            return EXIT_BAD_COMMAND_LINE;
        }
        const auto sh = parseShard(shard);
        if (!sh) {
            std::cerr << "simulate: --shard must be K/M with 1 <= K <= M, not \"" << shard << "\"\n";
            return EXIT_BAD_COMMAND_LINE;
        }
        run.shard = *sh;
        run.settings.bot = *parseBotStrategy(botName);
        run.progress = &std::cerr;
        // The redrawn bar is only for a terminal; with stderr sent to a file, plain progress lines
        // are written.
        run.progressBar = isatty(STDERR_FILENO) != 0;
        run.stop = &g_stopRequested;
        // Installed only around the run, so that a signal lets it stop in order and keep its
        // written rows. The default action is back before the report is made, where nothing polls
        // the flag.
        std::signal(SIGINT, onStopSignal);
        std::signal(SIGTERM, onStopSignal);
        const RunSummary s = runSimulation(run);
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        if (s.alreadyDone > 0)
            std::cerr << fmt::format("simulate: {} games were already in {}\n", s.alreadyDone, run.outDir);
        // A stopped run makes no report. The count adds earlier rows to new ones: 40 found and 25
        // played of 100 reads "65 of 100". 130 is the shell's convention for an end by Ctrl-C, 128
        // plus signal number 2, and is returned for SIGTERM too.
        if (s.stopped) {
            std::cerr << fmt::format(
                "simulate: stopped; {} of {} games are written, run the same command again to "
                "play the rest\n",
                s.alreadyDone + s.played, s.wanted);
            return 130;
        }
        std::cerr << fmt::format("simulate: {} games in {:.1f} s\n", s.played, s.wallSeconds);
        return noReport ? 0 : reportOrWarn(run.outDir);
    } catch (const std::exception& e) {
        // Failures thrown by the run, merge, compare and filesystem calls end here as one line on
        // stderr.
        std::cerr << "simulate: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace mv::sim
