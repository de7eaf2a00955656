#pragma once
// The board's events as the analytics events the game sends (the board's AnalyticManager, `ana`):
// the tutorial's turns, the first and later plays of each level, the first game's death with its
// record, a new game, and what the player pays for with stars or a video. The board announces every
// event to one of these before its listeners.
#include "board/board_listener.h"

namespace mv {

class BoardManager;

class BoardAnalytics final : public BoardListener {
  public:
    explicit BoardAnalytics(const BoardManager& board) : board_(board) {}

    void onNextLevel() override;
    void onBreakthrough() override;
    void onNewGame() override;
    void onTutorialTurn(int turn) override;
    void onBoughtWithStars() override;
    void onVideoAsked(Video what) override;

  private:
    const BoardManager& board_;
};

}  // namespace mv
