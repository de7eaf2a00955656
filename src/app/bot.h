#pragma once
// The autoplay bot: plays the game only as a person would, through pointer events (press on a
// shooter, drag, release over a slot) and through the buttons the scene shows.
#include <deque>
#include <optional>

#include "platform/behaviour.h"
#include "platform/input.h"
#include "platform/math.h"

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

class Bot {
  public:
    explicit Bot(Game& game) : game_(game) {}

    // The input for the next frame: continues a drag in progress, presses a button, or starts the
    // next move when the board is free.
    InputSnapshot nextInput();
    // The move the bot would make now, or none (for tests and tools).
    std::optional<BotMove> chooseMove() const;
    int movesMade() const { return movesMade_; }

  private:
    bool boardFree() const;
    bool pressButtons();
    void planDrag(const BotMove& m);

    Game& game_;
    std::deque<InputSnapshot> queued_;
    int movesMade_ = 0;
    int idleFrames_ = 0;
    Ref<UiButton> bombButton_;  // looked up once, not every frame
};

}  // namespace mv
