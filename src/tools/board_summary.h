#pragma once
// The board as the designer's tools read it: what stands where, how close it is to being lost, and
// which runner broke through at a game over. Shared by the balance lab, the deaths tool and the page's
// death viewer.
#include <optional>

#include <nlohmann/json.hpp>

namespace mv {

class BoardManager;

// {"ground" (rows 0 to 6 from the shooters outwards, columns 0 to 6: a number, "key", "star", "gift"
// or null), "shooters" (slot rows 0 and 1: shooter numbers or null), "waiting" (the start slot's
// number or null)}.
nlohmann::json describeBoard(const BoardManager& board);

// How close a board is to being lost: the row of the numbered runner nearest the shooters (-1: none),
// the damage one volley of every shooter does, and the numbers of all the runners on the ground.
struct BoardPressure {
    int nearestRow = -1;
    double firepower = 0;
    double runnerTotal = 0;
    // Volleys the runners would take if every bullet hit; 0 without runners.
    double ratio() const;
};
BoardPressure pressureOf(const BoardManager& board);

// The runner that breaks through at a game over: the first numbered runner on the row in front of
// the slots, in column order; none when there is none. `levelRow` is the level's turn it came in on
// (0: unknown).
struct Breakthrough {
    int col = -1;
    double value = 0;
    int levelRow = 0;
};
std::optional<Breakthrough> breakthroughOf(const BoardManager& board);

}  // namespace mv
