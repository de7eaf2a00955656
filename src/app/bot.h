#pragma once
// The autoplay bot: plays the game only as a person would, through pointer events (press on a
// shooter, drag, release over a slot) and through the buttons the scene shows.
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/behaviour.h"
#include "platform/input.h"
#include "platform/math.h"
#include "platform/random.h"

namespace mv {

class Game;
class BoardManager;
class ShootingBlock;
class Node;
class UiButton;

struct BotMove {
    GridPos from;  // (-1, -1): the waiting shooter
    GridPos to;
};

// Where a finger presses and lets go to make a move, in screen pixels with y up.
struct BotDrag {
    Vec2 press;
    Vec2 release;
};

// How the bot picks its move. Greedy weighs the threat of every column and calls in the bomb when two
// columns are about to be overrun; Random drops a random shooter on a random legal slot, a weak player
// that dies early (first deaths on demand, the bottom of a balance range). Spender moves as Greedy
// does but spends its stars as a player would: a bomb as soon as one column is about to be overrun, an
// instant shooter whenever the start slot is empty and the stars pay for it.
enum class BotStrategy { Greedy, Random, Spender };

// "greedy", "random" or "spender"; none for anything else.
std::optional<BotStrategy> parseBotStrategy(std::string_view name);
const char* botStrategyName(BotStrategy s);

class Bot {
  public:
    // `seed` feeds the random strategy's own generator, so its choices never draw from the scene's
    // generator and a greedy game stays the same whatever other bots exist.
    explicit Bot(Game& game, BotStrategy strategy = BotStrategy::Greedy, uint64_t seed = 1);

    // The input for the next frame: continues a drag in progress, presses a button, or starts the
    // next move when the board is free.
    InputSnapshot nextInput();
    // The move the bot would make now, or none (for tests and tools).
    std::optional<BotMove> chooseMove();
    // The finger's path for a move (none when its piece is gone), for the page's tests and tools.
    std::optional<BotDrag> dragFor(const BotMove& m) const;
    // Every move the board accepts now: the shooters that may be picked up and the slots they may go to.
    std::vector<BotMove> legalMoves() const;
    BotStrategy strategy() const { return strategy_; }
    int movesMade() const { return movesMade_; }
    // How many revive offers the bot takes (watching the simulated video); it declines the others.
    void setRevives(int n) { revivesLeft_ = n; }

  private:
    bool boardFree() const;
    bool pressButtons();
    bool buyBoosters();
    bool clickShownButton(const NodeRef& button, Ref<UiButton>& cached);
    void planDrag(const BotMove& m);
    std::optional<BotMove> chooseGreedy() const;

    Game& game_;
    BotStrategy strategy_;
    Random rng_;
    std::deque<InputSnapshot> queued_;
    int movesMade_ = 0;
    int idleFrames_ = 0;
    int revivesLeft_ = 0;
    bool waitingForRevive_ = false;
    Ref<UiButton> bombButton_;  // looked up once, not every frame
    Ref<UiButton> instantButton_;
};

}  // namespace mv
