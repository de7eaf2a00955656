/*
 * Flattens the nested tree of tree name, turn range and run key into a sorted list of DeathRecord
 * values, then searches, describes and prints that list. collectDeaths does the checking: it fills
 * `problem` with the first thing wrong, and the other functions ask good() before they rely on a
 * record. The playback text is kept as text and parsed again whenever moves or segments are
 * needed, so no decoded copy has to be kept in step with it. Each function works from its
 * arguments alone.
 */
#include "tools/death_records.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string_view>

#include "save/playback_data.h"

namespace mv {

namespace {

// The parsed segments of a record, or nullopt when it does not parse.
std::optional<std::vector<std::vector<std::vector<int32_t>>>> parseRecord(const std::string& text) {
    // process() reads turnData and leaves the segments in `step`, nested as segment, action, then
    // the numbers of the action with its code first.
    PlaybackData p;
    p.turnData = text;
    if (!p.process()) return std::nullopt;
    return p.step;
}

int movesIn(const std::vector<std::vector<std::vector<int32_t>>>& steps) {
    int n = 0;
    // The comparison adds 1 or 0, and the empty() test comes first because an action without
    // numbers has no code to read.
    for (const auto& segment : steps)
        for (const auto& a : segment) n += !a.empty() && a[0] == PlaybackData::MOVE_SHOOTER;
    return n;
}

// One negative coordinate is enough to mean the start slot, which has no row and column in the
// grid.
std::string cell(int32_t r, int32_t c) {
    return r < 0 || c < 0 ? std::string("the start slot")
                          : "(" + std::to_string(r) + ", " + std::to_string(c) + ")";
}

std::string describeAction(const std::vector<int32_t>& a) {
    // `needs` guards the cases that read arguments: an action with too few numbers breaks out of
    // the switch and is printed raw below, so a damaged record still shows what it holds. `arg`
    // gives 0 past the end, so it never reads outside the action.
    const auto arg = [&](size_t i) { return i < a.size() ? a[i] : 0; };
    const auto needs = [&](size_t n) { return a.size() >= n; };
    std::ostringstream s;
    switch (a.empty() ? 0 : a[0]) {
        case PlaybackData::MOVE_SHOOTER:
            if (!needs(5)) break;
            s << "move shooter " << cell(arg(1), arg(2)) << " -> " << cell(arg(3), arg(4));
            return s.str();
        case PlaybackData::ADD_SHOOTER:
            if (!needs(4)) break;
            s << "add shooter of power " << arg(1) << " at " << cell(arg(2), arg(3));
            return s.str();
        case PlaybackData::BOMBARD:
            return "bomb";
        case PlaybackData::INSTANTSHOOTER:
            if (!needs(2)) break;
            s << "instant shooter of power " << arg(1);
            return s.str();
        case PlaybackData::ADD_RUNNER: {
            if (!needs(4)) break;
            const int32_t v = arg(1);
            if (v == -2)
                s << "add key";
            else if (v == -3)
                s << "add star";
            else if (v == -4)
                s << "add gift";
            else
                s << "add runner " << v;
            s << " at " << cell(arg(2), arg(3));
            return s.str();
        }
        case PlaybackData::MOVE_RUNNER:
            if (!needs(5)) break;
            s << "step " << cell(arg(1), arg(2)) << " -> " << cell(arg(3), arg(4));
            return s.str();
        case PlaybackData::REMOVE_RUNNER:
            if (!needs(3)) break;
            s << "remove " << cell(arg(1), arg(2));
            return s.str();
        default:
            break;
    }
    s << "unknown action:";
    for (const int32_t v : a) s << ' ' << v;
    return s.str();
}

}  // namespace

// The first 8 characters are read as a base 64 number of milliseconds since 1970, most significant
// digit first. Anything after them is ignored, and a shorter key or a character outside CHARS
// gives an empty string.
std::string keyTime(const std::string& key) {
    static constexpr std::string_view CHARS =
        "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
    if (key.size() < 8) return "";
    uint64_t ms = 0;
    for (size_t i = 0; i < 8; ++i) {
        const size_t d = CHARS.find(key[i]);
        if (d == std::string_view::npos) return "";
        // A character's position in CHARS is its digit, so a key starting "------10" gives 2 * 64
        // + 1 = 129 ms. Eight digits of 6 bits fill 48 bits, which cannot overflow ms.
        ms = ms * 64 + d;
    }
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    // Eight ordinary letters also decode to some number, so a year outside 2000 to 2200 is taken
    // to mean that the key carries no time.
    if (!gmtime_r(&secs, &utc) || utc.tm_year + 1900 < 2000 || utc.tm_year + 1900 > 2200) return "";
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buf;
}

std::vector<DeathRecord> collectDeaths(const nlohmann::json& tree) {
    std::vector<DeathRecord> out;
    if (!tree.is_object()) return out;
    // At most 9 digits a side keeps std::stoi below within int, so a long number in a key fails
    // the match instead of throwing.
    static const std::regex RANGE(R"(([0-9]{1,9})to([0-9]{1,9}))");
    for (const char* name : DEATH_TREES) {
        if (!tree.contains(name)) continue;
        const nlohmann::json& byRange = tree[name];
        DeathRecord base;
        base.tree = name;
        // The tenth character of the tree name is the level digit, so "FirstDie_2" gives 2. A name
        // in DEATH_TREES with another prefix length or a level of two digits would break this.
        base.level = name[9] - '0';
        if (!byRange.is_object()) {
            base.problem = "not a tree of turn ranges";
            out.push_back(base);
            continue;
        }
        for (const auto& [dieAt, byKey] : byRange.items()) {
            // Each depth copies the record of the depth above and adds its own part, so a fault
            // found early still yields a record with the fields known by then.
            DeathRecord range = base;
            range.dieAt = dieAt;
            std::smatch m;
            if (std::regex_match(dieAt, m, RANGE)) {
                range.turnLow = std::stoi(m[1]);
                range.turnHigh = std::stoi(m[2]);
            }
            // The range must start at a multiple of 5 and span 5: "10to15" passes, "12to17" and
            // "10to20" do not. A name that did not match leaves turnLow at -1 and fails here too.
            const bool rangeOk =
                range.turnLow >= 0 && range.turnLow % 5 == 0 && range.turnHigh == range.turnLow + 5;
            if (!byKey.is_object()) {
                range.problem = "not a tree of run keys";
                out.push_back(range);
                continue;
            }
            for (const auto& [key, rec] : byKey.items()) {
                DeathRecord r = range;
                r.key = key;
                // A bad range marks each record under it, but their fields are still read so that
                // printDeath can show the text. The good() tests below keep this first problem
                // from being overwritten by a later one.
                if (!rangeOk) r.problem = "turn range " + dieAt + " is not <n>to<n+5>";
                if (!rec.is_object()) {
                    if (r.good()) r.problem = "not a record";
                    out.push_back(r);
                    continue;
                }
                if (rec.contains("PlaybackData") && rec["PlaybackData"].is_string())
                    r.playbackData = rec["PlaybackData"].get<std::string>();
                else if (r.good())
                    r.problem = "no PlaybackData text";
                if (rec.contains("Version") && rec["Version"].is_string())
                    r.version = rec["Version"].get<std::string>();
                else if (r.good())
                    r.problem = "no Version text";
                // Parsing comes last and only for a record with no problem so far, so good() also
                // promises that playbackData parses.
                if (r.good() && !parseRecord(r.playbackData)) r.problem = "PlaybackData does not parse";
                out.push_back(r);
            }
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const DeathRecord& a, const DeathRecord& b) {
        // CHARS is in ASCII order, so comparing time keys as text compares their times, and the
        // larger key is the newer. Records without a key are empty here and sink to the end.
        if (a.key != b.key) return a.key > b.key;
        return a.path() < b.path();
    });
    return out;
}

std::optional<int> deathTurn(const DeathRecord& r) {
    if (!r.good() || r.level != 1) return std::nullopt;
    // In level 1 the board's counter shows turn 1 at the first move and moves on after every volley,
    // so the runners break through in the turn after the last move. (A later level's counter waits at
    // 0 for a turn or two while the last level's reward walks off, which the record does not show.)
    const int turn = movesInRecord(r.playbackData) + 1;
    // turnHigh is exclusive. With "10to15", 11 moves give turn 12, which is accepted; 16 moves
    // give 17, which contradicts the range, so no turn is claimed.
    if (turn < r.turnLow || turn >= r.turnHigh) return std::nullopt;
    return turn;
}

std::string describeDeathTurn(const DeathRecord& r) {
    std::ostringstream s;
    if (const auto t = deathTurn(r))
        s << "died on turn " << *t << " (turns " << r.turnLow << " to " << r.turnHigh - 1 << ")";
    else
        s << "died in turns " << r.turnLow << " to " << r.turnHigh - 1;
    const int moves = movesInRecord(r.playbackData);
    s << ", " << moves << (moves == 1 ? " move" : " moves");
    return s.str();
}

void printDeathList(std::ostream& out, const std::vector<DeathRecord>& records) {
    for (const DeathRecord& r : records) {
        // A fault high in the tree leaves the range or the key empty, and the dash keeps the
        // columns in place.
        out << r.tree << "  " << (r.dieAt.empty() ? "-" : r.dieAt) << "  " << (r.key.empty() ? "-" : r.key);
        if (!r.good()) {
            out << "  bad record: " << r.problem << "\n";
            continue;
        }
        out << "  " << describeDeathTurn(r) << "  " << r.playbackData.size() << " bytes  version " << r.version;
        if (const std::string t = keyTime(r.key); !t.empty()) out << "  " << t;
        out << "\n";
    }
}

bool printDeath(std::ostream& out, const DeathRecord& r) {
    out << r.path() << "\n";
    if (!r.good()) {
        out << "bad record: " << r.problem << "\n";
        if (!r.playbackData.empty()) out << "PlaybackData: " << r.playbackData << "\n";
        return false;
    }
    // The result is used without a test below because a record that collectDeaths left good has
    // parsed once already. A record built by other means must meet the same condition.
    const auto steps = parseRecord(r.playbackData);
    out << "level " << r.level << ", " << describeDeathTurn(r) << ", version " << r.version << ", "
        << r.playbackData.size() << " bytes, " << steps->size() << " segments";
    if (const std::string t = keyTime(r.key); !t.empty()) out << ", run started " << t;
    out << "\n";
    for (size_t i = 0; i < steps->size(); ++i) {
        const auto& segment = (*steps)[i];
        out << "segment " << i << ":" << (segment.empty() ? " (empty)" : "") << "\n";
        for (const auto& a : segment) out << "  " << describeAction(a) << "\n";
    }
    return true;
}

// The result points into `records`, so that vector must outlive it and must not be changed
// meanwhile. A key can stand under several ranges or trees and then gives several results; the
// full path tells them apart.
std::vector<const DeathRecord*> findDeaths(const std::vector<DeathRecord>& records,
                                           const std::string& selector) {
    std::vector<const DeathRecord*> out;
    for (const DeathRecord& r : records)
        if (r.key == selector || r.path() == selector) out.push_back(&r);
    return out;
}

int movesInRecord(const std::string& playbackData) {
    const auto steps = parseRecord(playbackData);
    return steps ? movesIn(*steps) : 0;
}

}  // namespace mv
