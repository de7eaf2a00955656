#pragma once
// The uploaded first deaths as the tools read them from a listed tree: whatever the database answers,
// each record comes back whole and parsed, or with the reason it cannot be used.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mv {

// The trees first deaths are uploaded under, one per level.
inline constexpr const char* DEATH_TREES[] = {"FirstDie_1", "FirstDie_2"};

// One uploaded record, "FirstDie_<level>" / dieAt / key / {"PlaybackData", "Version"}.
struct DeathRecord {
    std::string tree;   // "FirstDie_1"
    int level = 0;      // 1 or 2
    std::string dieAt;  // "10to15"
    int turnLow = -1;   // 10, or -1 when dieAt is not "<n>to<n+5>"
    int turnHigh = -1;  // 15
    std::string key;    // the run that uploaded it
    std::string playbackData;
    std::string version;
    std::string problem;  // empty for a good record, else why it cannot be used

    std::string path() const { return tree + "/" + dieAt + "/" + key; }
    bool good() const { return problem.empty(); }
};

// Every record under "FirstDie_1" and "FirstDie_2" of `tree`, newest first (keys begin with their
// time). Anything that is not a whole, parsable record is kept with its problem.
std::vector<DeathRecord> collectDeaths(const nlohmann::json& tree);

// The UTC time a key was made, "2026-12-24T21:03:05Z", or empty for a key that carries none.
std::string keyTime(const std::string& key);

// The turn of the level the player died on, where the record gives it (the board's counter, which
// the turn range is made from); none where it does not.
std::optional<int> deathTurn(const DeathRecord& record);
// "died on turn 12 (turns 10 to 14), 11 moves", or "died in turns 35 to 39, 36 moves": the same words
// wherever a record's death is shown.
std::string describeDeathTurn(const DeathRecord& record);

// One line per record.
void printDeathList(std::ostream& out, const std::vector<DeathRecord>& records);
// The record decoded, segment by segment; false for a bad record (its problem is printed).
bool printDeath(std::ostream& out, const DeathRecord& record);

// The records that `selector` names: a key, or a path "FirstDie_1/10to15/KEY".
std::vector<const DeathRecord*> findDeaths(const std::vector<DeathRecord>& records,
                                           const std::string& selector);

// The moves a record's PlaybackData plays; 0 when it does not parse.
int movesInRecord(const std::string& playbackData);

}  // namespace mv
