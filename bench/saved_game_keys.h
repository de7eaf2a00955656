#pragma once
// The keys a full board save writes (about 180), with values that differ from one generation to the next,
// for benchmarks of the save path.
#include <string>
#include <variant>
#include <vector>

#include "platform/preferences.h"

namespace mv::bench {

struct SavedKey {
    std::string key;
    std::variant<int, float, std::string> value;
};

// Every key of a saved game; each value differs between two consecutive generations.
inline std::vector<SavedKey> savedGameKeySet(int generation) {
    const int g = generation;
    std::vector<SavedKey> keys;
    auto add = [&](std::string key, std::variant<int, float, std::string> value) {
        keys.push_back({std::move(key), std::move(value)});
    };
    add("hasData", 1 + g % 2);
    add("star", 100 + g);
    add("level", 5 + g);
    add("pow", 3 + g);
    add("currentKeyNeeded", 2 + g);
    add("keyNeeded", 4 + g);
    add("keyRemain2UpPow", 1 + g);
    add("keyTotal2UpPow", 6 + g);
    add("preShooter", 2 + g);
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 7; ++col)
            add("shooter" + std::to_string(row) + std::to_string(col), (row * 7 + col + g) % 12 - 1);
    for (int row = 0; row < 7; ++row) {
        for (int col = 0; col < 7; ++col) {
            const std::string rc = std::to_string(row) + std::to_string(col);
            add("runner" + rc, std::to_string(12 * (row + 1) + col + g));
            add("runnerRaw" + rc, std::to_string(row + col + g));
            std::string path;
            for (int r = row; r >= 0; --r) path += std::to_string(r) + std::to_string((col + g + r) % 7);
            add("runnerPath" + rc, path);
        }
    }
    add("bombTurn", 3 + g);
    add("instantShooterTurn", 4 + g);
    add("bombTurnAgo", -1000 + g);
    add("instantShooterTurnAgo", -990 + g);
    add("currentX", 1.25f + 0.01f * static_cast<float>(g % 1000));
    add("turn", 7 + g);
    add("delayTurn", g % 3);
    std::string levelData;
    for (int row = 0; levelData.size() < 150; ++row) {
        if (row > 0) levelData += ' ';
        levelData += std::to_string(3 + (g + row) % 5);
        levelData += "|2|-2|0|";
        levelData += std::to_string((g + row) % 9);
    }
    add("levelData", levelData);
    add("bossPath", "63" + std::to_string(5 - g % 5) + "3425242");
    return keys;
}

inline void writeKeys(Preferences& prefs, const std::vector<SavedKey>& keys) {
    for (const auto& k : keys) {
        if (const auto* i = std::get_if<int>(&k.value))
            prefs.setInt(k.key, *i);
        else if (const auto* f = std::get_if<float>(&k.value))
            prefs.setFloat(k.key, *f);
        else
            prefs.setString(k.key, std::get<std::string>(k.value));
    }
}

}  // namespace mv::bench
