// `simulate compare A B`: did a change of the levels help? Death rate per level and median turns to
// clear of two runs, with bootstrap confidence intervals of the difference.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/random.h"
#include "tools/simulate.h"

namespace mv::sim {

namespace fs = std::filesystem;

namespace {

// Loads each run's CSV files into one record per game, computes level statistics from a list of
// game indices, and prints a table of B against A. The same statistics routine serves the full
// sample and every bootstrap resample, since a resample is just an index list with repeats.
// Differences of the resamples are collected per level and turned into percentile intervals. NaN
// stands for "no data" all the way through and becomes "-" only when printed. Records must stay
// ordered by seed, because pairing compares the two runs index by index.
struct GameStats {
    uint64_t seed = 0;
    int levelReached = 0;
    bool died = false;
    std::map<int, int> clearTurns;  // level -> turns to clear
};

// Plain split without quoting. An empty field in the middle is kept, but one after a final comma
// is not: "a,,b" gives three fields, "a,b," only two.
std::vector<std::string> splitCsv(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, ',')) out.push_back(field);
    return out;
}

// Column positions by name, so that the comparison reads what the header says.
std::map<std::string, size_t> columns(const std::string& header) {
    std::map<std::string, size_t> m;
    const auto names = splitCsv(header);
    for (size_t i = 0; i < names.size(); ++i) m[names[i]] = i;
    return m;
}

// Throws when games.csv is absent, lacks a needed column or yields no usable row, so callers can
// rely on a non-empty result.
std::vector<GameStats> loadRun(const std::string& dir) {
    std::ifstream games(fs::path(dir) / "games.csv");
    if (!games) throw std::runtime_error(dir + " holds no games.csv");
    std::string line;
    std::getline(games, line);
    auto gc = columns(line);
    for (const char* c : {"seed", "level_reached", "end"})
        if (!gc.count(c)) throw std::runtime_error(dir + "/games.csv has no column " + c);
    std::map<uint64_t, GameStats> bySeed;
    while (std::getline(games, line)) {
        const auto f = splitCsv(line);
        // Rows without a readable seed or with a field count unlike the header's, such as a
        // half-written last line, are skipped before any field is indexed.
        if (f.size() != gc.size() || !seedOfLine(line)) continue;
        // Keyed by seed: a repeated seed overwrites the earlier row instead of counting as a
        // second game.
        GameStats& g = bySeed[*seedOfLine(line)];
        g.seed = *seedOfLine(line);
        g.levelReached = std::stoi(f[gc["level_reached"]]);
        g.died = f[gc["end"]] == "death";
    }
    // levels.csv is optional. Without it no game has clear turns, and the turn columns print "-".
    std::ifstream levels(fs::path(dir) / "levels.csv");
    if (levels && std::getline(levels, line)) {
        auto lc = columns(line);
        while (std::getline(levels, line)) {
            const auto f = splitCsv(line);
            if (f.size() != lc.size() || !seedOfLine(line)) continue;
            auto it = bySeed.find(*seedOfLine(line));
            // Level rows of games not in games.csv are dropped, and only cleared levels count
            // towards turns.
            if (it == bySeed.end() || f[lc["outcome"]] != "cleared") continue;
            it->second.clearTurns[std::stoi(f[lc["level"]])] = std::stoi(f[lc["turns"]]);
        }
    }
    std::vector<GameStats> out;
    // The map iterates in ascending seed order, whatever the order of rows in the file; the
    // pairing check in compareRuns depends on that.
    for (auto& [seed, g] : bySeed) out.push_back(std::move(g));
    if (out.empty()) throw std::runtime_error(dir + " holds no games");
    return out;
}

// Statistics of one sample of games, per level 1 … maxLevel.
struct LevelStats {
    // Indexed directly by level, so slot 0 stays unused.
    std::vector<int> reached, deaths;
    std::vector<double> medianTurns;  // NaN: no clear
    double medianLevel = 0;
};

// Reorders the caller's vector. For {10, 1, 3, 2}, n is 2 and nth_element puts 3 there with 1 and
// 2 before it; the count is even, so the result is (2 + 3) / 2 = 2.5.
double median(std::vector<double>& v) {
    if (v.empty()) return std::nan("");
    const size_t n = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(n), v.end());
    const double hi = v[n];
    if (v.size() % 2) return hi;
    return (*std::max_element(v.begin(), v.begin() + static_cast<long>(n)) + hi) / 2;
}

// `pick` holds indices into `games` and may repeat them; a game drawn twice counts twice in every
// figure.
LevelStats statsOf(const std::vector<GameStats>& games, const std::vector<size_t>& pick, int maxLevel) {
    LevelStats s;
    s.reached.assign(static_cast<size_t>(maxLevel + 2), 0);
    s.deaths.assign(static_cast<size_t>(maxLevel + 2), 0);
    std::vector<std::vector<double>> turns(static_cast<size_t>(maxLevel + 2));
    std::vector<double> levels;
    levels.reserve(pick.size());
    for (size_t i : pick) {
        const GameStats& g = games[i];
        const int top = std::min(g.levelReached, maxLevel);
        // A game that ended on level 3 counts as having reached 1, 2 and 3, but its death is
        // charged to level 3 alone.
        for (int l = 1; l <= top; ++l) ++s.reached[static_cast<size_t>(l)];
        if (g.died && g.levelReached <= maxLevel) ++s.deaths[static_cast<size_t>(g.levelReached)];
        for (const auto& [level, t] : g.clearTurns)
            if (level <= maxLevel) turns[static_cast<size_t>(level)].push_back(t);
        levels.push_back(g.levelReached);
    }
    s.medianTurns.resize(turns.size());
    for (size_t l = 0; l < turns.size(); ++l) s.medianTurns[l] = median(turns[l]);
    s.medianLevel = median(levels);
    return s;
}

// Deaths on a level divided by the games that reached it: 5 of 20 gives 0.25. NaN when no game got
// there, which keeps "no data" apart from a rate of 0.
double rate(const LevelStats& s, int level) {
    const int n = s.reached[static_cast<size_t>(level)];
    return n > 0 ? static_cast<double>(s.deaths[static_cast<size_t>(level)]) / n : std::nan("");
}

struct Interval {
    double lo = std::nan(""), hi = std::nan("");
};

Interval percentileInterval(std::vector<double> v, double confidence) {
    // NaN must go before sorting, since it has no place in the order std::sort requires.
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), v.end());
    // Too few usable resamples give a NaN interval, printed as "-" and never starred.
    if (v.size() < 10) return {};
    std::sort(v.begin(), v.end());
    const double a = (1 - confidence) / 2;
    auto at = [&](double q) {
        // Interpolates between neighbours: with 1000 values and confidence 0.95, q = 0.025 lands
        // at 24.975, so the result is 0.025 of v[24] plus 0.975 of v[25].
        const double pos = q * static_cast<double>(v.size() - 1);
        const auto i = static_cast<size_t>(pos);
        const double f = pos - static_cast<double>(i);
        return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
    };
    return {at(a), at(1 - a)};
}

std::string pct(double x) {
    return std::isnan(x) ? "-" : fmt::format("{:.1f}%", x * 100);
}
std::string signedPct(double x) {
    return std::isnan(x) ? "-" : fmt::format("{:+.1f}%", x * 100);
}
std::string num(double x) {
    return std::isnan(x) ? "-" : fmt::format("{:g}", x);
}
std::string signedNum(double x) {
    return std::isnan(x) ? "-" : fmt::format("{:+g}", x);
}

// "*" when the interval leaves 0 out: the difference is unlikely to be chance.
std::string mark(const Interval& i) {
    // Both ends are NaN together, so testing one is enough. An interval that merely touches 0 gets
    // no star.
    if (std::isnan(i.lo)) return " ";
    return (i.lo > 0 || i.hi < 0) ? "*" : " ";
}

}  // namespace

void compareRuns(const std::string& dirA, const std::string& dirB, std::ostream& out,
                 const CompareOptions& o) {
    const auto a = loadRun(dirA);
    const auto b = loadRun(dirB);
    // Taken over both runs so that their per-level vectors have equal length and can be subtracted
    // slot by slot.
    int maxLevel = 1;
    for (const auto* run : {&a, &b})
        for (const auto& g : *run) maxLevel = std::max(maxLevel, g.levelReached);

    std::vector<size_t> allA(a.size()), allB(b.size());
    for (size_t i = 0; i < a.size(); ++i) allA[i] = i;
    for (size_t i = 0; i < b.size(); ++i) allB[i] = i;
    const LevelStats sa = statsOf(a, allA, maxLevel), sb = statsOf(b, allB, maxLevel);

    // Resample games (a game's levels stay together) with a fixed seed: the same data give the same
    // intervals every time. Two runs over the same seeds (the usual check of a change) are resampled
    // in pairs, seed by seed, which takes the luck of the seeds out of the difference.
    bool paired = a.size() == b.size();
    // One differing seed is enough to fall back to independent resampling.
    for (size_t i = 0; paired && i < a.size(); ++i) paired = a[i].seed == b[i].seed;
    Random rng(o.bootstrapSeed);
    const size_t L = static_cast<size_t>(maxLevel + 1);
    std::vector<std::vector<double>> rateDiff(L), turnDiff(L);
    std::vector<double> levelDiff;
    std::vector<size_t> pickA(a.size()), pickB(b.size());
    for (int r = 0; r < o.resamples; ++r) {
        for (auto& i : pickA) i = static_cast<size_t>(rng.range(0, static_cast<int>(a.size())));
        if (paired)
            pickB = pickA;
        else
            for (auto& i : pickB) i = static_cast<size_t>(rng.range(0, static_cast<int>(b.size())));
        const LevelStats ra = statsOf(a, pickA, maxLevel), rb = statsOf(b, pickB, maxLevel);
        for (int l = 1; l <= maxLevel; ++l) {
            // If either resample has no game at this level the difference is NaN, which
            // percentileInterval later discards.
            rateDiff[static_cast<size_t>(l)].push_back(rate(rb, l) - rate(ra, l));
            turnDiff[static_cast<size_t>(l)].push_back(rb.medianTurns[static_cast<size_t>(l)] -
                                                       ra.medianTurns[static_cast<size_t>(l)]);
        }
        levelDiff.push_back(rb.medianLevel - ra.medianLevel);
    }

    // Rounded, not truncated: 0.29 * 100 falls just below 29 in floating point.
    const int ci = static_cast<int>(std::lround(o.confidence * 100));
    out << fmt::format("A: {} ({} games)\nB: {} ({} games)\n", dirA, a.size(), dirB, b.size());
    out << fmt::format(
        "Differences are B - A with {}% bootstrap intervals ({} resamples of the games{}, seed {}); "
        "* marks an interval without 0.\n\n",
        ci, o.resamples, paired ? ", paired by seed" : "", o.bootstrapSeed);
    const Interval li = percentileInterval(levelDiff, o.confidence);
    out << fmt::format("median level reached: A {}  B {}  difference {} [{}, {}]{}\n\n", num(sa.medianLevel),
                       num(sb.medianLevel), signedNum(sb.medianLevel - sa.medianLevel), signedNum(li.lo),
                       signedNum(li.hi), mark(li));
    out << fmt::format("{:>5}  {:>7} {:>7}  {:>7} {:>7}  {:>28}  {:>7} {:>7}  {:>24}\n", "level", "games A",
                       "games B", "death A", "death B", "death rate difference", "turns A", "turns B",
                       "median turns difference");
    for (int l = 1; l <= maxLevel; ++l) {
        const size_t i = static_cast<size_t>(l);
        const Interval ri = percentileInterval(rateDiff[i], o.confidence);
        const Interval ti = percentileInterval(turnDiff[i], o.confidence);
        // The difference shown comes from the full samples; the resamples supply only the interval
        // around it.
        const std::string rd = fmt::format("{} [{}, {}]{}", signedPct(rate(sb, l) - rate(sa, l)),
                                           signedPct(ri.lo), signedPct(ri.hi), mark(ri));
        const std::string td = fmt::format("{} [{}, {}]{}", signedNum(sb.medianTurns[i] - sa.medianTurns[i]),
                                           signedNum(ti.lo), signedNum(ti.hi), mark(ti));
        // The column widths repeat those of the header line above and must change with them.
        out << fmt::format("{:>5}  {:>7} {:>7}  {:>7} {:>7}  {:>28}  {:>7} {:>7}  {:>24}\n", l, sa.reached[i],
                           sb.reached[i], pct(rate(sa, l)), pct(rate(sb, l)), rd, num(sa.medianTurns[i]),
                           num(sb.medianTurns[i]), td);
    }
}

}  // namespace mv::sim
